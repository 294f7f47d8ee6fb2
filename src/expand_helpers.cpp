#include "base/int_types.h"
#include "base/str.h"
#include "src/error_paths.h"
#include "src/expand.h"
#include "src/prop.h"
#include "src/span.h"
#include "syntax/impl_generics.h"
#include "syntax/quote.h"

namespace mishapkit {

namespace {

// The binding, written over `t`, a fresh token: patterns build theirs where
// they stand in the output, with no token to build, move in and destroy.
void set_field_binding(Token& t, const Member& member, Bindings bindings) {
  if (member.kind == Member::Kind::Named) {
    // As written, the whole user token is kept, span included. Otherwise only its text is copied
    // and the span is located at the field, so the name resolves as the generator's own binding.
    if (bindings == Bindings::AsWritten) {
      t = member.ident;
      return;
    }
    t.kind = syntax::TokenKind::Ident;
    t.text = member.ident.text;
    t.span = Span::located_at(member.ident.span);
  } else {
    t.kind = syntax::TokenKind::Ident;
    // `expand_shorthand` calls the same `binding_name` for a placeholder such as `{0}`, so the
    // pattern and the rewritten message agree on the variable.
    t.text = binding_name(member.index);
    t.span = bindings == Bindings::AsWritten ? member.span : Span::located_at(member.span);
  }
}

}  // namespace

// Gives the same token `fields_pat` writes for this member, so an expression built from it names
// the variable the pattern bound, provided both use the same `bindings`.
Token field_binding(const Member& member, Bindings bindings) {
  Token t;
  set_field_binding(t, member, bindings);
  return t;
}

TokenStream fields_pat(base::Slice<Field> fields, Bindings bindings) {
  TokenStream out;
  fields_pat(out, fields, bindings);
  return out;
}

void fields_pat(TokenStream& out, base::Slice<Field> fields, Bindings bindings) {
  if (fields.empty()) {
    out.close_group(out.open_group(syntax::Delimiter::Brace, Span::call_site()));
    return;
  }
  if (fields.front().member.kind == Member::Kind::Named) {
    const size_t open = out.open_group(syntax::Delimiter::Brace, Span::call_site());
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) out.push_punct(',', syntax::Spacing::Alone, Span::call_site());
      if (Token* const t = out.fresh()) set_field_binding(*t, fields[i].member, bindings);
    }
    out.close_group(open);
    return;
  }
  // Positional fields are bound as `_0`, `_1`, ...: the names the rewritten
  // messages refer to them by.
  const size_t open = out.open_group(syntax::Delimiter::Parenthesis, Span::call_site());
  for (size_t i = 0; i < fields.size(); ++i) {
    const Member& member = fields[i].member;
    if (member.kind != Member::Kind::Unnamed) {
      syntax::internal_error("fields_pat: a named member among unnamed ones");
      break;
    }
    if (i > 0) out.push_punct(',', syntax::Spacing::Alone, Span::call_site());
    if (Token* const t = out.fresh()) set_field_binding(*t, member, bindings);
  }
  out.close_group(open);
}

Tokens use_as_display(bool uses_as_display) {
  static constinit syntax::SharedTemplate t("use mishapkit::__private::AsDisplay as _;");
  return uses_as_display ? t.call_site_tokens() : Tokens();
}

TokenStream from_initializer(const Field& from, const Field* backtrace) {
  TokenStream out;
  from_initializer(out, from, backtrace);
  return out;
}

// Written where it stands in the impl: its pieces are fixed tokens and the
// members' own, so no part needs a stream of its own.
void from_initializer(TokenStream& out, const Field& from, const Field* backtrace) {
  static constinit syntax::SharedTemplate initializer_t(
      "{ $from_member: $source_value, $backtrace_init }");
  static constinit syntax::SharedTemplate source_t("source");
  static constinit syntax::SharedTemplate some_source_t("::core::option::Option::Some(source)");
  static constinit syntax::SharedTemplate backtrace_t(
      "$backtrace_member: ::core::convert::From::from(" MISHAPKIT_CAPTURE_BACKTRACE "),");
  static constinit syntax::SharedTemplate some_backtrace_t(
      "$backtrace_member: ::core::option::Option::Some(" MISHAPKIT_CAPTURE_BACKTRACE "),");

  const Tokens source_value = type_is_option(*from.field_type) ? some_source_t.call_site_tokens()
                                                               : source_t.call_site_tokens();
  const auto backtrace_init = [&](TokenStream& o) {
    const Token member = printed_member(backtrace->member);
    if (type_is_option(*backtrace->field_type)) {
      some_backtrace_t.expand(o, Span::call_site(), {{"backtrace_member", member}});
    } else {
      backtrace_t.expand(o, Span::call_site(), {{"backtrace_member", member}});
    }
  };
  const Token from_member = printed_member(from.member);
  initializer_t.expand(
      out, Span::call_site(),
      {{"from_member", from_member},
       {"source_value", source_value},
       {"backtrace_init",
        backtrace == nullptr ? syntax::Piece(Tokens()) : syntax::Writer::of(backtrace_init)}});
}

// Recognised by the written form only: an alias of an option, or one in
// parentheses, is not an option type.
const syntax::Type* type_parameter_of_option(const syntax::Type& type) {
  if (type.kind != syntax::Type::Kind::Path) return nullptr;
  if (type.path.segments.empty()) {
    syntax::internal_error("a path type without segments");
    return nullptr;
  }
  const syntax::PathSegment& last = type.path.segments.back();
  static constexpr base::Str kOption = "Option";  // a literal costs a strlen call
  if (!last.ident->is_ident(kOption)) return nullptr;
  if (last.args != syntax::PathSegment::Args::Angle) return nullptr;
  if (last.angle_args.size() != 1) return nullptr;
  const syntax::GenericArgument& arg = last.angle_args.front();
  if (arg.kind != syntax::GenericArgument::Kind::Type) return nullptr;
  return arg.type.get();
}

bool type_is_option(const syntax::Type& type) { return type_parameter_of_option(type) != nullptr; }

// Strips one layer only: `Option<Option<E>>` becomes `Option<E>`, and a type that is not an option
// comes back whole.
Tokens unoptional_type(const syntax::Type& type) {
  const syntax::Type* inner = type_parameter_of_option(type);
  return inner != nullptr ? inner->tokens : type.tokens;
}

// ---------------------------------------------------------------------------
// Pieces struct and enum generation share.

ImplHeader ImplHeader::of(const Token& name, const syntax::Generics& generics) {
  // Rust needs the generics in two forms, as in `impl<T: Debug>` against `E<T>`. The where clause
  // kept here is the item's own; the error and display impls are passed an extended one
  // separately.
  ImplHeader header;
  header.ty = name;
  header.impl_generics = syntax::impl_generics(generics);
  header.ty_generics = syntax::ty_generics(generics);
  header.where_clause = syntax::where_clause(generics);
  return header;
}

// impl_struct and impl_enum check that each transparent item has its one
// field before they generate anything, so `fields` is never empty here.
const Field& only_field(base::Slice<Field> fields) {
  if (fields.size() != 1) syntax::internal_error("a transparent item without its one field");
  return fields.front();
}

void error_impl(TokenStream& out, const ImplHeader& header, Tokens where_clause,
                syntax::Piece source_method, syntax::Piece provide_method) {
  static constinit syntax::SharedTemplate t(
      "#[allow(unused_qualifications)] #[automatically_derived] impl "
      "$impl_generics " MISHAPKIT_ERROR_TRAIT
      " for $ty $ty_generics $where_clause { $source_method $provide_method }");
  t.expand(out, Span::call_site(),
           {{"impl_generics", header.impl_generics},
            {"ty", header.ty},
            {"ty_generics", header.ty_generics},
            {"where_clause", where_clause},
            {"source_method", source_method},
            {"provide_method", provide_method}});
}

void source_method(TokenStream& out, syntax::Piece body) {
  static constinit syntax::SharedTemplate t(
      "fn source(&self) -> ::core::option::Option<&(dyn " MISHAPKIT_ERROR_TRAIT
      " + 'static)> { use mishapkit::__private::AsDynError as _; $body }");
  t.expand(out, Span::call_site(), {{"body", body}});
}

void provide_method(TokenStream& out, syntax::Piece body) {
  static constinit syntax::SharedTemplate t(
      "fn provide<'_request>(&'_request self, request: &mut " MISHAPKIT_ERROR_REQUEST
      "<'_request>) { $body }");
  t.expand(out, Span::call_site(), {{"body", body}});
}

void display_impl(TokenStream& out, const ImplHeader& header, Tokens where_clause, Tokens fmt_attrs,
                  syntax::Piece body) {
  static constinit syntax::SharedTemplate t(
      "#[allow(unused_qualifications)] #[automatically_derived] "
      "impl $impl_generics ::core::fmt::Display for $ty $ty_generics $where_clause { "
      "$fmt_attrs fn fmt(&self, $formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result "
      "{ $body } }");
  t.expand(out, Span::call_site(),
           {{"impl_generics", header.impl_generics},
            {"formatter", formatter_ident()},
            {"ty", header.ty},
            {"ty_generics", header.ty_generics},
            {"where_clause", where_clause},
            {"fmt_attrs", fmt_attrs},
            {"body", body}});
}

// An `Option<E>` from field converts from `E`. The impl carries only the
// item's own where clause: the conversion needs none of the inferred bounds.
void from_impl(TokenStream& out, const ImplHeader& header, syntax::Piece constructor,
               const Field& from, const Field* backtrace) {
  static constinit syntax::SharedTemplate t(
      "#[allow(unused_qualifications)] #[automatically_derived] "
      "impl $impl_generics ::core::convert::From<$from_ty> for $ty $ty_generics $where_clause { "
      "#[allow(deprecated)] fn from(source: $from_ty) -> Self { $constructor $initializer } }");
  const Tokens from_ty = unoptional_type(*from.field_type);
  const auto initializer = [&](TokenStream& o) { from_initializer(o, from, backtrace); };
  t.expand(out, Span::call_site(),
           {{"impl_generics", header.impl_generics},
            {"from_ty", from_ty},
            {"ty", header.ty},
            {"ty_generics", header.ty_generics},
            {"where_clause", header.where_clause},
            {"constructor", constructor},
            {"initializer", syntax::Writer::of(initializer)}});
}

// Spanned at the keyword, so that a wrapped type that is not an error is
// reported at `transparent`.
void transparent_source(TokenStream& out, Span transparent, Tokens place) {
  static constinit syntax::SharedTemplate t(MISHAPKIT_ERROR_TRAIT
                                            "::source($place.as_dyn_error())");
  t.expand(out, transparent, {{"place", place}});
}

void some_source(TokenStream& out, Tokens place, const Field& source) {
  static constinit syntax::SharedTemplate as_ref_t(".as_ref()?");
  static constinit syntax::SharedTemplate as_dyn_error_t(".as_dyn_error()");
  static constinit syntax::SharedTemplate some_t("::core::option::Option::Some($value)");
  const auto value = [&](TokenStream& o) {
    o.append(place);
    if (type_is_option(*source.field_type)) {
      as_ref_t.expand(o, member_span(source.member), {});
    }
    // A source whose type is not an error is reported at the attribute (or
    // the field) that made it the source.
    as_dyn_error_t.expand(o, source_span(source), {});
  };
  some_t.expand(out, Span::call_site(), {{"value", syntax::Writer::of(value)}});
}

void source_provide(TokenStream& out, Span member, Tokens place_ref, Tokens place, bool optional) {
  static constinit syntax::SharedTemplate optional_t(
      "if let ::core::option::Option::Some(source) = $place { "
      "source.mishapkit_provide($request); }");
  static constinit syntax::SharedTemplate plain_t("$place.mishapkit_provide($request);");
  static constinit syntax::SharedTemplate request_t("request");
  const Tokens request = request_t.call_site_tokens();
  if (optional) {
    optional_t.expand(out, member, {{"place", place_ref}, {"request", request}});
  } else {
    plain_t.expand(out, member, {{"place", place}, {"request", request}});
  }
}

void self_provide(TokenStream& out, Tokens place_ref, bool optional) {
  static constinit syntax::SharedTemplate optional_t(
      "if let ::core::option::Option::Some(backtrace) = $place { "
      "request.provide_ref::<" MISHAPKIT_BACKTRACE ">(backtrace); }");
  static constinit syntax::SharedTemplate plain_t("request.provide_ref::<" MISHAPKIT_BACKTRACE
                                                  ">($place);");
  if (optional) {
    optional_t.expand(out, Span::call_site(), {{"place", place_ref}});
  } else {
    plain_t.expand(out, Span::call_site(), {{"place", place_ref}});
  }
}

// A transparent item forwards `source()` to the wrapped error's own, so the
// wrapped type needs the error trait but not `'static`.
void insert_transparent_bound(InferredBounds& bounds, const Field& only) {
  static constinit syntax::SharedTemplate bound_t(MISHAPKIT_ERROR_TRAIT);
  if (!only.mentions_type_param) return;
  bounds.insert(only.field_type->tokens, bound_t.call_site_tokens());
}

void insert_source_bound(InferredBounds& bounds, const Field& source) {
  static constinit syntax::SharedTemplate bound_t(MISHAPKIT_ERROR_TRAIT " + 'static");
  if (!source.mentions_type_param) return;
  bounds.insert(unoptional_type(*source.field_type), bound_t.call_site_tokens());
}

// The error trait requires `Debug + Display` of `Self`. For a generic item
// those hold only for some arguments, so the impl states them as they are
// instead of guessing which bounds the parameters need.
void insert_self_bounds(InferredBounds& bounds, const syntax::Generics& generics) {
  static constinit syntax::SharedTemplate self_t("Self");
  if (!syntax::has_type_param(generics)) return;
  const Tokens self = self_t.call_site_tokens();
  bounds.insert(self, Trait::Debug);
  bounds.insert(self, Trait::Display);
}

void insert_display_bounds(InferredBounds& bounds, base::Slice<Field> fields,
                           base::Slice<FieldBound> field_bounds) {
  for (const FieldBound& bound : field_bounds) {
    if (bound.index >= fields.size()) {
      syntax::internal_error("a display bound on a field the item does not have");
      continue;
    }
    const Field& field = fields[bound.index];
    if (field.mentions_type_param) bounds.insert(field.field_type->tokens, bound.trait);
  }
}

}  // namespace mishapkit

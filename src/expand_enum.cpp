#include "base/str.h"
#include "base/vec.h"
#include "src/expand.h"
#include "src/prop.h"
#include "src/span.h"
#include "syntax/quote.h"

// An enum reaches its fields through the bindings of one match arm per
// variant: `source`, `backtrace`, `transparent`, or the names `fields_pat`
// gives them.
namespace mishapkit::expand_enum_detail {

using syntax::Piece;
using syntax::Writer;

Token call_site_ident(base::Str name) {
  Token t;
  t.kind = syntax::TokenKind::Ident;
  t.text = name;
  return t;
}

Token printed_member(const Field& field) { return mishapkit::printed_member(field.member); }

// `#[allow(deprecated)] match self { $arms }`: the body of `source` and `provide`.
void match_self(TokenStream& out, Piece arms) {
  static constinit syntax::SharedTemplate t("#[allow(deprecated)] match self { $arms }");
  t.expand(out, Span::call_site(), {{"arms", arms}});
}

// The bounds `source_arm` needs, gathered before any arm is written: they go
// into the where clause in front of the arms.
void insert_source_arm_bounds(InferredBounds& error_bounds, const Variant& variant) {
  if (variant.attrs.transparent) {
    insert_transparent_bound(error_bounds, only_field(variant.fields));
  } else if (const Field* source = source_field(variant)) {
    insert_source_bound(error_bounds, *source);
  }
}

void source_arm(TokenStream& arms, const Token& ty, const Variant& variant) {
  static constinit syntax::SharedTemplate transparent_t(
      "$ty::$variant {$only_member: transparent} => $forward,");
  static constinit syntax::SharedTemplate source_t(
      "$ty::$variant {$source_member: source, ..} => $some_source,");
  static constinit syntax::SharedTemplate none_t(
      "$ty::$variant {..} => ::core::option::Option::None,");

  if (variant.attrs.transparent) {
    const Field& only = only_field(variant.fields);
    const Span at = variant.attrs.transparent->span;
    // Located at the keyword, resolving to the arm's own binding.
    Token binding = call_site_ident("transparent");
    binding.span = Span::located_at(at);
    const auto forward = [&](TokenStream& o) { transparent_source(o, at, Tokens(&binding, 1)); };
    transparent_t.expand(arms, Span::call_site(),
                         {{"ty", ty},
                          {"variant", variant.name},
                          {"only_member", printed_member(only)},
                          {"forward", Writer::of(forward)}});
    return;
  }
  if (const Field* source = source_field(variant)) {
    const Token binding = call_site_ident("source");
    const auto some = [&](TokenStream& o) { some_source(o, Tokens(&binding, 1), *source); };
    source_t.expand(arms, Span::call_site(),
                    {{"ty", ty},
                     {"variant", variant.name},
                     {"source_member", printed_member(*source)},
                     {"some_source", Writer::of(some)}});
    return;
  }
  none_t.expand(arms, Span::call_site(), {{"ty", ty}, {"variant", variant.name}});
}

void provide_arm(TokenStream& arms, const Token& ty, const Variant& variant) {
  static constinit syntax::SharedTemplate forward_and_own_t(
      "$ty::$variant {$backtrace_member: backtrace, $source_member: source, ..} => { "
      "use mishapkit::__private::MishapkitProvide as _; $source_provide $self_provide }");
  static constinit syntax::SharedTemplate forward_t(
      "$ty::$variant {$backtrace_member: source, ..} => { "
      "use mishapkit::__private::MishapkitProvide as _; $source_provide }");
  static constinit syntax::SharedTemplate own_t(
      "$ty::$variant {$backtrace_member: backtrace, ..} => { $self_provide }");
  static constinit syntax::SharedTemplate nothing_t("$ty::$variant {..} => {}");

  const Field* backtrace = backtrace_field(variant);
  const Field* source = source_field(variant);
  const Token source_token = call_site_ident("source");
  const Token backtrace_token = call_site_ident("backtrace");
  const Tokens source_binding(&source_token, 1);
  const Tokens backtrace_binding(&backtrace_token, 1);

  // A backtrace found by its type rides along with the source: the source's
  // values first, the variant's own backtrace second.
  if (backtrace != nullptr && source != nullptr && backtrace->attrs.backtrace == nullptr) {
    const auto forward = [&](TokenStream& o) {
      source_provide(o, member_span(source->member), source_binding, source_binding,
                     type_is_option(*source->field_type));
    };
    const auto own = [&](TokenStream& o) {
      self_provide(o, backtrace_binding, type_is_option(*backtrace->field_type));
    };
    forward_and_own_t.expand(arms, Span::call_site(),
                             {{"ty", ty},
                              {"variant", variant.name},
                              {"backtrace_member", printed_member(*backtrace)},
                              {"source_member", printed_member(*source)},
                              {"source_provide", Writer::of(forward)},
                              {"self_provide", Writer::of(own)}});
    return;
  }
  // `#[backtrace]` on the source itself: the source provides the backtrace.
  if (backtrace != nullptr && source != nullptr && backtrace->member == source->member) {
    const auto forward = [&](TokenStream& o) {
      source_provide(o, member_span(backtrace->member), source_binding, source_binding,
                     type_is_option(*source->field_type));
    };
    forward_t.expand(arms, Span::call_site(),
                     {{"ty", ty},
                      {"variant", variant.name},
                      {"backtrace_member", printed_member(*backtrace)},
                      {"source_provide", Writer::of(forward)}});
    return;
  }
  // An explicit `#[backtrace]` on another field than the source, or no source
  // at all: the variant provides its own backtrace only.
  if (backtrace != nullptr) {
    const auto own = [&](TokenStream& o) {
      self_provide(o, backtrace_binding, type_is_option(*backtrace->field_type));
    };
    own_t.expand(arms, Span::call_site(),
                 {{"ty", ty},
                  {"variant", variant.name},
                  {"backtrace_member", printed_member(*backtrace)},
                  {"self_provide", Writer::of(own)}});
    return;
  }
  nothing_t.expand(arms, Span::call_site(), {{"ty", ty}, {"variant", variant.name}});
}

// The bounds a variant's display arm needs, gathered before any arm is
// written: they go into the where clause in front of the arms.
void insert_display_arm_bounds(InferredBounds& display_bounds, const Variant& variant) {
  if (variant.attrs.display) {
    insert_display_bounds(display_bounds, variant.fields, variant.attrs.display->field_bounds);
    return;
  }
  // The arm's preconditions, checked here since this runs first.
  if (!variant.attrs.transparent) {
    syntax::internal_error("a variant without a display attribute that is not transparent");
    return;
  }
  static_cast<void>(only_field(variant.fields));
  const FieldBound only{0, Trait::Display};
  insert_display_bounds(display_bounds, variant.fields, base::Slice<FieldBound>(&only, 1));
}

void display_arm(TokenStream& arms, const Token& ty, const Variant& variant) {
  static constinit syntax::SharedTemplate message_t("$ty::$variant $pat => $display");
  static constinit syntax::SharedTemplate transparent_t(
      "$ty::$variant $pat => ::core::fmt::Display::fmt($only_binding, $formatter)");

  const Bindings bindings = variant.attrs.display ? Bindings::ForMessage : Bindings::AsWritten;
  const auto pat_writer = [&](TokenStream& o) {
    const size_t from = o.size();
    fields_pat(o, variant.fields, bindings);
    if (variant.attrs.display) resolve_bare_arguments(o, from, *variant.attrs.display);
  };
  const Piece pat = Writer::of(pat_writer);
  if (variant.attrs.display) {
    const Display& display = *variant.attrs.display;
    const auto rendered = [&](TokenStream& o) { render(display, o); };
    message_t.expand(
        arms, Span::call_site(),
        {{"ty", ty}, {"variant", variant.name}, {"pat", pat}, {"display", Writer::of(rendered)}});
    return;
  }
  // Transparent, as the bounds pass checked: the arm forwards to the one
  // field, by the local name `fields_pat` binds it to.
  const Token only_binding = field_binding(only_field(variant.fields).member, Bindings::AsWritten);
  transparent_t.expand(arms, Span::call_site(),
                       {{"ty", ty},
                        {"variant", variant.name},
                        {"pat", pat},
                        {"only_binding", only_binding},
                        {"formatter", formatter_ident()}});
}

void enum_display_impl(TokenStream& out, const Enum& input, const ImplHeader& header) {
  static constinit syntax::SharedTemplate body_t(
      "$use_as_display "
      "#[allow(unused_variables, deprecated, clippy::used_underscore_binding)] "
      "match $deref self { $arms }");
  if (!has_display(input)) return;

  // The adapter is imported once for all arms.
  bool adapter = false;
  for (const Variant& variant : input.variants) {
    if (variant.attrs.display && variant.attrs.display->uses_as_display) adapter = true;
  }
  // `match *self {}` is exhaustive for an enum without variants; `match self {}` is not.
  TokenStream deref;
  if (input.variants.empty()) deref.push_punct('*', syntax::Spacing::Alone, Span::call_site());

  InferredBounds display_bounds;
  for (const Variant& variant : input.variants) insert_display_arm_bounds(display_bounds, variant);

  // The arms are written straight into the output.
  const auto arms = [&](TokenStream& o) {
    for (const Variant& variant : input.variants) {
      display_arm(o, header.ty, variant);
      o.push_punct(',', syntax::Spacing::Alone, Span::call_site());
    }
  };
  const Tokens use = use_as_display(adapter);
  const auto body = [&](TokenStream& o) {
    body_t.expand(o, Span::call_site(),
                  {{"use_as_display", use}, {"deref", deref}, {"arms", Writer::of(arms)}});
  };
  // Unlike a struct's, the enum's `fmt` carries no attribute: the match does.
  display_impl(out, header, display_bounds.augment_where_clause(*input.generics), {},
               Writer::of(body));
}

void enum_from_impls(TokenStream& out, const Enum& input, const ImplHeader& header) {
  static constinit syntax::SharedTemplate constructor_t("$ty::$variant");
  for (const Variant& variant : input.variants) {
    const Field* from = from_field(variant);
    if (from == nullptr) continue;
    const auto constructor = [&](TokenStream& o) {
      constructor_t.expand(o, Span::call_site(), {{"ty", header.ty}, {"variant", variant.name}});
    };
    from_impl(out, header, Writer::of(constructor), *from, distinct_backtrace_field(variant));
  }
}

}  // namespace mishapkit::expand_enum_detail

namespace mishapkit {

TokenStream impl_enum(const Enum& input) {
  namespace detail = expand_enum_detail;
  using syntax::Piece;
  using syntax::Writer;
  // The generators' preconditions, checked before anything is written:
  // an internal error ends the expansion here, and what follows may rely
  // on them.
  for (const Variant& variant : input.variants) {
    if (variant.attrs.transparent && variant.fields.size() != 1) {
      syntax::internal_error("a transparent item without its one field");
      return TokenStream();
    }
  }
  if (has_display(input)) {
    for (const Variant& variant : input.variants) {
      if (!variant.attrs.display && !variant.attrs.transparent) {
        syntax::internal_error("a variant without a display attribute that is not transparent");
        return TokenStream();
      }
    }
  }
  const ImplHeader header = ImplHeader::of(input.name, *input.generics);
  InferredBounds error_bounds;

  const bool source = has_source(input);
  if (source) {
    for (const Variant& variant : input.variants) {
      detail::insert_source_arm_bounds(error_bounds, variant);
    }
  }
  const bool provide = has_backtrace(input);
  // After every source bound, so the `Self` predicate comes last.
  insert_self_bounds(error_bounds, *input.generics);

  // The methods, their matches and arms are written straight into the output.
  const auto source_arms = [&](TokenStream& o) {
    for (const Variant& variant : input.variants) detail::source_arm(o, header.ty, variant);
  };
  const auto source_match = [&](TokenStream& o) { detail::match_self(o, Writer::of(source_arms)); };
  const auto source_fn = [&](TokenStream& o) { source_method(o, Writer::of(source_match)); };
  const auto provide_arms = [&](TokenStream& o) {
    for (const Variant& variant : input.variants) detail::provide_arm(o, header.ty, variant);
  };
  const auto provide_match = [&](TokenStream& o) {
    detail::match_self(o, Writer::of(provide_arms));
  };
  const auto provide_fn = [&](TokenStream& o) { provide_method(o, Writer::of(provide_match)); };

  // The display and `From` impls neither read nor add error bounds, so each
  // goes straight into the output after the error impl.
  // Room for the usual output at once: growing by doubling copied it several times.
  TokenStream out;
  out.tokens.reserve(kOutputTokens + kOutputTokensPerVariant * input.variants.size());
  error_impl(out, header, error_bounds.augment_where_clause(*input.generics),
             source ? Piece(Writer::of(source_fn)) : Piece(Tokens()),
             provide ? Piece(Writer::of(provide_fn)) : Piece(Tokens()));
  detail::enum_display_impl(out, input, header);
  detail::enum_from_impls(out, input, header);
  return out;
}

}  // namespace mishapkit

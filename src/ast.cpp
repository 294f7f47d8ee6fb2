#include "src/ast.h"

#include "base/int_types.h"
#include "base/str.h"
#include "src/fmt.h"
#include "src/generics.h"
#include "src/prop.h"

namespace mishapkit {

Token printed_member(const Member& member) {
  if (member.kind == Member::Kind::Named) return member.ident;
  Token t;
  t.kind = syntax::TokenKind::Literal;
  t.text = base::decimal(member.index);
  t.span = member.span;
  return t;
}

// The model is filled in place: its records are large, and moving each one
// through a result on its way into its array cost more than reading it.
namespace ast_detail {

Status fill(Field& out, uint32_t position, const syntax::Field& field, const ParamsInScope& scope,
            Span span) {
  if (auto status = get(out.attrs, field.attrs); !status) return status;
  out.syntax = &field;
  if (field.ident != nullptr) {
    out.member.kind = Member::Kind::Named;
    out.member.ident = *field.ident;
    out.member.span = field.ident->span;
  } else {
    out.member.kind = Member::Kind::Unnamed;
    out.member.index = position;
    out.member.span = span;
  }
  out.field_type = &field.ty;
  out.mentions_type_param = scope.intersects(field.ty);
  out.backtrace_type = type_is_backtrace(field.ty);
  return syntax::Ok{};
}

Status fill(Vec<Field>& out, const syntax::Fields& fields, const ParamsInScope& scope, Span span) {
  out.reserve(fields.fields.size());
  for (size_t i = 0; i < fields.fields.size(); ++i) {
    Field* const field = out.emplace_back();
    if (field == nullptr) return syntax::out_of_memory();
    if (auto status = fill(*field, static_cast<uint32_t>(i), fields.fields[i], scope, span);
        !status) {
      return status;
    }
  }
  return syntax::Ok{};
}

// The span is taken from the variant's own attributes, before anything is
// inherited from the enum, so an inherited message does not move the spans of
// the variant's positional members.
Status fill(Variant& out, const syntax::Variant& variant, const ParamsInScope& scope,
            Span default_span) {
  if (auto status = get(out.attrs, variant.attrs); !status) return status;
  // A variant with neither a message nor `transparent` of its own falls back to the enum's span,
  // which its positional fields then carry.
  const Span variant_span = span(out.attrs).value_or(default_span);
  out.syntax = &variant;
  out.name = *variant.ident;
  return fill(out.fields, variant.fields, scope, variant_span);
}

Status fill(Struct& out, const syntax::DeriveInput& input) {
  if (auto status = get(out.attrs, input.attrs); !status) return status;
  const ParamsInScope scope(input.generics);
  const Span default_span = span(out.attrs).value_or(Span::call_site());
  if (auto status = fill(out.fields, input.fields, scope, default_span); !status) return status;
  out.syntax = &input;
  out.name = *input.ident;
  out.generics = &input.generics;
  // Must come after the fields are filled, since the message is rewritten in place against them.
  if (out.attrs.display) expand_shorthand(*out.attrs.display, out.fields);
  return syntax::Ok{};
}

Status fill(Enum& out, const syntax::DeriveInput& input) {
  if (auto status = get(out.attrs, input.attrs); !status) return status;
  const ParamsInScope scope(input.generics);
  const Span enum_span = span(out.attrs).value_or(Span::call_site());
  out.syntax = &input;
  out.name = *input.ident;
  out.generics = &input.generics;
  out.variants.reserve(input.variants.size());
  for (const syntax::Variant& syntax_variant : input.variants) {
    Variant* const room = out.variants.emplace_back();
    if (room == nullptr) return syntax::out_of_memory();
    Variant& variant = *room;
    if (auto status = fill(variant, syntax_variant, scope, enum_span); !status) return status;
    Attrs& variant_attrs = variant.attrs;
    // A copy, so that each variant's message is rewritten against its own
    // fields and the enum's record stays as written.
    if (!variant_attrs.display && out.attrs.display) variant_attrs.display = out.attrs.display;
    if (variant_attrs.display) {
      expand_shorthand(*variant_attrs.display, variant.fields);
    } else if (!variant_attrs.transparent) {
      variant_attrs.transparent = out.attrs.transparent;
    }
  }
  return syntax::Ok{};
}

}  // namespace ast_detail

Status Input::fill(Input& out, const syntax::DeriveInput& input) {
  switch (input.kind) {
    case syntax::DeriveInput::Kind::Struct:
      out.kind = Input::Kind::Struct;
      return ast_detail::fill(out.struct_item, input);
    case syntax::DeriveInput::Kind::Enum:
      out.kind = Input::Kind::Enum;
      return ast_detail::fill(out.enum_item, input);
    case syntax::DeriveInput::Kind::Union:
      return syntax::error_over(input.tokens, "union as errors are not supported");
  }
  return syntax::internal_error_diagnostic("derive input of unknown kind");
}

}  // namespace mishapkit

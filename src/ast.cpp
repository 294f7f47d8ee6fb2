#include "src/ast.h"

#include <utility>

#include "base/str.h"
#include "src/fmt.h"
#include "src/generics.h"

namespace mishapkit {

void print_member(const Member& member, TokenStream& out) {
  if (member.kind == Member::Kind::Named) {
    out.push(member.ident);
  } else {
    out.push_literal(syntax::decimal(member.index), member.span);
  }
}

Result<Field> Field::from_syntax(std::uint32_t position, const syntax::Field& field,
                                 const ParamsInScope& scope, Span span) {
  auto attrs = get(field.attrs);
  if (!attrs) return std::move(attrs.error());

  Field out;
  out.syntax = &field;
  out.attrs = std::move(*attrs);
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
  return out;
}

Result<Vec<Field>> Field::multiple_from_syntax(const syntax::Fields& fields,
                                               const ParamsInScope& scope, Span span) {
  Vec<Field> out;
  out.reserve(fields.fields.size());
  for (std::size_t i = 0; i < fields.fields.size(); ++i) {
    auto field = Field::from_syntax(static_cast<std::uint32_t>(i), fields.fields[i], scope, span);
    if (!field) return std::move(field.error());
    out.push_back(std::move(*field));
  }
  return out;
}

// The span is taken from the variant's own attributes, before anything is
// inherited from the enum, so an inherited message does not move the spans of
// the variant's positional members.
Result<Variant> Variant::from_syntax(const syntax::Variant& variant, const ParamsInScope& scope,
                                     Span default_span) {
  auto attrs = get(variant.attrs);
  if (!attrs) return std::move(attrs.error());
  const Span variant_span = span(*attrs).value_or(default_span);

  Variant out;
  out.syntax = &variant;
  out.attrs = std::move(*attrs);
  out.name = *variant.ident;
  auto fields = Field::multiple_from_syntax(variant.fields, scope, variant_span);
  if (!fields) return std::move(fields.error());
  out.fields = std::move(*fields);
  return out;
}

Result<Struct> Struct::from_syntax(const syntax::DeriveInput& input) {
  auto attrs = get(input.attrs);
  if (!attrs) return std::move(attrs.error());
  const ParamsInScope scope(input.generics);
  const Span default_span = span(*attrs).value_or(Span::call_site());

  auto fields = Field::multiple_from_syntax(input.fields, scope, default_span);
  if (!fields) return std::move(fields.error());

  Struct out;
  out.syntax = &input;
  out.attrs = std::move(*attrs);
  out.name = *input.ident;
  out.generics = &input.generics;
  out.fields = std::move(*fields);
  if (out.attrs.display) expand_shorthand(*out.attrs.display, out.fields);
  return out;
}

Result<Enum> Enum::from_syntax(const syntax::DeriveInput& input) {
  auto attrs = get(input.attrs);
  if (!attrs) return std::move(attrs.error());
  const ParamsInScope scope(input.generics);
  const Span enum_span = span(*attrs).value_or(Span::call_site());

  Enum out;
  out.syntax = &input;
  out.attrs = std::move(*attrs);
  out.name = *input.ident;
  out.generics = &input.generics;
  out.variants.reserve(input.variants.size());
  for (const syntax::Variant& syntax_variant : input.variants) {
    auto variant = Variant::from_syntax(syntax_variant, scope, enum_span);
    if (!variant) return std::move(variant.error());
    Attrs& variant_attrs = variant->attrs;
    // A copy, so that each variant's message is rewritten against its own
    // fields and the enum's record stays as written.
    if (!variant_attrs.display && out.attrs.display) variant_attrs.display = out.attrs.display;
    if (variant_attrs.display) {
      expand_shorthand(*variant_attrs.display, variant->fields);
    } else if (!variant_attrs.transparent) {
      variant_attrs.transparent = out.attrs.transparent;
    }
    out.variants.push_back(std::move(*variant));
  }
  return out;
}

Result<Input> Input::from_syntax(const syntax::DeriveInput& input) {
  switch (input.kind) {
    case syntax::DeriveInput::Kind::Struct: {
      auto s = Struct::from_syntax(input);
      if (!s) return std::move(s.error());
      Input out;
      out.struct_item = std::move(*s);
      return out;
    }
    case syntax::DeriveInput::Kind::Enum: {
      auto e = Enum::from_syntax(input);
      if (!e) return std::move(e.error());
      Input out;
      out.kind = Input::Kind::Enum;
      out.enum_item = std::move(*e);
      return out;
    }
    case syntax::DeriveInput::Kind::Union:
      return syntax::error_over(input.tokens, "union as errors are not supported");
  }
  syntax::internal_error("derive input of unknown kind");
}

}  // namespace mishapkit

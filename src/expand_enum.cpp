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

TokenStream call_site_ident(syntax::Str name) {
  TokenStream out;
  out.push_ident(name, Span::call_site());
  return out;
}

TokenStream printed_member(const Field& field) {
  TokenStream out;
  print_member(field.member, out);
  return out;
}

// `#[allow(deprecated)] match self { $arms }`: the body of `source` and `provide`.
TokenStream match_self(Tokens arms) {
  static const syntax::Template t("#[allow(deprecated)] match self { $arms }");
  TokenStream out;
  t.expand(out, Span::call_site(), {{"arms", arms}});
  return out;
}

void source_arm(TokenStream& arms, const Token& ty, const Variant& variant,
                InferredBounds& error_bounds) {
  static const syntax::Template transparent_t(
      "$ty::$variant {$only_member: transparent} => $forward,");
  static const syntax::Template source_t(
      "$ty::$variant {$source_member: source, ..} => $some_source,");
  static const syntax::Template none_t("$ty::$variant {..} => ::core::option::Option::None,");

  if (variant.attrs.transparent) {
    const Field& only = only_field(variant.fields);
    insert_transparent_bound(error_bounds, only);
    const Span at = variant.attrs.transparent->span;
    // Located at the keyword, resolving to the arm's own binding.
    TokenStream binding;
    binding.push_ident("transparent", Span::located_at(at));
    transparent_t.expand(arms, Span::call_site(),
                         {{"ty", ty},
                          {"variant", variant.name},
                          {"only_member", printed_member(only)},
                          {"forward", transparent_source(at, binding)}});
    return;
  }
  if (const Field* source = source_field(variant)) {
    insert_source_bound(error_bounds, *source);
    source_t.expand(arms, Span::call_site(),
                    {{"ty", ty},
                     {"variant", variant.name},
                     {"source_member", printed_member(*source)},
                     {"some_source", some_source(call_site_ident("source"), *source)}});
    return;
  }
  none_t.expand(arms, Span::call_site(), {{"ty", ty}, {"variant", variant.name}});
}

void provide_arm(TokenStream& arms, const Token& ty, const Variant& variant) {
  static const syntax::Template forward_and_own_t(
      "$ty::$variant {$backtrace_member: backtrace, $source_member: source, ..} => { "
      "use mishapkit::__private::MishapkitProvide as _; $source_provide $self_provide }");
  static const syntax::Template forward_t(
      "$ty::$variant {$backtrace_member: source, ..} => { "
      "use mishapkit::__private::MishapkitProvide as _; $source_provide }");
  static const syntax::Template own_t(
      "$ty::$variant {$backtrace_member: backtrace, ..} => { $self_provide }");
  static const syntax::Template nothing_t("$ty::$variant {..} => {}");

  const Field* backtrace = backtrace_field(variant);
  const Field* source = source_field(variant);
  const TokenStream source_binding = call_site_ident("source");
  const TokenStream backtrace_binding = call_site_ident("backtrace");

  // A backtrace found by its type rides along with the source: the source's
  // values first, the variant's own backtrace second.
  if (backtrace != nullptr && source != nullptr && backtrace->attrs.backtrace == nullptr) {
    TokenStream forward;
    source_provide(forward, member_span(source->member), source_binding, source_binding,
                   type_is_option(*source->field_type));
    TokenStream own;
    self_provide(own, backtrace_binding, type_is_option(*backtrace->field_type));
    forward_and_own_t.expand(arms, Span::call_site(),
                             {{"ty", ty},
                              {"variant", variant.name},
                              {"backtrace_member", printed_member(*backtrace)},
                              {"source_member", printed_member(*source)},
                              {"source_provide", forward},
                              {"self_provide", own}});
    return;
  }
  // `#[backtrace]` on the source itself: the source provides the backtrace.
  if (backtrace != nullptr && source != nullptr && backtrace->member == source->member) {
    TokenStream forward;
    source_provide(forward, member_span(backtrace->member), source_binding, source_binding,
                   type_is_option(*source->field_type));
    forward_t.expand(arms, Span::call_site(),
                     {{"ty", ty},
                      {"variant", variant.name},
                      {"backtrace_member", printed_member(*backtrace)},
                      {"source_provide", forward}});
    return;
  }
  // An explicit `#[backtrace]` on another field than the source, or no source
  // at all: the variant provides its own backtrace only.
  if (backtrace != nullptr) {
    TokenStream own;
    self_provide(own, backtrace_binding, type_is_option(*backtrace->field_type));
    own_t.expand(arms, Span::call_site(),
                 {{"ty", ty},
                  {"variant", variant.name},
                  {"backtrace_member", printed_member(*backtrace)},
                  {"self_provide", own}});
    return;
  }
  nothing_t.expand(arms, Span::call_site(), {{"ty", ty}, {"variant", variant.name}});
}

// The local name `fields_pat` binds the single field of a transparent variant under.
TokenStream only_binding(const Field& only) {
  TokenStream out;
  out.push(field_binding(only.member, Bindings::AsWritten));
  return out;
}

void display_arm(TokenStream& arms, const Token& ty, const Variant& variant,
                 InferredBounds& display_bounds) {
  static const syntax::Template message_t("$ty::$variant $pat => $display");
  static const syntax::Template transparent_t(
      "$ty::$variant $pat => ::core::fmt::Display::fmt($only_binding, $formatter)");

  Vec<FieldBound> field_bounds;
  const TokenStream pat = fields_pat(
      variant.fields, variant.attrs.display ? Bindings::ForMessage : Bindings::AsWritten);
  if (variant.attrs.display) {
    field_bounds = variant.attrs.display->field_bounds;
    TokenStream rendered;
    render(*variant.attrs.display, rendered);
    message_t.expand(arms, Span::call_site(),
                     {{"ty", ty}, {"variant", variant.name}, {"pat", pat}, {"display", rendered}});
  } else {
    if (!variant.attrs.transparent) {
      syntax::internal_error("a variant without a display attribute that is not transparent");
    }
    const Field& only = only_field(variant.fields);
    field_bounds = {FieldBound{0, Trait::Display}};
    transparent_t.expand(arms, Span::call_site(),
                         {{"ty", ty},
                          {"variant", variant.name},
                          {"pat", pat},
                          {"only_binding", only_binding(only)},
                          {"formatter", formatter_ident()}});
  }
  insert_display_bounds(display_bounds, variant.fields, field_bounds);
}

void enum_display_impl(TokenStream& out, const Enum& input, const ImplHeader& header) {
  static const syntax::Template body_t(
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
  TokenStream arms;
  arms.tokens.reserve(kOutputTokensPerVariant / 2 * input.variants.size());
  for (const Variant& variant : input.variants) {
    display_arm(arms, header.ty, variant, display_bounds);
    arms.push_punct(',', syntax::Spacing::Alone, Span::call_site());
  }

  TokenStream body;
  body.tokens.reserve(arms.size() + 32);
  body_t.expand(body, Span::call_site(),
                {{"use_as_display", use_as_display(adapter)}, {"deref", deref}, {"arms", arms}});
  // Unlike a struct's, the enum's `fmt` carries no attribute: the match does.
  display_impl(out, header, display_bounds.augment_where_clause(*input.generics), {}, body);
}

void enum_from_impls(TokenStream& out, const Enum& input, const ImplHeader& header) {
  static const syntax::Template constructor_t("$ty::$variant");
  for (const Variant& variant : input.variants) {
    const Field* from = from_field(variant);
    if (from == nullptr) continue;
    TokenStream constructor;
    constructor_t.expand(constructor, Span::call_site(),
                         {{"ty", header.ty}, {"variant", variant.name}});
    from_impl(out, header, constructor, *from, distinct_backtrace_field(variant));
  }
}

}  // namespace mishapkit::expand_enum_detail

namespace mishapkit {

TokenStream impl_enum(const Enum& input) {
  namespace detail = expand_enum_detail;
  const ImplHeader header = ImplHeader::of(input.name, *input.generics);
  InferredBounds error_bounds;

  TokenStream source;
  if (has_source(input)) {
    TokenStream arms;
    for (const Variant& variant : input.variants) {
      detail::source_arm(arms, header.ty, variant, error_bounds);
    }
    source = source_method(detail::match_self(arms));
  }
  TokenStream provide;
  if (has_backtrace(input)) {
    TokenStream arms;
    for (const Variant& variant : input.variants) detail::provide_arm(arms, header.ty, variant);
    provide = provide_method(detail::match_self(arms));
  }

  // After every source bound, so the `Self` predicate comes last.
  insert_self_bounds(error_bounds, *input.generics);

  // The display and `From` impls neither read nor add error bounds, so each
  // goes straight into the output after the error impl.
  // Room for the usual output at once: growing by doubling copied it several times.
  TokenStream out;
  out.tokens.reserve(kOutputTokens + kOutputTokensPerVariant * input.variants.size());
  error_impl(out, header, error_bounds.augment_where_clause(*input.generics), source, provide);
  detail::enum_display_impl(out, input, header);
  detail::enum_from_impls(out, input, header);
  return out;
}

}  // namespace mishapkit

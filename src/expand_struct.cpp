#include "base/opt.h"
#include "base/vec.h"
#include "src/expand.h"
#include "src/prop.h"
#include "src/span.h"
#include "syntax/quote.h"

// A struct reaches its fields through `self.` paths.
namespace mishapkit::expand_struct_detail {

constexpr base::Str kSelf = "self";  // a literal costs a strlen call

// `self.$member`, its own tokens at `span`. `self` is only located there:
// it must name the generated method's receiver even when `span` belongs to
// an attribute another macro's caller wrote.
TokenStream self_member(const Field& field, Span span) {
  static constinit syntax::SharedTemplate t("$self.$member");
  Token self = Token::blank();
  self.kind = syntax::TokenKind::Ident;
  self.text.append(kSelf);
  self.span = Span::located_at(span);
  const Token member = printed_member(field.member);
  TokenStream out;
  t.expand(out, span, {{"self", self}, {"member", member}});
  return out;
}

// `&self.$member`, its own tokens at `span`.
TokenStream self_member_ref(const Field& field, Span span) {
  static constinit syntax::SharedTemplate t("&$place");
  TokenStream out;
  t.expand(out, span, {{"place", self_member(field, span)}});
  return out;
}

// The bounds the expression `source()` returns needs; false when the
// struct has no source (the trait's own `source`, which returns none,
// applies then).
bool insert_source_bounds(const Struct& input, InferredBounds& error_bounds) {
  if (input.attrs.transparent) {
    insert_transparent_bound(error_bounds, only_field(input.fields));
    return true;
  }
  if (const Field* source = source_field(input)) {
    insert_source_bound(error_bounds, *source);
    return true;
  }
  return false;
}

// That expression, for a struct that has a source, written in place.
void source_body(TokenStream& out, const Struct& input) {
  if (input.attrs.transparent) {
    const Field& only = only_field(input.fields);
    const Span at = input.attrs.transparent->span;
    transparent_source(out, at, self_member(only, at));
    return;
  }
  if (const Field* source = source_field(input)) {
    some_source(out, self_member(*source, source_span(*source)), *source);
  }
}

void provide_body(TokenStream& body, const Struct& input, const Field& backtrace) {
  static constinit syntax::SharedTemplate use_t("use mishapkit::__private::MishapkitProvide as _;");
  const bool optional_backtrace = type_is_option(*backtrace.field_type);
  const Field* source = source_field(input);
  if (source == nullptr) {
    self_provide(body, self_member_ref(backtrace, Span::call_site()), optional_backtrace);
    return;
  }
  use_t.expand(body, Span::call_site(), {});
  const Span at = member_span(source->member);
  source_provide(body, at, self_member_ref(*source, at), self_member(*source, at),
                 type_is_option(*source->field_type));
  // A source that is its own backtrace field provides the backtrace itself.
  if (!(backtrace.member == source->member)) {
    self_provide(body, self_member_ref(backtrace, Span::call_site()), optional_backtrace);
  }
}

// The body of `fmt`, for a transparent struct or one with a message.
void display_body(TokenStream& out, const Struct& input) {
  static constinit syntax::SharedTemplate transparent_t(
      "::core::fmt::Display::fmt(&self.$only_member, $formatter)");
  static constinit syntax::SharedTemplate message_t(
      "$use_as_display #[allow(unused_variables, deprecated)] let Self $pat = self; $display");
  if (input.attrs.transparent) {
    const Field& only = only_field(input.fields);
    transparent_t.expand(
        out, Span::call_site(),
        {{"only_member", printed_member(only.member)}, {"formatter", formatter_ident()}});
    return;
  }
  const Display& display = *input.attrs.display;
  const auto pat = [&](TokenStream& o) {
    const size_t from = o.size();
    fields_pat(o, input.fields, Bindings::ForMessage);
    resolve_bare_arguments(o, from, display);
  };
  const auto rendered = [&](TokenStream& o) { render(display, o); };
  message_t.expand(out, Span::call_site(),
                   {{"use_as_display", use_as_display(display.uses_as_display)},
                    {"pat", syntax::Writer::of(pat)},
                    {"display", syntax::Writer::of(rendered)}});
}

}  // namespace mishapkit::expand_struct_detail

namespace mishapkit {

TokenStream impl_struct(const Struct& input) {
  namespace detail = expand_struct_detail;
  static constinit syntax::SharedTemplate fmt_attrs_t("#[allow(clippy::used_underscore_binding)]");

  // The generator's precondition, checked before anything is written: an
  // internal error ends the expansion here, and what follows relies on it.
  if (input.attrs.transparent && input.fields.size() != 1) {
    syntax::internal_error("a transparent item without its one field");
    return TokenStream();
  }
  const ImplHeader header = ImplHeader::of(input.name, *input.generics);
  InferredBounds error_bounds;

  const bool has_source = detail::insert_source_bounds(input, error_bounds);
  const Field* backtrace = backtrace_field(input);
  insert_self_bounds(error_bounds, *input.generics);

  // The methods and their bodies are written straight into the output.
  const auto source_body = [&](TokenStream& o) { detail::source_body(o, input); };
  const auto provide_body = [&](TokenStream& o) { detail::provide_body(o, input, *backtrace); };
  const auto source = [&](TokenStream& o) { source_method(o, syntax::Writer::of(source_body)); };
  const auto provide = [&](TokenStream& o) { provide_method(o, syntax::Writer::of(provide_body)); };
  // Room for the usual output at once: growing by doubling copied it several times.
  TokenStream out;
  out.tokens.reserve(kOutputTokens);
  error_impl(out, header, error_bounds.augment_where_clause(*input.generics),
             has_source ? syntax::Writer::of(source) : syntax::Piece(Tokens()),
             backtrace == nullptr ? syntax::Piece(Tokens()) : syntax::Writer::of(provide));

  // Without a message or `transparent` the user writes `Display` by hand.
  if (input.attrs.transparent || input.attrs.display) {
    InferredBounds display_bounds;
    const FieldBound only{0, Trait::Display};
    if (input.attrs.transparent) static_cast<void>(only_field(input.fields));
    insert_display_bounds(display_bounds, input.fields,
                          input.attrs.transparent
                              ? base::Slice<FieldBound>(&only, 1)
                              : base::Slice<FieldBound>(input.attrs.display->field_bounds));
    const Tokens fmt_attrs = fmt_attrs_t.call_site_tokens();
    const auto body = [&](TokenStream& o) { detail::display_body(o, input); };
    display_impl(out, header, display_bounds.augment_where_clause(*input.generics), fmt_attrs,
                 syntax::Writer::of(body));
  }

  if (const Field* from = from_field(input)) {
    from_impl(out, header, Tokens(&header.ty, 1), *from, distinct_backtrace_field(input));
  }
  return out;
}

}  // namespace mishapkit

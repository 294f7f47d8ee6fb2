#include "test_support/parse_type.h"

#include <utility>

#include "syntax/parse.h"

namespace syntax {

// Parsed where a field's type stands, `struct S { f: TOKENS }`, with the
// tokens in an invisible group as a macro hands over a `$t:ty` fragment: the
// group must hold exactly one type, which the parser reports as for a type
// on its own ("expected type" at the group's end when there is none,
// "unexpected token" at what follows one). Every piece around the tokens is
// at the call site, so a diagnostic at the end is too.
Result<ParsedType> parse_type(const TokenStream& tokens) {
  const Span site = Span::call_site();
  TokenStream wrapped;
  wrapped.push_ident("struct", site);
  wrapped.push_ident("S", site);
  const std::size_t body = wrapped.open_group(Delimiter::Brace, site);
  wrapped.push_ident("f", site);
  wrapped.push_punct(':', Spacing::Alone, site);
  const std::size_t group = wrapped.open_group(Delimiter::None, site);
  wrapped.append(tokens);
  wrapped.close_group(group, site);
  wrapped.close_group(body, site);

  auto input = parse_derive_input(std::move(wrapped));
  if (!input) return std::move(input.error());
  Type& field_type = input->fields.fields[0].ty;
  if (field_type.kind != Type::Kind::Group || field_type.elems.size() != 1) {
    internal_error("a field's invisible group did not parse as a group type");
  }
  ParsedType parsed;
  // Taken out of the definition's tree, which nothing reads afterwards; its
  // tokens stay in the definition's stream.
  parsed.type = std::move(field_type.elems[0]);
  parsed.input = std::move(*input);
  return parsed;
}

}  // namespace syntax

// One type parsed on its own, for the tests.
#pragma once

#include "syntax/diagnostic.h"
#include "syntax/tree.h"

namespace syntax {

struct ParsedType {
  DeriveInput input;  // the tokens, in the field of a definition made around them
  Type type;          // what they parse as; its tokens are the input's
};

// Parses `tokens` as exactly one type, with the parser's diagnostics.
Result<ParsedType> parse_type(const TokenStream& tokens);

}  // namespace syntax

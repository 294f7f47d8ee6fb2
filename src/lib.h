// The derive's entry: tokens of a type definition in, tokens to add after it out.
#pragma once

#include "syntax/token.h"

namespace mishapkit {

// Parses the definition; a parse failure gives its compile error alone,
// anything else goes through `derive`. May throw syntax::InternalError.
syntax::TokenStream derive_error(syntax::TokenStream input);

}  // namespace mishapkit

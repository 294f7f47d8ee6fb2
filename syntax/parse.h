// The parser for a derive input: attributes, visibility, struct/enum/union,
// generics, where clause, fields, variants and the whole type grammar.
#pragma once

#include "base/int_types.h"
#include "syntax/base_names.h"
#include "syntax/diagnostic.h"
#include "syntax/tree.h"

namespace syntax {

// Nesting deeper than this (groups or types) is reported as a diagnostic
// instead of being followed; no real program comes near it.
inline constexpr size_t kMaxNestingDepth = 256;

// Parses a whole type definition. Every token must be consumed; what does not
// parse is one diagnostic placed where the problem is.
Result<DeriveInput> parse_derive_input(TokenStream tokens);

}  // namespace syntax

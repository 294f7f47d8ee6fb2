// Printing tokens as text.
#pragma once

#include "base/str.h"
#include "syntax/base_names.h"
#include "syntax/token.h"

namespace syntax {

// The canonical form: tokens separated by one space, a lifetime's apostrophe
// glued to its name. Spacing and spans play no part, so two pieces of syntax
// written with the same tokens print the same. Rules that compare "printed
// text" and the tests use this form.
String to_string(Tokens tokens);

// The readable form, test_support/pretty.h: declared here too for the tools,
// fuzzers and benchmarks that include this header for it. The core has no
// definition (CMake's mishapkit_core_links_alone refuses a use of it there).
String pretty(Tokens tokens);

}  // namespace syntax

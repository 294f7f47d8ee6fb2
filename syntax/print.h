// Printing tokens as text.
#pragma once

#include "base/str.h"
#include "syntax/token.h"

namespace syntax {

// The canonical form: tokens separated by one space, a lifetime's apostrophe
// glued to its name. Spacing and spans play no part, so two pieces of syntax
// written with the same tokens print the same. Rules that compare "printed
// text" and the tests use this form.
String to_string(Tokens tokens);

// A readable form for people (the expander): operators joined as written,
// no space before `,` `;` `.` `)` and the like, a new line after `{`, `}` and
// `;` with indentation. Only for display.
String pretty(Tokens tokens);

}  // namespace syntax

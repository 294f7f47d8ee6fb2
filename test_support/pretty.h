// Tokens printed for people to read.
#pragma once

#include "base/str.h"
#include "syntax/token.h"

namespace syntax {

// A readable form for people (the expander): operators joined as written,
// no space before `,` `;` `.` `)` and the like, a new line after `{`, `}` and
// `;` with indentation. Only for display; the canonical form is to_string.
String pretty(Tokens tokens);

}  // namespace syntax

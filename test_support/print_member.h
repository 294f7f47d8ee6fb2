// A member appended to a token stream, as generated code names it.
#pragma once

#include "src/ast.h"

namespace mishapkit {

// Appends printed_member(member) to `out`.
void print_member(const Member& member, TokenStream& out);

}  // namespace mishapkit

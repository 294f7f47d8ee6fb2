// The span generated code uses when it refers to a field.
#pragma once

#include "src/ast.h"

namespace mishapkit {

// A named member: its identifier's span; an unnamed one: the span recorded with its index.
Span member_span(const Member& member);

}  // namespace mishapkit

// The spans generated code uses when it refers to a field.
#pragma once

#include "base/int_types.h"
#include "src/ast.h"

namespace mishapkit {

// A named member: its identifier's span; an unnamed one: the span recorded with its index.
Span member_span(const Member& member);

// Location and hygiene, where they differ: the bindings of a message's
// fields, located at the fields, resolve with the call site's hygiene, as
// the message's own references to them do; but a field the message's
// explicit arguments name bare (`code`, not `.code`) is named by the user's
// token, which resolves where the user wrote it (in a macro's caller, say,
// when the derive stands in the macro's body). Its binding then resolves
// with that token's hygiene (Token::hygiene), still located at the field.
// Applies to the bindings in `out` from `from` on, the pattern just written.
void resolve_bare_arguments(TokenStream& out, size_t from, const Display& display);

}  // namespace mishapkit

// Message shorthand: field references inside a message's placeholders become
// named format arguments bound to the fields.
#pragma once

#include "base/slice.h"
#include "base/str.h"
#include "base/vec.h"
#include "src/ast.h"

namespace mishapkit {

// Rewrites `display` in place against the fields of its struct or variant.
// Never fails; placeholders it cannot make sense of are left to the
// compiler's own checking of the generated formatter call.
void expand_shorthand(Display& display, syntax::Slice<Field> fields);

// The identifiers given as `name = value` arguments in `tokens`, sorted, each once.
Vec<syntax::String> explicit_named_args(Tokens tokens);

// Removes and returns the leading run of ASCII digits of `text`.
syntax::String take_int(syntax::Str& text);

// Removes and returns a leading identifier (with an optional `r#` prefix) of
// `text`, as written: the run of XID_Continue characters (syntax/ident_chars.h)
// after the prefix; the caller has checked that a name starts there.
syntax::String take_ident(syntax::Str& text);

}  // namespace mishapkit

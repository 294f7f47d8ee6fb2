// Message shorthand: field references inside a message's placeholders become
// named format arguments bound to the fields.
#pragma once

#include "base/int_types.h"
#include "base/slice.h"
#include "base/str.h"
#include "base/vec.h"
#include "src/ast.h"

namespace mishapkit {

// Rewrites `display` in place against the fields of its struct or variant.
// Never fails; placeholders it cannot make sense of are left to the
// compiler's own checking of the generated formatter call.
void expand_shorthand(Display& display, base::Slice<Field> fields);

namespace fmt_detail {

// The scanners of the rewrite, which test_support/shorthand_pieces.h also
// offers in their copying forms (explicit_named_args, take_int, take_ident).

inline constexpr size_t kNone = SIZE_MAX;

// The position of the next name an argument gives as `, name =`, from
// `from` on at the top level of `tokens`, or kNone.
size_t next_named_arg(Tokens tokens, size_t from);

// Removes and returns the leading run of ASCII digits of `text`.
base::Str take_digits(base::Str& text);

// Removes and returns a leading identifier (with an optional `r#` prefix) of
// `text`, as written: the run of XID_Continue characters (syntax/ident_chars.h)
// after the prefix; the caller has checked that a name starts there.
base::Str take_name(base::Str& text);

}  // namespace fmt_detail

}  // namespace mishapkit

// The scanners of message shorthand rewriting (src/fmt.h) in the forms that
// copy what they find: the tests read them one by one.
#pragma once

#include "base/str.h"
#include "base/vec.h"
#include "src/fmt.h"

namespace mishapkit {

// The identifiers given as `name = value` arguments in `tokens`, sorted, each once.
Vec<base::String> explicit_named_args(Tokens tokens);

// Removes and returns the leading run of ASCII digits of `text`.
base::String take_int(base::Str& text);

// Removes and returns a leading identifier (with an optional `r#` prefix) of
// `text`, as written: the run of XID_Continue characters (syntax/ident_chars.h)
// after the prefix; the caller has checked that a name starts there.
base::String take_ident(base::Str& text);

}  // namespace mishapkit

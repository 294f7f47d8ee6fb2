// Message shorthand: field references inside a message's placeholders become
// named format arguments bound to the fields.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "src/ast.h"
#include "syntax/vec.h"

namespace mishapkit {

// Rewrites `display` in place against the fields of its struct or variant.
// Never fails; placeholders it cannot make sense of are left to the
// compiler's own checking of the generated formatter call.
void expand_shorthand(Display& display, std::span<const Field> fields);

// The identifiers given as `name = value` arguments in `tokens`, sorted, each once.
Vec<std::string> explicit_named_args(Tokens tokens);

// Removes and returns the leading run of ASCII digits of `text`.
std::string take_int(std::string_view& text);

// Removes and returns a leading identifier (with an optional `r#` prefix) of
// `text`, as written.
std::string take_ident(std::string_view& text);

}  // namespace mishapkit

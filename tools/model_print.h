// The input model the derive builds for one item, as text for people: what
// `mishapkit-expand --model` prints. Meant for debugging and bug reports, so
// the form is stable (a golden file checks it) and says where each piece of
// the model points in the source.
#pragma once

#include <string>
#include <string_view>

#include "src/ast.h"
#include "syntax/lexer.h"
#include "tools/std_interop.h"

namespace expand_tool {

// `file` names the source in locations; `spans` is the lexer's table for it.
// Spans the table does not know (generated tokens) print as "call site".
std::string print_model(const mishapkit::Input& input, std::string_view file,
                        const syntax::SpanTable& spans);

}  // namespace expand_tool

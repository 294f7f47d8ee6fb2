#include "src/span.h"

namespace mishapkit {

Span member_span(const Member& member) {
  return member.kind == Member::Kind::Named ? member.ident.span : member.span;
}

namespace {

// The first identifier of `args` the user wrote that names `binding` as a
// value: not after a `.` (a field or method of something else) or `::` (a
// path), and not a named argument's name (before a lone `=`).
const Token* bare_argument(Tokens args, const Token& binding) {
  for (std::size_t k = 0; k < args.size(); ++k) {
    const Token& a = args[k];
    if (!a.is_ident() || a.span.kind != Span::Kind::Input || !(a.text == binding.text)) continue;
    if (k > 0 && (args[k - 1].is_punct('.') || args[k - 1].is_punct(':'))) continue;
    if (k + 1 < args.size() && args[k + 1].is_punct('=') &&
        args[k + 1].spacing == syntax::Spacing::Alone) {
      continue;
    }
    return &a;
  }
  return nullptr;
}

}  // namespace

void resolve_bare_arguments(TokenStream& out, std::size_t from, const Display& display) {
  const Tokens args = display.args;
  // Most messages have no explicit arguments.
  if (args.empty()) return;
  for (std::size_t i = from; i < out.size(); ++i) {
    Token& binding = out.tokens[i];
    if (!binding.is_ident() || binding.span.kind != Span::Kind::LocatedAt) continue;
    if (const Token* a = bare_argument(args, binding)) binding.hygiene = a->span.id;
  }
}

}  // namespace mishapkit

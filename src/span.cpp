#include "src/span.h"

namespace mishapkit {

Span member_span(const Member& member) {
  return member.kind == Member::Kind::Named ? member.ident.span : member.span;
}

void resolve_bare_arguments(TokenStream& out, size_t from, const Display& display) {
  // Arguments first, bindings second: most messages have no bare argument,
  // and then no binding is looked at. The user's arguments come first; what
  // the shorthand rewrite added after them carries the message's own span,
  // so the scan stops there, at once for most messages.
  const Tokens args = display.args;
  const Span message = display.format.span;
  for (size_t k = 0; k < args.size(); ++k) {
    const Token& a = args[k];
    if (a.span == message) break;
    if (a.span.kind != Span::Kind::Input || !a.is_ident()) continue;
    // Not after a `.` (a field or method of something else) or a `:` (a
    // path), and not a named argument's name (before a lone `=`).
    if (k > 0 && (args[k - 1].is_punct('.') || args[k - 1].is_punct(':'))) continue;
    if (k + 1 < args.size() && args[k + 1].is_punct('=') &&
        args[k + 1].spacing == syntax::Spacing::Alone) {
      continue;
    }
    for (size_t i = from; i < out.size(); ++i) {
      Token& binding = out.tokens[i];
      // The first argument that names a binding lends it its hygiene.
      if (binding.span.kind != Span::Kind::LocatedAt || binding.hygiene != Span::kNoId ||
          !binding.is_ident() || !(binding.text == a.text)) {
        continue;
      }
      binding.hygiene = a.span.id;
    }
  }
}

}  // namespace mishapkit

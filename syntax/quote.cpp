#include "syntax/quote.h"

#include "syntax/diagnostic.h"
#include "syntax/lexer.h"
#include "syntax/vec.h"

namespace syntax {

Template::Template(Str source) {
  auto lexed = lex(source, nullptr);
  if (!lexed) internal_error("a template does not lex");
  tokens_ = std::move(*lexed);
}

void Template::expand(TokenStream& out, Span span,
                      std::initializer_list<Insertion> insertions) const {
  // Open tokens still waiting for their Close, as indices into `out`. Templates
  // nest shallowly, so the fixed buffer nearly always suffices.
  constexpr std::size_t kFixed = 32;
  std::size_t fixed[kFixed] = {};
  Vec<std::size_t> deep;
  std::size_t depth = 0;
  const auto push_open = [&](std::size_t index) {
    if (depth < kFixed) {
      fixed[depth] = index;
    } else {
      deep.push_back(index);
    }
    ++depth;
  };
  const auto pop_open = [&]() {
    --depth;
    if (depth < kFixed) return fixed[depth];
    const std::size_t index = deep.back();
    deep.pop_back();
    return index;
  };

  const Vec<Token>& t = tokens_.tokens;
  // Generators expand template after template into one stream; reserving
  // just what this one needs would reallocate (and copy everything) on
  // every call, so growth stays geometric.
  const std::size_t needed = out.tokens.size() + t.size();
  if (needed > out.tokens.capacity()) {
    const std::size_t doubled = 2 * out.tokens.capacity();
    out.tokens.reserve(needed > doubled ? needed : doubled);
  }
  for (std::size_t i = 0; i < t.size(); ++i) {
    const Token& token = t[i];
    if (token.is_punct('$') && i + 1 < t.size() && t[i + 1].is_ident()) {
      const Str name = t[i + 1].text;
      const Insertion* found = nullptr;
      for (const Insertion& insertion : insertions) {
        if (insertion.name == name) {
          found = &insertion;
          break;
        }
      }
      if (found == nullptr) internal_error("a template insertion has no value");
      out.append(found->tokens);
      ++i;
      continue;
    }
    switch (token.kind) {
      case TokenKind::Open:
        push_open(out.open_group(token.delimiter, span));
        break;
      case TokenKind::Close:
        if (depth == 0) internal_error("unbalanced template");
        out.close_group(pop_open(), span);
        break;
      default: {
        Token copy = token;
        copy.span = span;
        copy.origin = kNoOrigin;
        out.tokens.push_back(std::move(copy));
      }
    }
  }
}

}  // namespace syntax

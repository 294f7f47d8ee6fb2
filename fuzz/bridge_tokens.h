// Token-level edits for the bridge fuzzer and its seed converter: invisible
// groups put around the pieces a `macro_rules!` fragment would cover, as the
// compiler hands them to a derive, and a few other edits that keep a token
// stream balanced so that its bridge encoding still decodes.
//
// Edits work on a copy of the flat token buffer and relink the group
// distances afterwards, so an edit only has to keep delimiters paired.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "syntax/token.h"

namespace fuzz_bridge_tokens {

using syntax::Delimiter;
using syntax::Span;
using syntax::Token;
using syntax::TokenKind;
using Flat = std::vector<Token>;

inline Flat flat(syntax::Tokens tokens) { return Flat(tokens.begin(), tokens.end()); }

// Recomputes every Open/Close distance; `tokens` must pair its delimiters.
inline syntax::TokenStream relink(const Flat& tokens) {
  syntax::TokenStream out;
  std::vector<std::size_t> open;
  for (const Token& t : tokens) {
    if (t.is_open()) {
      const std::size_t at = out.open_group(t.delimiter, t.span);
      out.tokens[at].span_open = t.span_open;
      open.push_back(at);
    } else if (t.is_close()) {
      out.close_group(open.back(), t.span);
      open.pop_back();
    } else {
      out.push(t);
    }
  }
  return out;
}

inline Token invisible(TokenKind kind, Span span) {
  Token t;
  t.kind = kind;
  t.delimiter = Delimiter::None;
  t.span = span;
  t.span_open = span;
  return t;
}

// Index just past `n` sibling trees starting at `i` (fewer when the level
// ends first). `t` must be linked.
inline std::size_t skip_trees(syntax::Tokens t, std::size_t i, std::size_t n) {
  while (n-- > 0 && i < t.size() && !t[i].is_close()) i += syntax::tree_size(t[i]);
  return i;
}

// Puts the trees [begin, end) of one level into an invisible group spanned
// at its first token (the compiler spans a fragment's group at the fragment).
inline syntax::TokenStream wrap(syntax::Tokens t, std::size_t begin, std::size_t end) {
  Flat out(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(begin));
  const Span span = begin < t.size() ? t[begin].span : Span::call_site();
  out.push_back(invisible(TokenKind::Open, span));
  out.insert(out.end(), t.begin() + static_cast<std::ptrdiff_t>(begin),
             t.begin() + static_cast<std::ptrdiff_t>(end));
  out.push_back(invisible(TokenKind::Close, span));
  out.insert(out.end(), t.begin() + static_cast<std::ptrdiff_t>(end), t.end());
  return relink(out);
}

// The pieces a fragment of each kind covers.
enum class Fragment : std::uint8_t { Lifetime, Type, Path, Literal, Meta, Expr, Ident, Vis, Count };

inline bool is_separator(const Token& t) {
  return t.is_punct(',') || t.is_punct(';') || t.is_close();
}

// One past the end of a type or expression that starts at `i`: up to a comma
// or semicolon of this level outside `<..>` (a `->` is no angle bracket).
inline std::size_t until_separator(syntax::Tokens t, std::size_t i) {
  int angles = 0;
  while (i < t.size() && !t[i].is_close()) {
    const Token& x = t[i];
    if (angles == 0 && (x.is_punct(',') || x.is_punct(';'))) break;
    if (x.is_punct('<')) ++angles;
    if (x.is_punct('>') && !(i > 0 && t[i - 1].is_punct('-')) && angles > 0) --angles;
    i += syntax::tree_size(x);
  }
  return i;
}

inline bool single_colon(syntax::Tokens t, std::size_t i) {
  return t[i].is_punct(':') && t[i].spacing == syntax::Spacing::Alone &&
         !(i > 0 && t[i - 1].is_punct(':') && t[i - 1].spacing == syntax::Spacing::Joint);
}

// The Open token of the group the token at `i` stands in; nullptr at the top.
inline const Token* enclosing(syntax::Tokens t, std::size_t i) {
  while (i > 0) {
    --i;
    if (t[i].is_close()) {
      i -= t[i].match;
    } else if (t[i].is_open()) {
      return &t[i];
    }
  }
  return nullptr;
}

inline std::size_t index_of(syntax::Tokens t, const Token* token) {
  return static_cast<std::size_t>(token - t.data());
}

// Whether the token at `i` stands outside any `<..>` of its level.
inline bool outside_angles(syntax::Tokens t, std::size_t i) {
  const Token* group = enclosing(t, i);
  std::size_t j = group == nullptr ? 0 : index_of(t, group) + 1;
  int angles = 0;
  for (; j < i; j += syntax::tree_size(t[j])) {
    if (t[j].is_punct('<')) ++angles;
    if (t[j].is_punct('>') && !(j > 0 && t[j - 1].is_punct('-')) && angles > 0) --angles;
  }
  return angles == 0;
}

// Where a field's type starts: after the `:` of a named field, or at the
// start of a tuple field (after its attributes). The parentheses of
// `pub(..)` and of attribute arguments hold no fields.
inline bool type_starts(syntax::Tokens t, std::size_t i) {
  const Token* group = enclosing(t, i);
  if (group == nullptr || i == 0) return false;
  if (group->is_open(Delimiter::Brace)) return single_colon(t, i - 1) && outside_angles(t, i);
  if (!group->is_open(Delimiter::Parenthesis) || t[i].is_punct('#') || t[i].is_ident("pub")) {
    return false;
  }
  const std::size_t at = index_of(t, group);
  if (at > 0 && t[at - 1].is_ident("pub")) return false;
  const Token* outer = enclosing(t, at);
  if (outer != nullptr && outer->is_open(Delimiter::Bracket)) return false;
  const Token& before = t[i - 1];
  return &before == group || before.is_punct(',') || before.is_close();
}

// The trees [i, end) a fragment of `kind` would cover when it started at
// `i`; end == i when none starts there. A Meta fragment covers the contents
// of the attribute brackets that open at `i`, so it ends at their Close.
inline std::size_t fragment_end(syntax::Tokens t, std::size_t i, Fragment kind) {
  if (i >= t.size() || t[i].is_close()) return i;
  const Token& x = t[i];
  switch (kind) {
    case Fragment::Lifetime:
      return i + 1 < t.size() && x.is_punct('\'') && t[i + 1].is_ident() ? i + 2 : i;
    case Fragment::Literal:
      return x.is_literal() ? i + 1 : i;
    case Fragment::Ident:
      return x.is_ident() ? i + 1 : i;
    case Fragment::Path: {
      std::size_t j = i;
      while (j + 2 < t.size() && t[j].is_ident() && t[j + 1].is_punct(':') &&
             t[j + 1].spacing == syntax::Spacing::Joint && t[j + 2].is_punct(':')) {
        j += 3;
      }
      return j < t.size() && t[j].is_ident() && j > i ? j + 1 : i;
    }
    case Fragment::Type:
      if (is_separator(x) || !type_starts(t, i)) return i;
      return until_separator(t, i);
    case Fragment::Expr: {
      // A discriminant, after the `=` of a variant.
      const Token* group = enclosing(t, i);
      if (i == 0 || !t[i - 1].is_punct('=') || group == nullptr ||
          !group->is_open(Delimiter::Brace) || is_separator(x) || !outside_angles(t, i)) {
        return i;
      }
      return until_separator(t, i);
    }
    case Fragment::Meta:
      if (i == 0 || !t[i - 1].is_punct('#') || !x.is_open(Delimiter::Bracket) || x.match < 2) {
        return i;
      }
      return i + x.match;
    case Fragment::Vis: {
      if (!x.is_ident("pub")) return i;
      // `pub (u8, u8)` in a tuple body is `pub` and a tuple type.
      const bool restricted = i + 2 < t.size() && t[i + 1].is_open(Delimiter::Parenthesis) &&
                              (t[i + 2].is_ident("crate") || t[i + 2].is_ident("self") ||
                               t[i + 2].is_ident("super") || t[i + 2].is_ident("in"));
      return restricted ? i + 1 + syntax::tree_size(t[i + 1]) : i + 1;
    }
    case Fragment::Count:
      break;
  }
  return i;
}

inline constexpr std::size_t kNone = SIZE_MAX;

// Wraps the first fragment of `kind` at or after `from`; answers the index of
// the group's Open, or kNone when the stream holds no such fragment.
inline std::size_t wrap_fragment(syntax::TokenStream& s, std::size_t from, Fragment kind) {
  const syntax::Tokens t = s.view();
  for (std::size_t i = from; i < t.size(); ++i) {
    const std::size_t end = fragment_end(t, i, kind);
    if (end == i) continue;
    const std::size_t begin = kind == Fragment::Meta ? i + 1 : i;
    s = wrap(t, begin, end);
    return begin;
  }
  return kNone;
}

// Every fragment of `kind` wrapped, left to right, the way an item written
// by a macro with such fragments reaches the derive.
inline void wrap_every(syntax::TokenStream& s, Fragment kind) {
  std::size_t from = 0;
  while (from < s.size()) {
    const std::size_t open = wrap_fragment(s, from, kind);
    if (open == kNone) return;
    from = open + s.tokens[open].match + 1;
  }
}

// An item as a macro writes it with fragments of every kind: lifetimes,
// literals (the messages), field types, discriminants, attribute contents
// and visibilities.
inline syntax::TokenStream macro_written(syntax::Tokens item) {
  syntax::TokenStream s(item);
  for (Fragment kind : {Fragment::Lifetime, Fragment::Literal, Fragment::Type, Fragment::Expr,
                        Fragment::Meta, Fragment::Vis}) {
    wrap_every(s, kind);
  }
  return s;
}

}  // namespace fuzz_bridge_tokens

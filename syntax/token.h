// The token model: the same shapes the compiler hands a procedural macro.
//
// A token stream is stored flat, the way a compiler front end keeps its token
// buffer: a group is an Open token, its contents, and a Close token. The Open
// token records the distance to its Close (and the Close the distance back), so
// a whole token tree can be skipped or copied without walking it. Distances are
// relative, so copying a range of tokens into another stream keeps them valid.
#pragma once

#include "base/always_inline.h"
#include "base/int_types.h"
#include "base/move.h"
#include "base/slice.h"
#include "base/str.h"
#include "base/vec.h"
#include "syntax/base_names.h"

namespace syntax {

// Where a token points, and where the names it spells are looked up. An
// input span is a handle into a span table owned by whoever produced the
// tokens: the bridge (spans the compiler gave us) or the lexer (line and
// column). The core never looks inside a span; it only copies it.
//
// Generated code that must point at a user's token but use the generator's
// own names (`self`, match bindings, the locals a message is formatted from)
// is located at that token with call-site hygiene: diagnostics still show
// the user's token, while the names resolve where the generated code stands,
// even when the user's token came from another macro's caller.
struct Span {
  enum class Kind : uint8_t {
    Input,      // an input token's own span, location and hygiene as given
    CallSite,   // the macro's call site
    LocatedAt,  // the location of input span `id`, with call-site hygiene
    MixedSite,  // the call site's location; local names resolve inside the macro only
  };
  // Indices fit in 30 bits, so that a span stays as small as the index
  // alone (tokens hold two); no table the compiler or the lexer hands us
  // comes near a billion spans.
  static constexpr uint32_t kIdBits = 30;
  static constexpr uint32_t kNoId = (uint32_t{1} << kIdBits) - 1;
  static constexpr uint32_t kMaxId = kNoId - 1;

  // The table index of an Input or LocatedAt span; kNoId otherwise.
  uint32_t id : kIdBits = kNoId;
  Kind kind : 2 = Kind::CallSite;

  // Written out rather than defaulted: a value-initialised span (a member
  // of a record built by `{}`) is then not cleared by memset first.
  BASE_ALWAYS_INLINE constexpr Span() {}  // NOLINT(modernize-use-equals-default)
  BASE_ALWAYS_INLINE constexpr explicit Span(uint32_t input_id) : id(input_id), kind(Kind::Input) {}

  // Copies of constants: unoptimised, building one here would clear it
  // with a call to memset and then set its two fields one by one.
  static constexpr Span call_site();
  static constexpr Span mixed_site();
  // `at`'s location with call-site hygiene. Without a location of its own
  // (call or mixed site) that is the call site itself.
  static constexpr Span located_at(Span at) {
    if (!at.has_id()) return call_site();
    Span s{at.id};
    s.kind = Kind::LocatedAt;
    return s;
  }

  [[nodiscard]] constexpr bool is_call_site() const { return kind == Kind::CallSite; }
  // True when `id` names an entry of the span table (Input and LocatedAt).
  [[nodiscard]] constexpr bool has_id() const {
    return kind == Kind::Input || kind == Kind::LocatedAt;
  }
  friend constexpr bool operator==(Span, Span) = default;
};

namespace token_detail {
inline constexpr Span kCallSite{};
inline constexpr Span kMixedSite = [] {
  Span s;
  s.kind = Span::Kind::MixedSite;
  return s;
}();
}  // namespace token_detail

constexpr Span Span::call_site() { return token_detail::kCallSite; }
constexpr Span Span::mixed_site() { return token_detail::kMixedSite; }

enum class TokenKind : uint8_t { Ident, Punct, Literal, Open, Close };
// Explicit values: the bridge hands these to the shim as they are (its
// table, src/wire.def, checks each against them).
enum class Delimiter : uint8_t { Parenthesis = 0, Brace = 1, Bracket = 2, None = 3 };
enum class Spacing : uint8_t { Alone = 0, Joint = 1 };

// A delimiter's characters; an invisible group has none (0).
inline char open_char(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis:
      return '(';
    case Delimiter::Bracket:
      return '[';
    case Delimiter::Brace:
      return '{';
    case Delimiter::None:
      break;
  }
  return 0;
}

inline char close_char(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis:
      return ')';
    case Delimiter::Bracket:
      return ']';
    case Delimiter::Brace:
      return '}';
    case Delimiter::None:
      break;
  }
  return 0;
}

// The characters that form operators, alone or joined to their neighbours.
// The apostrophe is a punctuation token too, but it is none of them: it only
// starts lifetimes and character literals, so `&'a` leaves `&` alone. A
// switch, because the lexer and the bridge ask for every character they pass
// and unoptimised a search is a call into the library.
BASE_ALWAYS_INLINE constexpr bool is_op_char(char c) {
  switch (c) {
    case '=':
    case '<':
    case '>':
    case '!':
    case '~':
    case '+':
    case '-':
    case '*':
    case '/':
    case '%':
    case '^':
    case '&':
    case '|':
    case '@':
    case '.':
    case ',':
    case ';':
    case ':':
    case '#':
    case '$':
    case '?':
      return true;
    default:
      return false;
  }
}

// Marks a token that was not copied unchanged from the macro's input.
inline constexpr uint32_t kNoOrigin = UINT32_MAX;

struct Token {
  TokenKind kind = TokenKind::Punct;
  Delimiter delimiter = Delimiter::None;  // Open and Close
  Spacing spacing = Spacing::Alone;       // Punct
  char punct = 0;                         // Punct: the character
  // Open: number of tokens from this Open to its Close (Close is at index + match).
  // Close: the same distance, back to its Open.
  uint32_t match = 0;
  // Ident: the identifier as written, with the `r#` prefix of a raw identifier.
  // Literal: the literal's source text, quotes, prefixes and suffix included.
  String text;
  // Open: the span of the whole group. Close: the span of the closing delimiter.
  // Everything else: the token's own span. (Both start as copies of the call
  // site: a default Span sets its bit-fields one by one, unoptimised.)
  Span span = token_detail::kCallSite;
  // Open: the span of the opening delimiter.
  Span span_open = token_detail::kCallSite;
  // Index of the input leaf (identifier, punctuation or literal, counted depth
  // first) this token is an unchanged copy of; kNoOrigin for generated tokens.
  uint32_t origin = kNoOrigin;
  // With a LocatedAt span, where location and hygiene differ: the table
  // index of the span whose hygiene the token resolves with, in place of
  // the call site's (Span::kNoId). Bridged for identifiers only. (It fills
  // what was padding: a token is no larger for it.)
  uint32_t hygiene = Span::kNoId;

  [[nodiscard]] BASE_ALWAYS_INLINE bool is_ident() const { return kind == TokenKind::Ident; }
  [[nodiscard]] bool is_ident(Str name) const {
    return kind == TokenKind::Ident && text.equals(name);
  }
  [[nodiscard]] BASE_ALWAYS_INLINE bool is_punct(char c) const {
    return kind == TokenKind::Punct && punct == c;
  }
  [[nodiscard]] BASE_ALWAYS_INLINE bool is_literal() const { return kind == TokenKind::Literal; }
  [[nodiscard]] BASE_ALWAYS_INLINE bool is_open() const { return kind == TokenKind::Open; }
  [[nodiscard]] bool is_open(Delimiter d) const {
    return kind == TokenKind::Open && delimiter == d;
  }
  [[nodiscard]] BASE_ALWAYS_INLINE bool is_close() const { return kind == TokenKind::Close; }
  // Ends the tokens' lifetimes (Vec<Token> uses it): a whole stream is
  // destroyed with one test per token, and a call only for long text.
  static void destroy_array(Token* first, size_t count) {
    String::destroy_each<&Token::text>(first, count);
  }
  // A default token, owning nothing: a new token made as a copy of its
  // bytes costs less, unoptimised, than the constructor, which clears the
  // token with a call to memset and then sets its fields one by one.
  static const Token& blank() {
    static constexpr Token token{};  // built at compile time: no guard
    return token;
  }

  [[nodiscard]] bool is_raw_ident() const {
    return kind == TokenKind::Ident && text.size() > 2 && text[0] == 'r' && text[1] == '#';
  }
};

// The text a token is written as: its own for identifiers and literals, one
// character for punctuation and visible delimiters (kept in `one`, which
// must outlive the result), nothing for an invisible group's delimiters.
BASE_ALWAYS_INLINE inline Str written_text(const Token& t, char& one) {
  switch (t.kind) {
    case TokenKind::Ident:
    case TokenKind::Literal:
      return t.text;
    case TokenKind::Punct:
      one = t.punct;
      break;
    case TokenKind::Open:
      one = open_char(t.delimiter);
      break;
    case TokenKind::Close:
      one = close_char(t.delimiter);
      break;
  }
  return one == 0 ? Str() : Str(&one, 1);
}

}  // namespace syntax

// Its members hold no pointer into the token itself.
template <>
inline constexpr bool base::kRelocatable<syntax::Token> = true;

namespace syntax {

// A view of consecutive tokens inside some stream; every syntax node keeps one.
using Tokens = Slice<Token>;

// Number of tokens the token tree starting at `t` occupies (1 for a leaf).
inline size_t tree_size(const Token& t) { return t.is_open() ? t.match + 1 : 1; }

// The Open token of the group whose Close is `close`.
inline const Token& open_of(const Token& close) { return *(&close - close.match); }
inline const Token& close_of(const Token& open) { return *(&open + open.match); }

// The contents of the group opened by `open`, delimiters excluded.
inline Tokens group_contents(const Token& open) { return Tokens(&open + 1, open.match - 1); }

class TokenStream {
 public:
  Vec<Token> tokens;

  TokenStream() = default;
  explicit TokenStream(Tokens t) { append(t); }

  [[nodiscard]] BASE_ALWAYS_INLINE bool empty() const { return tokens.empty(); }
  [[nodiscard]] BASE_ALWAYS_INLINE size_t size() const { return tokens.size(); }
  [[nodiscard]] Tokens view() const { return Tokens(tokens); }
  // NOLINTNEXTLINE(google-explicit-constructor): a stream is used wherever a view is.
  operator Tokens() const { return view(); }

  void push(Token t) { tokens.push_back(base::move(t)); }

  void push_ident(Str text, Span span) {
    Token* const p = fresh();
    if (p == nullptr) return;
    Token& t = *p;
    t.kind = TokenKind::Ident;
    t.text.append(text);
    t.span = span;
  }

  void push_punct(char c, Spacing spacing, Span span) {
    Token* const p = fresh();
    if (p == nullptr) return;
    Token& t = *p;
    t.kind = TokenKind::Punct;
    t.punct = c;
    t.spacing = spacing;
    t.span = span;
  }

  // A multi-character operator such as "::" or "->": every character but the
  // last is joint to the next.
  void push_op(Str op, Span span) {
    for (size_t i = 0; i < op.size(); ++i) {
      push_punct(op[i], i + 1 < op.size() ? Spacing::Joint : Spacing::Alone, span);
    }
  }

  // A lifetime `'name`: a joint apostrophe followed by the identifier.
  void push_lifetime(Str name, Span span) {
    push_punct('\'', Spacing::Joint, span);
    push_ident(name, span);
  }

  void push_literal(Str text, Span span) {
    Token* const p = fresh();
    if (p == nullptr) return;
    Token& t = *p;
    t.kind = TokenKind::Literal;
    t.text.append(text);
    t.span = span;
  }

  // Opens a group; returns the index to hand to close_group (out of
  // memory, one close_group ignores).
  size_t open_group(Delimiter d, Span span) {
    Token* const p = fresh();
    if (p == nullptr) return SIZE_MAX;
    Token& t = *p;
    t.kind = TokenKind::Open;
    t.delimiter = d;
    t.span = span;
    t.span_open = span;
    return tokens.size() - 1;
  }

  void close_group(size_t open_index, Span span) {
    if (open_index >= tokens.size()) return;  // out of memory
    const auto distance = static_cast<uint32_t>(tokens.size() - open_index);
    Token* const p = fresh();
    if (p == nullptr) return;
    Token& t = *p;
    t.kind = TokenKind::Close;
    t.delimiter = tokens[open_index].delimiter;
    t.span = span;
    t.match = distance;
    tokens[open_index].match = distance;
  }
  void close_group(size_t open_index) {
    if (open_index < tokens.size()) close_group(open_index, tokens[open_index].span);
  }

  // A default token at the end, built in place: generated tokens are set
  // field by field where they stand instead of being moved there.
  // The new token is a copy of Token::blank()'s bytes. Out of memory, nullptr.
  [[nodiscard]] Token* fresh() {
    Token* t = tokens.append_uninitialized(1);
    if (t == nullptr) return nullptr;
    BASE_MEMCPY(static_cast<void*>(t), static_cast<const void*>(&Token::blank()), sizeof(Token));
    return t;
  }

  // Copies tokens (whole trees) with their spans and origins: as one block of
  // bytes, then a fresh buffer for each text too long to sit in its token.
  // Most insertions are a single token (a name, a lifetime), whose text is
  // tested here rather than in a call.
  void append(Tokens t) {
    const size_t count = t.size();
    if (count == 0) return;
    Token* to = tokens.append_uninitialized(count);
    if (to == nullptr) return;
    BASE_MEMCPY(static_cast<void*>(to), t.data(), count * sizeof(Token));
    if (count == 1) {
      to->text.detach_copy();
    } else {
      String::detach_each<&Token::text>(to, count);
    }
  }
};

}  // namespace syntax

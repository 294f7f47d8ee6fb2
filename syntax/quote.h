// Templates: generated code written as the Rust it produces, with `$name`
// insertions, e.g.
//   static constexpr auto t =
//       SYNTAX_TEMPLATE("impl $impl_generics std::error::Error for $ty $ty_generics {}");
//   t.expand(out, Span::call_site(), {{"impl_generics", ig}, {"ty", name}, {"ty_generics", tg}});
// A template is lexed once, by the C++ compiler: SYNTAX_TEMPLATE builds it
// as a constant, stored already lexed, so no derive lexes it again and no
// guard or destructor stands around it (invocations on several threads only
// read it). Its own tokens take the span given to `expand`; inserted tokens
// keep theirs. `Template` lexes a source at run time, for tests and tools.
#pragma once

#include "base/always_inline.h"
#include "base/initializer_list.h"
#include "base/int_types.h"
#include "base/str.h"
#include "base/vec.h"
#include "syntax/base_names.h"
#include "syntax/token.h"

namespace syntax {

// Appends tokens to `out` where an insertion stands, for a long piece (an
// enum's match arms) that would otherwise be built in a stream of its own
// and then copied in. It may only append.
struct Writer {
  void (*write)(TokenStream& out, const void* context) = nullptr;
  const void* context = nullptr;

  // `f` (callable with a TokenStream&) must outlive the expansion.
  template <class F>
  static Writer of(const F& f) {
    return Writer{&call<F>, &f};
  }

 private:
  // A function template rather than a lambda: a lambda converted to a
  // function pointer is a second function that calls the first, which
  // unoptimised builds generate and pay for at every writer.
  template <class F>
  static void call(TokenStream& out, const void* f) {
    (*static_cast<const F*>(f))(out);
  }
};

// What an insertion puts in: tokens, or a writer.
struct Piece {
  Tokens tokens;
  Writer writer;

  // Each member set here, as aggregates or through inline constructors:
  // unoptimised, a member left to its default would cost a call to its
  // constructor for every insertion.
  // NOLINTBEGIN(google-explicit-constructor): each is a piece as it stands.
  Piece(Tokens t) : tokens(t), writer{nullptr, nullptr} {}
  Piece(const TokenStream& t)
      : tokens(t.tokens.data(), t.tokens.size()), writer{nullptr, nullptr} {}
  Piece(const Token& t) : tokens(&t, 1), writer{nullptr, nullptr} {}
  Piece(Writer w) : tokens(nullptr, size_t{0}), writer(w) {}
  // NOLINTEND(google-explicit-constructor)
};

struct Insertion {
  Str name;
  Piece piece;

  Insertion(Str n, Piece p) : name(n), piece(p) {}
  // A name written as a literal (every caller's): its length is known
  // here, where unoptimised code would call strlen for it, and the record
  // is built in place.
  template <size_t N>
  // NOLINTNEXTLINE(google-explicit-constructor, cppcoreguidelines-avoid-c-arrays)
  Insertion(const char (&n)[N], Piece p) : name(n, N - 1), piece(p) {}
};

// A run of a template's own tokens (tokens[first, first + count)), then
// the insertion `name` unless it is empty.
struct TemplateRun {
  uint32_t first = 0;
  uint32_t count = 0;
  // How many of the template's fixups fall among this run's tokens.
  uint32_t fixups = 0;
  Str name;
};

// A lexed template, as expand_template reads it.
struct TemplateView {
  // The template without its `$name`s, ready to copy but for the span;
  // they borrow their text from the template.
  const Token* tokens;
  const TemplateRun* runs;
  size_t run_count;
  // The Open and Close tokens (indices into tokens, ascending) of the groups
  // that hold an insertion, whose distances change with what is inserted.
  const uint32_t* fixups;
};

// How deep groups that hold an insertion may nest: expansions track the
// open ones in a fixed array, and no template written by hand comes near.
inline constexpr size_t kMaxFixupDepth = 32;

// Appends the template to `out`. Every `$name` must have an insertion; an
// insertion with an empty view contributes nothing. Writers run in the
// order their names stand in the template.
void expand_template(const TemplateView& t, TokenStream& out, Span span,
                     std::initializer_list<Insertion> insertions);
// What `expand` at the call site appends for a template without
// insertions, as a view of the template's own tokens: a fixed piece
// handed on this way is copied once, into the output, and never built in
// a stream of its own.
[[nodiscard]] Tokens template_call_site_tokens(const TemplateView& t);

class Template {
 public:
  // `source` must lex; a template that does not is a programming error: an
  // internal error, and a template that expands to nothing.
  explicit Template(Str source);
  // Its tokens borrow their text from the template, which therefore stays put.
  Template(const Template&) = delete;
  Template& operator=(const Template&) = delete;

  void expand(TokenStream& out, Span span, std::initializer_list<Insertion> insertions) const {
    expand_template(view(), out, span, insertions);
  }
  [[nodiscard]] Tokens call_site_tokens() const { return template_call_site_tokens(view()); }

 private:
  [[nodiscard]] TemplateView view() const {
    return TemplateView{tokens_.data(), runs_.data(), runs_.size(), fixups_.data()};
  }
  // After an internal error: a template that expands to nothing.
  void abandon();

  // Every token's text, each followed by a NUL: the tokens borrow it, so
  // copying them into a stream copies bytes and allocates nothing.
  String text_;
  Vec<Token> tokens_;
  Vec<TemplateRun> runs_;
  Vec<uint32_t> fixups_;
};

namespace quote_detail {

// What a template's source holds: the sizes of its arrays.
struct Shape {
  uint32_t tokens = 0;
  uint32_t runs = 0;
  uint32_t fixups = 0;
  uint32_t text = 0;  // its tokens' and names' text, each with a NUL
};

// Called only where a template's source breaks the rules below: not a
// constant expression, so the template does not compile.
void template_source_error();

constexpr bool ascii_ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
constexpr bool ascii_ident_char(char c) { return ascii_ident_start(c) || (c >= '0' && c <= '9'); }

// The most tokens and the deepest nesting a template may have, for the
// compiler's scratch arrays (which it clears for every template: kept
// small, as it pays for each element); the longest written by hand holds
// half as many tokens.
inline constexpr size_t kMaxTokens = 128;
inline constexpr size_t kMaxDepth = 32;

// Lexes a template's source as the lexer would (identifiers, lifetimes,
// punctuation, groups: all the Rust templates are written in) and, unless
// `out` is null, fills the arrays of a compiled template: the same tokens,
// runs and fixups Template builds at run time. Returns the shape.
template <class Out>
constexpr Shape compile(const char* src, Out* out) {
  Shape shape;
  uint32_t open[kMaxDepth] = {};  // indices of the groups still open
  uint32_t depth = 0;
  uint8_t holds[kMaxTokens] = {};  // whether a group token holds an insertion
  TemplateRun run;
  // Text kept with a NUL after it, as the tokens and names borrow it.
  const auto keep = [&](const char* text, uint32_t size) -> Str {
    const uint32_t at = shape.text;
    shape.text += size + 1;
    if (out == nullptr) return Str();
    for (uint32_t k = 0; k < size; ++k) out->text[at + k] = text[k];
    out->text[at + size] = 0;
    return Str(out->text + at, size);
  };
  const auto token = [&]() -> Token* {
    if (shape.tokens >= kMaxTokens) template_source_error();
    ++run.count;
    return out == nullptr ? nullptr : &out->tokens[shape.tokens++];
  };
  size_t i = 0;
  while (src[i] != 0) {
    const char c = src[i];
    if (c == ' ' || c == '\n' || c == '\t') {
      ++i;
      continue;
    }
    if (c == '$' && ascii_ident_start(src[i + 1])) {
      size_t end = i + 1;
      while (ascii_ident_char(src[end])) ++end;
      run.name = keep(src + i + 1, static_cast<uint32_t>(end - i - 1));
      if (out != nullptr) out->runs[shape.runs] = run;
      ++shape.runs;
      run = TemplateRun{};
      run.first = shape.tokens;
      for (uint32_t k = 0; k < depth; ++k) holds[open[k]] = 1;
      i = end;
      continue;
    }
    const uint32_t index = shape.tokens;
    if (c == '(' || c == '[' || c == '{') {
      if (depth == kMaxDepth) template_source_error();
      Token* const t = token();
      if (out == nullptr) ++shape.tokens;
      if (t != nullptr) {
        t->kind = TokenKind::Open;
        t->delimiter = c == '('   ? Delimiter::Parenthesis
                       : c == '[' ? Delimiter::Bracket
                                  : Delimiter::Brace;
      }
      open[depth++] = index;
      ++i;
      continue;
    }
    if (c == ')' || c == ']' || c == '}') {
      if (depth == 0) template_source_error();
      const uint32_t opener = open[--depth];
      Token* const t = token();
      if (out == nullptr) ++shape.tokens;
      if (holds[opener] != 0) holds[index] = 1;
      if (t != nullptr) {
        t->kind = TokenKind::Close;
        t->delimiter = out->tokens[opener].delimiter;
        const char expected = t->delimiter == Delimiter::Parenthesis ? ')'
                              : t->delimiter == Delimiter::Bracket   ? ']'
                                                                     : '}';
        if (expected != c) template_source_error();
        t->match = index - opener;
        out->tokens[opener].match = index - opener;
      }
      ++i;
      continue;
    }
    if (c == '\'' && ascii_ident_start(src[i + 1])) {
      // A lifetime: a joint apostrophe, then the name.
      Token* const t = token();
      if (out == nullptr) ++shape.tokens;
      if (t != nullptr) {
        t->kind = TokenKind::Punct;
        t->punct = '\'';
        t->spacing = Spacing::Joint;
      }
      ++i;
      continue;
    }
    if (is_op_char(c)) {
      Token* const t = token();
      if (out == nullptr) ++shape.tokens;
      if (t != nullptr) {
        t->kind = TokenKind::Punct;
        t->punct = c;
        t->spacing = is_op_char(src[i + 1]) ? Spacing::Joint : Spacing::Alone;
      }
      ++i;
      continue;
    }
    if (ascii_ident_start(c)) {
      size_t end = i;
      while (ascii_ident_char(src[end])) ++end;
      const Str text = keep(src + i, static_cast<uint32_t>(end - i));
      Token* const t = token();
      if (out == nullptr) ++shape.tokens;
      if (t != nullptr) {
        t->kind = TokenKind::Ident;
        t->text.borrow_in_place(text.data(), text.size());
      }
      i = end;
      continue;
    }
    template_source_error();
  }
  if (depth != 0) template_source_error();
  if (out != nullptr) out->runs[shape.runs] = run;
  ++shape.runs;
  // The fixups, and each run's share of them.
  uint32_t nesting = 0;
  uint32_t fixup_count = 0;
  for (uint32_t k = 0; k < shape.tokens; ++k) {
    if (holds[k] == 0) continue;
    if (out != nullptr) {
      out->fixups[fixup_count] = k;
      if (out->tokens[k].kind != TokenKind::Open) {
        --nesting;
      } else if (++nesting > kMaxFixupDepth) {
        template_source_error();
      }
    }
    ++fixup_count;
  }
  shape.fixups = fixup_count;
  if (out != nullptr) {
    uint32_t next = 0;
    for (uint32_t r = 0; r < shape.runs; ++r) {
      TemplateRun& each = out->runs[r];
      const uint32_t first = next;
      while (next < fixup_count && out->fixups[next] < each.first + each.count) ++next;
      each.fixups = next - first;
    }
  }
  return shape;
}

struct NoOutput {
  Token* tokens;
  TemplateRun* runs;
  uint32_t* fixups;
  char* text;
};

consteval Shape shape_of(const char* source) {
  return compile<NoOutput>(source, static_cast<NoOutput*>(nullptr));
}

}  // namespace quote_detail

// A template compiled with the C++ code: SYNTAX_TEMPLATE("...").
template <quote_detail::Shape S>
class FixedTemplate {
 public:
  // constexpr, not consteval: the tokens point at the template's own text,
  // so it must be built where it stays (in the constant it initialises).
  constexpr explicit FixedTemplate(const char* source) {
    static_cast<void>(quote_detail::compile(source, this));
  }

  BASE_ALWAYS_INLINE void expand(TokenStream& out, Span span,
                                 std::initializer_list<Insertion> insertions) const {
    expand_template(TemplateView{tokens, runs, S.runs, fixups}, out, span, insertions);
  }
  [[nodiscard]] Tokens call_site_tokens() const {
    return template_call_site_tokens(TemplateView{tokens, runs, S.runs, fixups});
  }

  // Filled by quote_detail::compile; public for it, read only through the above.
  Token tokens[S.tokens == 0 ? 1 : S.tokens];
  TemplateRun runs[S.runs];
  uint32_t fixups[S.fixups == 0 ? 1 : S.fixups] = {};
  char text[S.text == 0 ? 1 : S.text] = {};
};

#define SYNTAX_TEMPLATE(source) \
  ::syntax::FixedTemplate<::syntax::quote_detail::shape_of(source)>(source)

}  // namespace syntax

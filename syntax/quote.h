// Templates: generated code written as the Rust it produces, with `$name`
// insertions, e.g.
//   static constinit SharedTemplate t(
//       "impl $impl_generics std::error::Error for $ty $ty_generics {}");
//   t.expand(out, Span::call_site(), {{"impl_generics", ig}, {"ty", name}, {"ty_generics", tg}});
// A SharedTemplate is lexed once per process, on first use, and then only
// read (invocations on several threads share it). Its own tokens take the
// span given to `expand`; inserted tokens keep theirs. `Template` is the
// lexed form, which tests and tools also build directly.
#pragma once

#include "base/always_inline.h"
#include "base/atomic_pointer.h"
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
  // Whether the source lexed whole: false after an internal error or
  // running out of memory, when the template expands to nothing.
  [[nodiscard]] bool complete() const { return !runs_.empty(); }
  [[nodiscard]] TemplateView view() const {
    return TemplateView{tokens_.data(), runs_.data(), runs_.size(), fixups_.data()};
  }

 private:
  // After an internal error: a template that expands to nothing.
  void abandon();

  // Every token's text, each followed by a NUL: the tokens borrow it, so
  // copying them into a stream copies bytes and allocates nothing.
  String text_;
  Vec<Token> tokens_;
  Vec<TemplateRun> runs_;
  Vec<uint32_t> fixups_;
};

// A template in the core's own code, written where it is used:
//   static constinit SharedTemplate t("impl $impl_generics ...");
// It is lexed on its first use, by whichever invocation gets there first,
// and shared from then on by every invocation on every thread. Constant-
// initialised (a source and a null pointer) and trivially destroyed, it
// needs no guard and registers nothing to run at exit; the lexed template
// lives as long as the process. (Lexed by the C++ compiler instead, as
// constants, the templates made up a third of the core's compile.)
class SharedTemplate {
 public:
  constexpr explicit SharedTemplate(const char* source) : source_(source) {}
  SharedTemplate(const SharedTemplate&) = delete;
  SharedTemplate& operator=(const SharedTemplate&) = delete;

  BASE_ALWAYS_INLINE void expand(TokenStream& out, Span span,
                                 std::initializer_list<Insertion> insertions) const {
    expand_template(view(), out, span, insertions);
  }
  [[nodiscard]] Tokens call_site_tokens() const { return template_call_site_tokens(view()); }

 private:
  struct Lexed;

  [[nodiscard]] BASE_ALWAYS_INLINE TemplateView view() const {
    const TemplateView* const lexed = base::load_acquire(view_);
    return lexed != nullptr ? *lexed : lex_first();
  }
  [[nodiscard]] TemplateView lex_first() const;

  const char* source_;
  // The lexed template's view, once published; written once, through
  // publish_once, by the first use that lexes the source whole.
  mutable const TemplateView* view_ = nullptr;
};

}  // namespace syntax

// Templates: generated code written as the Rust it produces, with `$name`
// insertions, e.g.
//   static const Template t("impl $impl_generics std::error::Error for $ty $ty_generics {}");
//   t.expand(out, Span::call_site(), {{"impl_generics", ig}, {"ty", name}, {"ty_generics", tg}});
// A template is lexed once (keep it in a function-local `static const`) and
// reused. Its own tokens take the span given to `expand`; inserted tokens keep
// theirs.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "base/str.h"
#include "base/vec.h"
#include "syntax/token.h"

namespace syntax {

struct Insertion {
  Str name;
  Tokens tokens;

  Insertion(Str n, Tokens t) : name(n), tokens(t) {}
  Insertion(Str n, const TokenStream& t) : name(n), tokens(t.view()) {}
  Insertion(Str n, const Token& t) : name(n), tokens(&t, 1) {}
};

class Template {
 public:
  // `source` must lex; a template that does not is a programming error and
  // aborts through internal_error.
  explicit Template(Str source);
  // Its tokens borrow their text from the template, which therefore stays put.
  Template(const Template&) = delete;
  Template& operator=(const Template&) = delete;

  // Appends the template to `out`. Every `$name` must have an insertion; an
  // insertion with an empty view contributes nothing.
  void expand(TokenStream& out, Span span, std::initializer_list<Insertion> insertions) const;

 private:
  // A run of the template's own tokens (tokens_[first, first + count)), then
  // the insertion `name` unless it is empty.
  struct Run {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    Str name;
  };

  // Every token's text, each followed by a NUL: the tokens borrow it, so
  // copying them into a stream copies bytes and allocates nothing.
  String text_;
  // The template without its `$name`s, ready to copy but for the span.
  Vec<Token> tokens_;
  Vec<Run> runs_;
  // The Open and Close tokens (indices into tokens_, ascending) of the groups
  // that hold an insertion, whose distances change with what is inserted.
  Vec<std::uint32_t> fixups_;
};

}  // namespace syntax

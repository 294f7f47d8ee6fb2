// Templates: generated code written as the Rust it produces, with `$name`
// insertions, e.g.
//   static const Template t("impl $impl_generics std::error::Error for $ty $ty_generics {}");
//   t.expand(out, Span::call_site(), {{"impl_generics", ig}, {"ty", name}, {"ty_generics", tg}});
// A template is lexed once (keep it in a function-local `static const`) and
// reused. Its own tokens take the span given to `expand`; inserted tokens keep
// theirs.
#pragma once

#include <initializer_list>

#include "syntax/str.h"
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

  // Appends the template to `out`. Every `$name` must have an insertion; an
  // insertion with an empty view contributes nothing.
  void expand(TokenStream& out, Span span, std::initializer_list<Insertion> insertions) const;

 private:
  TokenStream tokens_;
};

}  // namespace syntax

#include "test_support/shorthand_pieces.h"

#include "base/sorted.h"

namespace mishapkit {

Vec<syntax::String> explicit_named_args(Tokens tokens) {
  using fmt_detail::next_named_arg;
  Vec<syntax::String> names;
  for (std::size_t i = next_named_arg(tokens, 0); i != fmt_detail::kNone;
       i = next_named_arg(tokens, i + 2)) {
    names.push_back(tokens[i].text);
  }
  syntax::sort_unique(names);
  return names;
}

syntax::String take_int(syntax::Str& text) { return syntax::String(fmt_detail::take_digits(text)); }

syntax::String take_ident(syntax::Str& text) { return syntax::String(fmt_detail::take_name(text)); }

}  // namespace mishapkit

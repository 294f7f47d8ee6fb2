/*
 * Wraps the `fmt_detail` scanners so that their results are strings of their own.
 */
#include "test_support/shorthand_pieces.h"

#include "base/sorted.h"

namespace mishapkit {

Vec<base::String> explicit_named_args(Tokens tokens) {
  using fmt_detail::next_named_arg;
  Vec<base::String> names;
  // Resuming at `i + 2` steps over the name and its `=`.
  for (std::size_t i = next_named_arg(tokens, 0); i != fmt_detail::kNone;
       i = next_named_arg(tokens, i + 2)) {
    names.push_back(tokens[i].text);
  }
  base::sort_unique(names);
  return names;
}

base::String take_int(base::Str& text) { return base::String(fmt_detail::take_digits(text)); }

base::String take_ident(base::Str& text) { return base::String(fmt_detail::take_name(text)); }

}  // namespace mishapkit

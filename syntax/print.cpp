#include "syntax/print.h"

#include "base/int_types.h"
#include "base/move.h"
#include "base/str.h"

namespace syntax {

String to_string(Tokens tokens) {
  String out;
  out.reserve(tokens.size() * 4);
  bool glue = false;  // the last token written was an apostrophe
  for (const Token& t : tokens) {
    char c = 0;
    const Str piece = written_text(t, c);
    if (piece.empty()) continue;  // the delimiters of an invisible group
    if (!out.empty() && !(glue && t.is_ident())) out += ' ';
    out += piece;
    glue = t.is_punct('\'');
  }
  return out;
}

}  // namespace syntax

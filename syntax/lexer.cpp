#include "syntax/lexer.h"

#include "base/int_types.h"
#include "base/move.h"
#include "base/opt.h"
#include "base/str.h"
#include "syntax/ident_chars.h"
#include "syntax/literal.h"

namespace syntax::lexer_detail {

inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

inline bool is_hex_digit(unsigned char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;  // a stray continuation byte stands for itself
}

// Offset of the first byte that does not belong to a well-formed UTF-8
// sequence (overlong forms, surrogates and values past U+10FFFF included),
// or npos. The compiler only ever hands over valid text; anything else would
// lex into tokens whose printed form reads back differently.
inline size_t invalid_utf8_at(Str s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return i;
    }
    if (i + n > s.size()) return i;
    for (size_t k = 1; k < n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if (k == 1 ? (d < lo || d > hi) : (d & 0xC0) != 0x80) return i;
    }
    i += n;
  }
  return Str::npos;
}

struct OpenGroup {
  size_t index;   // of the Open token in the output
  SpanInfo open;  // where its opening delimiter is
};

class Lexer {
 public:
  Lexer(Str source, SpanTable* table) : src_(source), table_(table) {}

  Result<TokenStream> run() {
    if (const size_t bad = invalid_utf8_at(src_); bad != Str::npos) {
      return error_at(span(bad, bad + 1), "source is not valid UTF-8");
    }
    out_.tokens.reserve(src_.size() / 3 + 8);
    skip_bom_and_shebang();
    while (true) {
      if (!skip_trivia()) return base::move(*error_);
      if (pos_ >= src_.size()) break;
      if (!lex_token()) return base::move(*error_);
    }
    if (!stack_.empty()) {
      const OpenGroup& g = stack_.back();
      return error_at(
          out_.tokens[g.index].span_open,
          String("unclosed delimiter `") + open_char(out_.tokens[g.index].delimiter) + "`");
    }
    return base::move(out_);
  }

 private:
  Str src_;
  SpanTable* table_;
  size_t pos_ = 0;
  TokenStream out_;
  Vec<OpenGroup> stack_;
  Opt<Diagnostic> error_;

  // Line and column are found by walking forward from the last position asked
  // for; spans are asked for in source order, so the whole file is walked once.
  size_t loc_offset_ = 0;
  uint32_t loc_line_ = 1;
  uint32_t loc_column_ = 1;

  [[nodiscard]] unsigned char at(size_t i) const {
    return i < src_.size() ? static_cast<unsigned char>(src_[i]) : 0;
  }

  void locate(size_t offset, uint32_t& line, uint32_t& column) {
    if (offset < loc_offset_) {
      loc_offset_ = 0;
      loc_line_ = 1;
      loc_column_ = 1;
    }
    for (; loc_offset_ < offset; ++loc_offset_) {
      const auto c = static_cast<unsigned char>(src_[loc_offset_]);
      if (c == '\n') {
        ++loc_line_;
        loc_column_ = 1;
      } else if ((c & 0xC0) != 0x80) {
        ++loc_column_;
      }
    }
    line = loc_line_;
    column = loc_column_;
  }

  SpanInfo info(size_t begin, size_t end) {
    SpanInfo s;
    s.begin = static_cast<uint32_t>(begin);
    s.end = static_cast<uint32_t>(end);
    locate(begin, s.line, s.column);
    locate(end, s.end_line, s.end_column);
    return s;
  }

  Span span(size_t begin, size_t end) {
    if (table_ == nullptr) return Span::call_site();
    return table_->add(info(begin, end));
  }

  bool fail(size_t begin, size_t end, String message) {
    error_ = error_at(span(begin, end), base::move(message));
    return false;
  }

  // Whitespace as the language defines it, including the few non-ASCII
  // characters it counts; returns its length in bytes, 0 for none.
  [[nodiscard]] size_t whitespace_at(size_t i) const {
    const unsigned char c = at(i);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') return 1;
    if (c == 0xC2 && at(i + 1) == 0x85) return 2;  // U+0085
    if (c == 0xE2 && at(i + 1) == 0x80) {
      const unsigned char d = at(i + 2);
      if (d == 0x8E || d == 0x8F || d == 0xA8 || d == 0xA9) return 3;  // U+200E/F, U+2028/9
    }
    return 0;
  }

  void skip_bom_and_shebang() {
    if (src_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    if (src_.substr(pos_, 2) != "#!") return;
    // `#![attr]` (whitespace allowed before the `[`) is an inner attribute.
    size_t i = pos_ + 2;
    while (size_t w = whitespace_at(i)) i += w;
    if (at(i) == '[') return;
    while (pos_ < src_.size() && src_[pos_] != '\n') ++pos_;
  }

  // Skips whitespace and comments; doc comments become attribute tokens.
  bool skip_trivia() {
    while (pos_ < src_.size()) {
      if (size_t w = whitespace_at(pos_)) {
        pos_ += w;
        continue;
      }
      if (at(pos_) != '/') return true;
      if (at(pos_ + 1) == '/') {
        if (!line_comment()) return false;
        continue;
      }
      if (at(pos_ + 1) == '*') {
        if (!block_comment()) return false;
        continue;
      }
      return true;
    }
    return true;
  }

  bool line_comment() {
    const size_t begin = pos_;
    size_t end = begin;
    while (end < src_.size() && src_[end] != '\n') ++end;
    size_t text_end = end;
    if (text_end > begin && src_[text_end - 1] == '\r') --text_end;
    pos_ = end;
    const bool outer = at(begin + 2) == '/' && at(begin + 3) != '/';
    const bool inner = at(begin + 2) == '!';
    if (outer || inner) {
      const size_t text_begin = begin + 3 > text_end ? text_end : begin + 3;
      return doc(inner, src_.substr(text_begin, text_end - text_begin), begin, text_end);
    }
    return true;
  }

  bool block_comment() {
    const size_t begin = pos_;
    size_t i = begin + 2;
    size_t depth = 1;
    while (i < src_.size()) {
      if (src_[i] == '/' && at(i + 1) == '*') {
        ++depth;
        i += 2;
      } else if (src_[i] == '*' && at(i + 1) == '/') {
        i += 2;
        if (--depth == 0) break;
      } else {
        ++i;
      }
    }
    if (depth != 0) return fail(begin, begin + 2, "unterminated block comment");
    pos_ = i;
    // `/**/` and `/***...` are plain comments.
    const bool outer = at(begin + 2) == '*' && at(begin + 3) != '*' && i - begin > 4;
    const bool inner = at(begin + 2) == '!';
    if (!outer && !inner) return true;
    const Str body = src_.substr(begin + 3, i - 2 - (begin + 3));
    if (body.find('\r') == Str::npos) {
      return doc(inner, body, begin, i);
    }
    // The compiler reads CRLF line ends as LF, so the doc text holds no CR.
    String text;
    text.reserve(body.size());
    for (size_t k = 0; k < body.size(); ++k) {
      if (body[k] == '\r' && k + 1 < body.size() && body[k + 1] == '\n') continue;
      text += body[k];
    }
    return doc(inner, text, begin, i);
  }

  // A doc comment is the attribute `#[doc = "text"]` (`#![...]` when inner),
  // every token spanned over the whole comment.
  bool doc(bool inner, Str text, size_t begin, size_t end) {
    const Span s = span(begin, end);
    out_.push_punct('#', Spacing::Alone, s);
    if (inner) out_.push_punct('!', Spacing::Alone, s);
    const size_t open = out_.open_group(Delimiter::Bracket, s);
    if (open == SIZE_MAX) return out_of_memory();
    out_.push_ident("doc", s);
    out_.push_punct('=', Spacing::Alone, s);
    out_.push_literal(make_string_literal(text), s);
    return closed(open, s);
  }

  bool lex_token() {
    const unsigned char c = at(pos_);
    switch (c) {
      case '(':
        return open(Delimiter::Parenthesis);
      case '[':
        return open(Delimiter::Bracket);
      case '{':
        return open(Delimiter::Brace);
      case ')':
        return close(Delimiter::Parenthesis, ')');
      case ']':
        return close(Delimiter::Bracket, ']');
      case '}':
        return close(Delimiter::Brace, '}');
      case '"':
        return quoted_string(0);
      case '\'':
        return apostrophe();
      default:
        break;
    }
    if (is_digit(c)) return number();
    if (is_op_char(c)) {
      punct();
      return true;
    }
    if (ident_start_at(pos_) != 0) return ident_or_prefixed_literal();
    // The source is valid UTF-8, so this is one whole character.
    const CodePoint ch = decode_utf8(src_.substr(pos_));
    String message = "unknown start of token: ";
    if (ch.value >= 0x20 && ch.value < 0x7F) {
      message += static_cast<char>(ch.value);
    } else {
      static const char kHex[] = "0123456789abcdef";
      message += "\\u{";
      int shift = 20;
      while (shift > 0 && (ch.value >> shift) == 0) shift -= 4;
      for (; shift >= 0; shift -= 4) message += kHex[(ch.value >> shift) & 0xF];
      message += '}';
    }
    return fail(pos_, pos_ + (ch.length == 0 ? 1 : ch.length), base::move(message));
  }

  void punct() {
    const auto c = static_cast<char>(at(pos_));
    const unsigned char next = at(pos_ + 1);
    // A comment between two operator characters separates them.
    const bool comment_next = next == '/' && (at(pos_ + 2) == '/' || at(pos_ + 2) == '*');
    const Spacing spacing = is_op_char(next) && !comment_next ? Spacing::Joint : Spacing::Alone;
    out_.push_punct(c, spacing, span(pos_, pos_ + 1));
    ++pos_;
  }

  // Out of memory, lexing ends: a group whose Open, Close or place on the
  // stack found no room would leave the stream's groups unmatched.
  bool out_of_memory() {
    error_ = syntax::out_of_memory();
    return false;
  }

  // Closes the group opened at `open_index`; false, out of memory, when
  // the Close finds no room.
  bool closed(size_t open_index, Span close_span) {
    const size_t before = out_.tokens.size();
    out_.close_group(open_index, close_span);
    return out_.tokens.size() != before || out_of_memory();
  }

  bool open(Delimiter d) {
    OpenGroup g{out_.tokens.size(), {}};
    if (table_ != nullptr) g.open = info(pos_, pos_ + 1);
    const Span s = table_ != nullptr ? table_->add(g.open) : Span::call_site();
    if (out_.open_group(d, s) != g.index) return out_of_memory();
    const size_t depth = stack_.size();
    stack_.push_back(g);
    if (stack_.size() == depth) return out_of_memory();
    ++pos_;
    return true;
  }

  bool close(Delimiter d, char c) {
    if (stack_.empty()) {
      return fail(pos_, pos_ + 1, String("unexpected closing delimiter `") + c + "`");
    }
    const OpenGroup g = stack_.back();
    if (out_.tokens[g.index].delimiter != d) {
      return fail(pos_, pos_ + 1,
                  String("mismatched closing delimiter `") + c + "` for `" +
                      open_char(out_.tokens[g.index].delimiter) + "`");
    }
    stack_.pop_back();
    Span close_span = Span::call_site();
    if (table_ != nullptr) {
      const SpanInfo ci = info(pos_, pos_ + 1);
      close_span = table_->add(ci);
      SpanInfo whole = g.open;
      whole.end = ci.end;
      whole.end_line = ci.end_line;
      whole.end_column = ci.end_column;
      out_.tokens[g.index].span = table_->add(whole);
    }
    if (!closed(g.index, close_span)) return false;
    ++pos_;
    return true;
  }

  // The length of the character at `i` when an identifier may start with
  // it, else 0. Names are read as the compiler reads them (XID), so a
  // character it would refuse in a name is refused here too.
  [[nodiscard]] size_t ident_start_at(size_t i) const {
    if (i >= src_.size()) return 0;
    const CodePoint c = decode_utf8(src_.data() + i, src_.size() - i);
    return c.length != 0 && is_ident_start(c.value) ? c.length : 0;
  }

  [[nodiscard]] size_t skip_ident_chars(size_t i) const {
    if (i >= src_.size()) return i;
    return i + ident_continue_length(Str(src_.data() + i, src_.size() - i));
  }

  // A literal's suffix (`1u8`, `"a"x`) belongs to the literal token.
  [[nodiscard]] size_t skip_suffix(size_t i) const {
    return ident_start_at(i) != 0 ? skip_ident_chars(i) : i;
  }

  void literal(size_t begin, size_t end) {
    out_.push_literal(src_.substr(begin, end - begin), span(begin, end));
    pos_ = end;
  }

  bool ident_or_prefixed_literal() {
    const unsigned char c = at(pos_);
    const unsigned char n1 = at(pos_ + 1);
    const unsigned char n2 = at(pos_ + 2);
    if (c == 'r' && (n1 == '"' || n1 == '#')) {
      if (raw_string_starts(pos_ + 1)) return raw_string(1);
      if (n1 == '#' && ident_start_at(pos_ + 2) != 0) {
        const size_t end = skip_ident_chars(pos_ + 2);
        out_.push_ident(src_.substr(pos_, end - pos_), span(pos_, end));
        pos_ = end;
        return true;
      }
    }
    if (c == 'b' || c == 'c') {
      if (n1 == '"') return quoted_string(1);
      if (c == 'b' && n1 == '\'') return char_literal(1);
      if (n1 == 'r' && (n2 == '"' || n2 == '#') && raw_string_starts(pos_ + 2)) {
        return raw_string(2);
      }
    }
    const size_t end = skip_ident_chars(pos_);
    out_.push_ident(src_.substr(pos_, end - pos_), span(pos_, end));
    pos_ = end;
    return true;
  }

  // Whether `#`* `"` starts at `i`.
  [[nodiscard]] bool raw_string_starts(size_t i) const {
    while (at(i) == '#') ++i;
    return at(i) == '"';
  }

  bool quoted_string(size_t prefix) {
    const size_t begin = pos_;
    size_t i = begin + prefix + 1;
    while (true) {
      if (i >= src_.size()) return fail(begin, begin + prefix + 1, "unterminated string literal");
      const char c = src_[i];
      if (c == '\\') {
        i += 2;
      } else if (c == '"') {
        ++i;
        break;
      } else {
        ++i;
      }
    }
    literal(begin, skip_suffix(i));
    return true;
  }

  bool raw_string(size_t prefix) {
    const size_t begin = pos_;
    size_t i = begin + prefix;
    size_t hashes = 0;
    while (at(i) == '#') {
      ++hashes;
      ++i;
    }
    const size_t open_end = i + 1;  // past the opening quote
    i = open_end;
    while (true) {
      const size_t quote = src_.find('"', i);
      if (quote == Str::npos) {
        return fail(begin, open_end, "unterminated raw string literal");
      }
      size_t k = 0;
      while (k < hashes && at(quote + 1 + k) == '#') ++k;
      if (k == hashes) {
        i = quote + 1 + hashes;
        break;
      }
      i = quote + 1;
    }
    literal(begin, skip_suffix(i));
    return true;
  }

  // `'` starts a character literal or a lifetime.
  bool apostrophe() {
    const size_t j = pos_ + 1;
    const unsigned char c = at(j);
    if (c != '\\' && c != 0 && c != '\n') {
      const size_t after = j + utf8_length(c);
      if (at(after) != '\'' && ident_start_at(j) != 0) {
        // A lifetime: a joint apostrophe, then the name (raw names included).
        const bool raw = c == 'r' && at(j + 1) == '#' && ident_start_at(j + 2) != 0;
        const size_t name_end = skip_ident_chars(raw ? j + 2 : j);
        out_.push_punct('\'', Spacing::Joint, span(pos_, j));
        out_.push_ident(src_.substr(j, name_end - j), span(j, name_end));
        pos_ = name_end;
        return true;
      }
    }
    return char_literal(0);
  }

  bool char_literal(size_t prefix) {
    const size_t begin = pos_;
    size_t i = begin + prefix + 1;
    // A single character needs no scan; its closing quote may itself be `'`.
    if (at(i) != '\\' && i < src_.size() && at(i) != '\n') {
      const size_t after = i + utf8_length(at(i));
      if (at(after) == '\'' && after < src_.size()) {
        literal(begin, skip_suffix(after + 1));
        return true;
      }
    }
    while (true) {
      if (i >= src_.size() || src_[i] == '\n') {
        return fail(begin, begin + prefix + 1, "unterminated character literal");
      }
      const char c = src_[i];
      if (c == '\\') {
        i += 2;
      } else if (c == '\'') {
        ++i;
        break;
      } else {
        ++i;
      }
    }
    literal(begin, skip_suffix(i));
    return true;
  }

  bool number() {
    const size_t begin = pos_;
    size_t i = begin;
    const unsigned char n1 = at(i + 1);
    if (at(i) == '0' && (n1 == 'x' || n1 == 'o' || n1 == 'b')) {
      i += 2;
      if (n1 == 'x') {
        while (is_hex_digit(at(i)) || at(i) == '_') ++i;
      } else {
        while (is_digit(at(i)) || at(i) == '_') ++i;
      }
      literal(begin, skip_suffix(i));
      return true;
    }
    while (is_digit(at(i)) || at(i) == '_') ++i;
    if (at(i) == '.' && at(i + 1) != '.' && ident_start_at(i + 1) == 0) {
      // `1.0`, `2.`; but `1..2` is a range and `1.foo` a field or method.
      ++i;
      if (is_digit(at(i))) {
        while (is_digit(at(i)) || at(i) == '_') ++i;
        if (at(i) == 'e' || at(i) == 'E') i = exponent(i);
      } else {
        literal(begin, i);
        return true;
      }
    } else if (at(i) == 'e' || at(i) == 'E') {
      i = exponent(i);
    }
    literal(begin, skip_suffix(i));
    return true;
  }

  // Past `e`, an optional sign and the exponent's digits.
  size_t exponent(size_t i) const {
    size_t j = i + 1;
    if (at(j) == '+' || at(j) == '-') ++j;
    size_t k = j;
    while (is_digit(at(k)) || at(k) == '_') ++k;
    // Without digits the `e` is no exponent: it starts a suffix (`1em`).
    bool has_digit = false;
    for (size_t d = j; d < k; ++d) has_digit = has_digit || is_digit(at(d));
    return has_digit ? k : i;
  }
};

}  // namespace syntax::lexer_detail

namespace syntax {

Result<TokenStream> lex(Str source, SpanTable* table) {
  return lexer_detail::Lexer(source, table).run();
}

}  // namespace syntax

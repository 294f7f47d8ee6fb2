#include "src/bridge.h"

#include "base/always_inline.h"
#include "base/c_library.h"
#include "base/failure.h"
#include "base/int_types.h"
#include "base/move.h"
#include "base/str.h"
#include "syntax/diagnostic.h"

namespace mishapkit::bridge_detail {

using syntax::Delimiter;
using syntax::Spacing;
using syntax::Span;
using syntax::Token;
using syntax::TokenKind;
namespace w = mishapkit::wire;

// A field's place in a record stored as one word: its shift in bits. A
// constant, not a function: unoptimised, a constexpr function is a call.
template <w::Field F>
inline constexpr unsigned kBits = static_cast<unsigned>(8 * F.at);

// Records read or written by one path share their layout: Ident and
// Literal; Leaf and Close (Writer::head).
static_assert(w::ident::kSize == w::literal::kSize && w::ident::aux.at == w::literal::aux.at &&
              w::ident::span.at == w::literal::span.at &&
              w::ident::length.at == w::literal::length.at);
static_assert(w::leaf::kSize == w::close::kSize && w::leaf::aux.at == w::close::delimiter.at &&
              w::leaf::leaf.at == w::close::span.at);
// The record reader below takes each record's fields one after the other,
// a byte for the one after the kind, so they must follow each other so.
static_assert(w::ident::aux.at == 1 && w::ident::span.at == 2 && w::ident::length.at == 6);
static_assert(w::punct::spacing.at == 1 && w::punct::character.at == 2 && w::punct::span.at == 3);
static_assert(w::open::delimiter.at == 1 && w::open::span.at == 2 && w::open::span_open.at == 6);
static_assert(w::close::span.at == 2 && w::text::length.at == 2 && w::again::run.at == 2);
// The header is read the same way: span count, then leaf count.
static_assert(w::header::span_count.at == 0 && w::header::leaf_count.at == 4);

// The format's fixed-width fields (little-endian), each loaded or stored
// with a single move even unoptimised, where byte by byte costs five
// instructions a byte.
BASE_ALWAYS_INLINE inline uint32_t load_u32(const uint8_t* p) {
  uint32_t value = 0;
  BASE_MEMCPY(&value, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  value = __builtin_bswap32(value);
#endif
  return value;
}

BASE_ALWAYS_INLINE inline void put_u64(uint8_t* p, uint64_t value) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  value = __builtin_bswap64(value);
#endif
  BASE_MEMCPY(p, &value, 8);
}

BASE_ALWAYS_INLINE inline void put_u32(uint8_t* p, uint32_t value) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  value = __builtin_bswap32(value);
#endif
  BASE_MEMCPY(p, &value, 4);
}

class Reader {
 public:
  explicit Reader(base::Slice<uint8_t> buffer) : buffer_(buffer) {}

  [[nodiscard]] bool at_end() const { return pos_ == buffer_.size(); }
  [[nodiscard]] size_t remaining() const { return buffer_.size() - pos_; }

  // Past the end of the buffer, an internal error, and zeros or nothing
  // from there on: the reader stands at the end, so every loop over it ends.
  uint8_t u8() {
    if (!need(1)) return 0;
    return buffer_[pos_++];
  }

  uint32_t u32() {
    if (!need(4)) return 0;
    const uint32_t value = load_u32(buffer_.data() + pos_);
    pos_ += 4;
    return value;
  }

  // A length-prefixed token text, appended to `out` (empty): built in
  // place, with no temporary to move and destroy.
  void text_into(base::String& out) {
    const uint32_t length = u32();
    if (!need(length)) return;
    if (length == 0) return syntax::internal_error("bridge: empty token text");
    out.append(base::Str(reinterpret_cast<const char*>(buffer_.data() + pos_), length));
    pos_ += length;
  }

 private:
  // Written so that a huge length cannot wrap the comparison around.
  bool need(size_t n) {
    if (n <= buffer_.size() - pos_) return true;
    syntax::internal_error("bridge: truncated buffer");
    pos_ = buffer_.size();
    return false;
  }

  base::Slice<uint8_t> buffer_;
  size_t pos_ = 0;
};

// Byte classes, by table: the checks run over every token and the text
// of every output token, unoptimised in most builds.
struct ByteClasses {
  uint8_t word[256] = {};  // ASCII letters, digits, `_`
  // A string literal's byte that needs no escape: printable ASCII. Other
  // text keeps its record, as it always has, so no lint or check that looks
  // at a literal's characters can see it differently.
  bool string_plain[256] = {};
  uint8_t punct[256] = {};  // what bridge::is_punct_char accepts
};

constexpr ByteClasses make_byte_classes() {
  ByteClasses c;
  for (int b = 0; b < 256; ++b) {
    c.word[b] =
        (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' ? 1
                                                                                               : 0;
    c.string_plain[b] = b >= 0x20 && b < 0x7F && b != '"' && b != '\\';
  }
  // syntax::is_op_char's characters and the apostrophe (a test keeps the
  // two lists the same).
  for (const char* p = "=<>!~+-*/%^&|@.,;:#$?'"; *p != 0; ++p)
    c.punct[static_cast<uint8_t>(*p)] = 1;
  return c;
}

inline constexpr ByteClasses kBytes = make_byte_classes();

// A delimiter's characters, by table: the switches in token.h are calls
// unoptimised, and every group asks.
inline constexpr char kOpenChar[4] = {'(', '{', '[', 0};
inline constexpr char kCloseChar[4] = {')', '}', ']', 0};
static_assert(static_cast<int>(Delimiter::Parenthesis) == 0 &&
              static_cast<int>(Delimiter::Brace) == 1 &&
              static_cast<int>(Delimiter::Bracket) == 2 && static_cast<int>(Delimiter::None) == 3);

// Output records one by one, for outputs write_output does not plan (see
// write_records): each call writes a whole record with one bounds check.
class Writer {
 public:
  // kind, aux and a span (or leaf index): Leaf and Close records whole.
  // (Leaf, Close, Text and Again records share this layout.)
  void head(bridge::RecordKind kind, uint8_t aux, uint32_t value) {
    uint8_t* p = bytes.extend(w::leaf::kSize);
    if (p == nullptr) return;  // out of memory
    p[0] = static_cast<uint8_t>(kind);
    p[w::leaf::aux.at] = aux;
    put_u32(p + w::leaf::leaf.at, value);
  }

  void punct(Spacing spacing, char c, uint32_t span) {
    uint8_t* p = bytes.extend(w::punct::kSize);
    if (p == nullptr) return;  // out of memory
    p[0] = static_cast<uint8_t>(bridge::RecordKind::Punct);
    p[w::punct::spacing.at] = static_cast<uint8_t>(spacing);
    p[w::punct::character.at] = static_cast<uint8_t>(c);
    put_u32(p + w::punct::span.at, span);
  }

  void open(Delimiter d, uint32_t span, uint32_t span_open) {
    uint8_t* p = bytes.extend(w::open::kSize);
    if (p == nullptr) return;  // out of memory
    p[0] = static_cast<uint8_t>(bridge::RecordKind::Open);
    p[w::open::delimiter.at] = static_cast<uint8_t>(d);
    put_u32(p + w::open::span.at, span);
    put_u32(p + w::open::span_open.at, span_open);
  }

  // An Ident or Literal record.
  void text_token(bridge::RecordKind kind, uint32_t span, base::Str s) {
    if (s.empty()) return syntax::internal_error("bridge: empty token text");
    if (s.size() > UINT32_MAX) return syntax::internal_error("bridge: token text too long");
    // (Ident and Literal records share one layout.)
    uint8_t* p = bytes.extend(w::ident::kSize + s.size());
    if (p == nullptr) return;  // out of memory
    p[0] = static_cast<uint8_t>(kind);
    p[w::ident::aux.at] = 0;
    put_u32(p + w::ident::span.at, span);
    put_u32(p + w::ident::length.at, static_cast<uint32_t>(s.size()));
    BASE_C_MEMCPY(p + w::ident::kSize, s.data(), s.size());
  }

  // An IdentAt record: location and hygiene from two table spans.
  void ident_at(uint32_t location, uint32_t hygiene, base::Str s) {
    if (s.empty()) return syntax::internal_error("bridge: empty token text");
    if (s.size() > UINT32_MAX) return syntax::internal_error("bridge: token text too long");
    uint8_t* p = bytes.extend(w::ident_at::kSize + s.size());
    if (p == nullptr) return;  // out of memory
    p[0] = static_cast<uint8_t>(bridge::RecordKind::IdentAt);
    p[w::ident_at::aux.at] = 0;
    put_u32(p + w::ident_at::location.at, location);
    put_u32(p + w::ident_at::hygiene.at, hygiene);
    put_u32(p + w::ident_at::length.at, static_cast<uint32_t>(s.size()));
    BASE_C_MEMCPY(p + w::ident_at::kSize, s.data(), s.size());
  }

  bridge::Bytes bytes;
};

// Whether an output token is an identifier whose location and hygiene come
// from two table spans (an IdentAt record); refuses a hygiene index outside
// the table.
BASE_ALWAYS_INLINE inline bool resolved_elsewhere(const Token& t, uint32_t span_count) {
  if (t.kind != TokenKind::Ident || t.span.kind != Span::Kind::LocatedAt ||
      t.hygiene == Span::kNoId) {
    return false;
  }
  if (t.hygiene >= span_count) {
    syntax::internal_error("bridge: output span outside the span table");
    return false;
  }
  return true;
}

// The core's spans hold smaller indices than the output format can carry.
static_assert(Span::kMaxId < bridge::kMaxOutputSpanIndex);

// A table index as the core's span; a table too large for the core's spans
// (a billion entries) is refused like any other impossible input.
Span table_span(uint32_t index, uint32_t span_count) {
  if (index >= span_count) {
    syntax::internal_error("bridge: span outside the span table");
    return Span{};
  }
  if (index > Span::kMaxId) {
    syntax::internal_error("bridge: span table too large");
    return Span{};
  }
  return Span{index};
}

// An input span: a table index, or the call site.
Span read_span(Reader& in, uint32_t span_count) {
  const uint32_t code = in.u32();
  if (code == bridge::kCallSiteCode) return Span{};
  return table_span(code, span_count);
}

// Out of line: the writer tests for the call site, most tokens' span, itself.
uint32_t output_span_code(Span span, uint32_t span_count) {
  switch (span.kind) {
    case Span::Kind::CallSite:
      return bridge::kCallSiteCode;
    case Span::Kind::MixedSite:
      return bridge::kMixedSiteCode;
    case Span::Kind::Input:
    case Span::Kind::LocatedAt:
      break;
  }
  const uint32_t index = span.id;
  if (index >= span_count) {
    syntax::internal_error("bridge: output span outside the span table");
    return bridge::kCallSiteCode;
  }
  return span.kind == Span::Kind::LocatedAt ? index | bridge::kLocatedAtBit : index;
}

Delimiter read_delimiter(uint8_t aux) {
  if (aux > static_cast<uint8_t>(Delimiter::None)) {
    syntax::internal_error("bridge: unknown delimiter");
    return Delimiter::None;
  }
  return static_cast<Delimiter>(aux);
}

// An internal error that ends read_records, with what it read so far.
syntax::TokenStream& fail(syntax::TokenStream& out, const char* what) {
  syntax::internal_error(what);
  return out;
}

// Names the first fault, in reading order, of an input buffer that the
// framing below refused: reads its records one at a time, checking each as
// it goes. Group nesting is tracked with an explicit stack so that no
// input, however deep, can exhaust the call stack.
syntax::TokenStream read_records(Reader& in, uint32_t span_count) {
  syntax::TokenStream out;
  // No record is shorter than 6 bytes, so this is room for every token of
  // most buffers, and growth moves the tokens at most once or twice.
  out.tokens.reserve(in.remaining() / 6);
  base::Vec<size_t> open;
  const Token* const blank = &Token::blank();
  while (!in.at_end()) {
    const auto kind = static_cast<bridge::RecordKind>(in.u8());
    const uint8_t aux = in.u8();
    switch (kind) {
      case bridge::RecordKind::Leaf:
        return fail(out, "bridge: leaf reference in input");
      case bridge::RecordKind::Text:
        return fail(out, "bridge: text run in input");
      case bridge::RecordKind::Again:
        return fail(out, "bridge: repeated run in input");
      case bridge::RecordKind::IdentAt:
        return fail(out, "bridge: identifier at two spans in input");
      default:
        break;
    }
    // Built in place: a token moved or copied costs a dozen calls when
    // unoptimised. A failure discards `out`, half-built token and all.
    const size_t index = out.size();
    Token* const room = out.tokens.append_uninitialized(1);
    if (room == nullptr) return out;  // out of memory
    Token& t = *room;
    BASE_MEMCPY(static_cast<void*>(&t), blank, sizeof(Token));
    switch (kind) {
      case bridge::RecordKind::Ident:
      case bridge::RecordKind::Literal:
        t.kind = kind == bridge::RecordKind::Ident ? TokenKind::Ident : TokenKind::Literal;
        t.span = read_span(in, span_count);
        in.text_into(t.text);
        break;
      case bridge::RecordKind::Punct:
        if (aux > static_cast<uint8_t>(Spacing::Joint)) {
          return fail(out, "bridge: unknown spacing");
        }
        t.kind = TokenKind::Punct;
        t.spacing = static_cast<Spacing>(aux);
        t.punct = static_cast<char>(in.u8());
        if (!bridge::is_punct_char(t.punct)) return fail(out, "bridge: not a punctuation");
        t.span = read_span(in, span_count);
        break;
      case bridge::RecordKind::Open:
        t.kind = TokenKind::Open;
        t.delimiter = read_delimiter(aux);
        t.span = read_span(in, span_count);
        t.span_open = read_span(in, span_count);
        open.push_back(index);
        continue;
      case bridge::RecordKind::Close: {
        if (open.empty()) return fail(out, "bridge: close without open");
        if (aux > static_cast<uint8_t>(Delimiter::None)) {
          return fail(out, "bridge: unknown delimiter");
        }
        Token& opener = out.tokens[open.back()];
        if (static_cast<Delimiter>(aux) != opener.delimiter) {
          return fail(out, "bridge: mismatched delimiters");
        }
        const size_t distance = index - open.back();
        if (distance > UINT32_MAX) return fail(out, "bridge: group too large");
        t.kind = TokenKind::Close;
        t.delimiter = opener.delimiter;
        t.span = read_span(in, span_count);
        t.match = static_cast<uint32_t>(distance);
        opener.match = t.match;
        open.pop_back();
        continue;
      }
      default:
        return fail(out, "bridge: unknown record kind");
    }
  }
  if (!open.empty()) return fail(out, "bridge: unclosed group");
  return out;
}

// Counts the input's records and leaves, checking that every record is
// whole and of a kind the input may hold, so that the reading pass needs
// no bounds checks and every token is allocated at once. False for a
// buffer that fails that: read_records then names its first fault, as it
// reads one record at a time.
struct Framing {
  size_t records = 0;
  size_t leaves = 0;
};

bool frame_input(const uint8_t* p, const uint8_t* const end, Framing& f) {
  size_t leaves = 0;
  size_t records = 0;
  while (p != end) {
    const auto left = static_cast<size_t>(end - p);
    // No record is shorter than a Close or Leaf.
    if (left < w::close::kSize) return false;
    size_t size = 0;
    switch (static_cast<bridge::RecordKind>(p[0])) {
      case bridge::RecordKind::Ident:
      case bridge::RecordKind::Literal:
        if (left < w::ident::kSize || load_u32(p + w::ident::length.at) > left - w::ident::kSize) {
          return false;
        }
        size = w::ident::kSize + load_u32(p + w::ident::length.at);
        ++leaves;
        break;
      case bridge::RecordKind::Punct:
        size = w::punct::kSize;
        ++leaves;
        break;
      case bridge::RecordKind::Open:
        size = w::open::kSize;
        break;
      case bridge::RecordKind::Close:
        size = w::close::kSize;
        break;
      default:
        return false;
    }
    if (size > left) return false;
    p += size;
    ++records;
  }
  f.records = records;
  f.leaves = leaves;
  return true;
}

// `count` default tokens at the end of `v`: one block of a blank token's
// bytes, copied in doubling steps, since a default token owns nothing.
// Filled before anything can fail, so that the array is always whole.
// Out of memory, nullptr.
Token* append_blank(base::Vec<Token>& v, size_t count) {
  Token* const first = v.append_uninitialized(count);
  if (count == 0 || first == nullptr) return first;
  BASE_MEMCPY(static_cast<void*>(first), &Token::blank(), sizeof(Token));
  for (size_t done = 1; done < count;) {
    const size_t step = done < count - done ? done : count - done;
    BASE_C_MEMCPY(static_cast<void*>(first + done), first, step * sizeof(Token));
    done += step;
  }
  return first;
}

// An input span: the call site or a table index; only a bad index calls out.
BASE_ALWAYS_INLINE inline Span input_span(const uint8_t* p, uint32_t span_count) {
  const uint32_t code = load_u32(p);
  if (code == bridge::kCallSiteCode) return Span{};
  if (code < span_count && code <= Span::kMaxId) return Span{code};
  return table_span(code, span_count);
}

// The input's records, framed by frame_input, as tokens and leaves already
// allocated (blank). Groups are matched through the Opens' `match`, which
// holds the enclosing Open's index + 1 until its Close is read: no stack,
// however deep the nesting.
void read_input(const uint8_t* p, const uint8_t* const end, uint8_t* const copy,
                Token* const tokens, Token* leaf, uint32_t span_count) {
  const uint8_t* const start = p;
  Token* t = tokens;
  uint32_t leaf_index = 0;
  size_t innermost = 0;  // index + 1 of the innermost Open still open
  for (; p != end; ++t) {
    const auto kind = static_cast<bridge::RecordKind>(p[0]);
    const uint8_t aux = p[1];
    if (kind == bridge::RecordKind::Open) {
      if (aux > static_cast<uint8_t>(Delimiter::None)) {
        return syntax::internal_error("bridge: unknown delimiter");
      }
      t->kind = TokenKind::Open;
      t->delimiter = static_cast<Delimiter>(aux);
      t->span = input_span(p + w::open::span.at, span_count);
      t->span_open = input_span(p + w::open::span_open.at, span_count);
      t->match = static_cast<uint32_t>(innermost);
      innermost = static_cast<size_t>(t - tokens) + 1;
      p += w::open::kSize;
      continue;
    }
    if (kind == bridge::RecordKind::Close) {
      if (innermost == 0) return syntax::internal_error("bridge: close without open");
      if (aux > static_cast<uint8_t>(Delimiter::None)) {
        return syntax::internal_error("bridge: unknown delimiter");
      }
      Token& opener = tokens[innermost - 1];
      if (aux != static_cast<uint8_t>(opener.delimiter)) {
        return syntax::internal_error("bridge: mismatched delimiters");
      }
      const auto distance = static_cast<size_t>(t - &opener);
      if (distance > UINT32_MAX) return syntax::internal_error("bridge: group too large");
      innermost = opener.match;
      t->kind = TokenKind::Close;
      t->delimiter = opener.delimiter;
      t->span = input_span(p + w::close::span.at, span_count);
      t->match = static_cast<uint32_t>(distance);
      opener.match = t->match;
      p += w::close::kSize;
      continue;
    }
    if (kind == bridge::RecordKind::Punct) {
      if (aux > static_cast<uint8_t>(Spacing::Joint)) {
        return syntax::internal_error("bridge: unknown spacing");
      }
      const uint8_t ch = p[w::punct::character.at];
      const auto c = static_cast<char>(ch);
      if (kBytes.punct[ch] == 0) return syntax::internal_error("bridge: not a punctuation");
      t->kind = TokenKind::Punct;
      t->spacing = static_cast<Spacing>(aux);
      t->punct = c;
      t->span = input_span(p + w::punct::span.at, span_count);
      p += w::punct::kSize;
    } else {
      // Ident or Literal: the framing let no other kind through. Checked in
      // the order the record is read, as read_records would.
      t->kind = kind == bridge::RecordKind::Ident ? TokenKind::Ident : TokenKind::Literal;
      t->span = input_span(p + w::ident::span.at, span_count);
      const uint32_t length = load_u32(p + w::ident::length.at);
      if (length == 0) return syntax::internal_error("bridge: empty token text");
      // Borrowed from the copy of the records, where the byte after it
      // (the next record's kind, read from the original) becomes its NUL.
      uint8_t* const text = copy + (p + w::ident::kSize - start);
      text[length] = 0;
      t->text.borrow_in_place(reinterpret_cast<const char*>(text), length);
      p += w::ident::kSize + static_cast<size_t>(length);
    }
    t->origin = leaf_index++;
    // Borrowed text copies with the token's bytes (over a blank token,
    // which owns nothing): a copy built member by member costs a dozen
    // calls unoptimised.
    BASE_MEMCPY(static_cast<void*>(leaf), t, sizeof(Token));
    ++leaf;
  }
  if (innermost != 0) return syntax::internal_error("bridge: unclosed group");
}

// A token text's bytes, inline even unoptimised (see String::data_inline):
// the conversion to Str is a call.
BASE_ALWAYS_INLINE inline const unsigned char* text_data(const base::String& s) {
  return reinterpret_cast<const unsigned char*>(s.data_inline());
}

// Spans compared field by field: the defaulted comparison is a call
// unoptimised.
BASE_ALWAYS_INLINE inline bool same_leaf(const Token& a, const Token& b) {
  if (a.kind != b.kind || a.span.id != b.span.id || a.span.kind != b.span.kind) return false;
  if (a.kind == TokenKind::Punct) return a.punct == b.punct && a.spacing == b.spacing;
  const size_t size = a.text.size_inline();
  return size == b.text.size_inline() &&
         (size == 0 || BASE_C_MEMCMP(text_data(a.text), text_data(b.text), size) == 0);
}

// Whether an output token still equals the input leaf it came from.
BASE_ALWAYS_INLINE inline bool is_leaf_record(const Token& t, const base::Vec<Token>& leaves) {
  // The origin first: most output tokens are generated and have none.
  return t.origin < leaves.size() && t.kind != TokenKind::Open && t.kind != TokenKind::Close &&
         same_leaf(t, leaves[t.origin]);
}

// Writes output `tokens` as records, one per token, checking each as it
// goes; a token that still equals the input leaf it came from becomes a
// Leaf record. The output comes here only when its groups do not nest as
// their distances say (see write_output): in order, the first fault is the
// one named, and groups are matched by their order alone.
void write_records(Writer& w, syntax::Tokens tokens, uint32_t span_count,
                   const base::Vec<Token>& leaves) {
  base::Vec<Delimiter> open;
  for (const Token& t : tokens) {
    if (is_leaf_record(t, leaves)) {
      w.head(bridge::RecordKind::Leaf, 0, t.origin);
      continue;
    }
    const auto code = [&](Span s) { return output_span_code(s, span_count); };
    const uint32_t span = code(t.span);
    switch (t.kind) {
      case TokenKind::Ident:
        if (resolved_elsewhere(t, span_count)) {
          w.ident_at(t.span.id, t.hygiene, t.text);
          break;
        }
        w.text_token(bridge::RecordKind::Ident, span, t.text);
        break;
      case TokenKind::Literal:
        w.text_token(bridge::RecordKind::Literal, span, t.text);
        break;
      case TokenKind::Punct:
        if (!bridge::is_punct_char(t.punct)) {
          return syntax::internal_error("bridge: not a punctuation");
        }
        w.punct(t.spacing, t.punct, span);
        break;
      case TokenKind::Open:
        w.open(t.delimiter, span, code(t.span_open));
        open.push_back(t.delimiter);
        break;
      case TokenKind::Close:
        if (open.empty() || open.back() != t.delimiter) {
          return syntax::internal_error("bridge: unbalanced groups in output");
        }
        open.pop_back();
        w.head(bridge::RecordKind::Close, static_cast<uint8_t>(t.delimiter), span);
        break;
    }
  }
  if (!open.empty()) return syntax::internal_error("bridge: unbalanced groups in output");
}

BASE_ALWAYS_INLINE inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Identifiers that parse back as themselves: ASCII, not raw (so no
// normalisation or reserved-name check can differ from building the token).
// Copies such a name and a space to `to` while it tests it (the bytes are
// left there when it is not one).
//
// Unoptimised, each step of a loop costs more than its test, so a name is
// taken four bytes at a time, the last four overlapping the ones before
// (tested and copied twice, which changes nothing), and a name of one to
// three bytes as its first, middle and last byte.
BASE_ALWAYS_INLINE inline bool copy_plain_ident(const unsigned char* p, size_t n, uint8_t* to) {
  const uint8_t* const word = kBytes.word;
  if (n == 0 || is_digit(static_cast<char>(p[0]))) return false;
  to[n] = ' ';
  if (n < 4) {
    const size_t mid = n / 2;
    if ((word[p[0]] & word[p[mid]] & word[p[n - 1]]) == 0) return false;
    to[0] = p[0];
    to[mid] = p[mid];
    to[n - 1] = p[n - 1];
    return true;
  }
  const unsigned char* const last = p + n - 4;
  for (; p < last; p += 4, to += 4) {
    if ((word[p[0]] & word[p[1]] & word[p[2]] & word[p[3]]) == 0) return false;
    BASE_MEMCPY(to, p, 4);
  }
  to -= p - last;
  if ((word[last[0]] & word[last[1]] & word[last[2]] & word[last[3]]) == 0) return false;
  BASE_MEMCPY(to, last, 4);
  return true;
}

bool is_integer_suffix(base::Str s) {
  for (const base::Str known : {"", "u8", "u16", "u32", "u64", "u128", "usize", "i8", "i16", "i32",
                                "i64", "i128", "isize"}) {
    if (s == known) return true;
  }
  return false;
}

// Literals whose text is one literal token however it is lexed, and lexes
// without a complaint: decimal integers (with a suffix) and ordinary strings
// of printable ASCII and simple escapes. Anything else keeps its own
// record, so that a text the shim parses can never split, merge or reject
// what the core meant as one literal.
bool is_plain_literal(base::Str text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  if (n == 0) return false;
  if (is_digit(static_cast<char>(p[0]))) {
    size_t i = 0;
    while (i < n && (is_digit(static_cast<char>(p[i])) || p[i] == '_')) ++i;
    return is_integer_suffix(text.substr(i));
  }
  if (n < 2 || p[0] != '"' || p[n - 1] != '"') return false;
  for (size_t i = 1; i + 1 < n; ++i) {
    if (kBytes.string_plain[p[i]]) continue;
    if (p[i] != '\\' || i + 2 >= n) return false;
    ++i;
    switch (p[i]) {
      case 'n':
      case 't':
      case 'r':
      case '0':
      case '\\':
      case '\'':
      case '"':
        break;
      default:
        return false;
    }
  }
  return true;
}

// What the backward pass finds for one output token.
struct Plan {
  // The number of tokens in the text run that starts here; 0 when the
  // token keeps its record. Inside a group that text carries whole, the
  // counts stop at the Close: only the group's Open (and what comes before
  // it) counts through, and the writer never starts a run inside. While a
  // Close waits for its Open, it holds the index + 1 of the Close around
  // it (0 for none), so the groups are matched without a stack.
  uint32_t run;
  // How many bytes of text, counted from the end, come after this token's
  // own: its text ends there.
  uint32_t mark;
};

// Text written backwards, from `top` down to `low`. Positions are counted
// from the top, so they survive a move to a larger buffer.
struct BackText {
  uint8_t* floor;
  uint8_t* low;
  uint8_t* top;
};

// Room for `n` more bytes below `s.low`, in `heap` once the buffer the pass
// started with is full. False, the text unchanged, when that fails.
[[nodiscard]] bool grow_back_text(BackText& s, bridge::Bytes& heap, size_t n) {
  const auto used = static_cast<size_t>(s.top - s.low);
  const auto have = static_cast<size_t>(s.top - s.floor);
  size_t want = have * 2;
  if (want < used + n) want = used + n;
  // Positions are 32 bits, as are the Text records' lengths.
  if (want > UINT32_MAX) {
    syntax::internal_error("bridge: token text too long");
    return false;
  }
  bridge::Bytes fresh;
  fresh.reserve(want);
  if (fresh.capacity() < want) return false;  // out of memory
  uint8_t* const top = fresh.mutable_data() + want;
  if (used != 0) BASE_C_MEMCPY(top - used, s.low, used);
  heap = base::move(fresh);
  s.floor = heap.mutable_data();
  s.top = top;
  s.low = top - used;
  return true;
}

// The output being written, through pointers that are locals of the
// writing loop: one comparison per record for its room.
struct Cursor {
  uint8_t* at;
  uint8_t* limit;
  uint8_t* first;  // the output's first byte, for offsets
};

// False, out of memory.
[[nodiscard]] bool grow_output(bridge::Bytes& bytes, Cursor& c, size_t n) {
  const auto size = static_cast<size_t>(c.at - c.first);
  bytes.truncate(size);
  if (bytes.extend(n) == nullptr) return false;
  bytes.truncate(size);
  c.first = bytes.mutable_data();
  c.at = c.first + size;
  c.limit = c.first + bytes.capacity();
  return true;
}

// Room for a record's fixed part (at most 16 bytes, stored in whole words)
// and `more` bytes after it. False, out of memory.
[[nodiscard]] BASE_ALWAYS_INLINE inline bool need(bridge::Bytes& bytes, Cursor& c, size_t more) {
  if (static_cast<size_t>(c.limit - c.at) < 16 + more) return grow_output(bytes, c, 16 + more);
  return true;
}

// Finds, walking the tokens backwards, which of them text can carry (see
// bridge.h), and writes their text (each followed by its space) into
// `text` as it goes, so that a run's text lies there whole, in order. A
// punctuation's text depends on the token after it and a group's on what
// it holds, both already seen. Also checks that the groups nest and that
// every Open's distance finds its own Close.
//
// The groups being walked are numbered by depth, 1 the outermost; those at
// depth `dirty` and above (outwards) hold a token that text cannot carry.
// A token that text cannot carry dirties every group around it at once, so
// two numbers replace a stack of flags.
//
// Unoptimised, every statement here costs loads and stores per token, so
// the walk is by pointer, the text buffer's ends are locals, and a token's
// fields are read once.
//
// False when the groups do not nest as their distances say; the plan is
// then unfinished.
bool plan_text(syntax::Tokens tokens, const base::Vec<Token>& leaves, Plan* const plan,
               BackText& text, bridge::Bytes& heap) {
  constexpr auto kCallSite = Span::Kind::CallSite;
  const Token* const first = tokens.data();
  const size_t n = tokens.size();
  const size_t leaf_count = leaves.size();
  const Token* t = first + n;
  Plan* p = plan + n;
  BackText s = text;
  size_t depth = 0;
  size_t dirty = 0;
  uint32_t innermost = 0;  // index + 1 of the innermost Close still open
  uint32_t next_run = 0;   // the run of the token after this one
  while (t != first) {
    --t;
    --p;
    p->mark = static_cast<uint32_t>(s.top - s.low);
    const TokenKind kind = t->kind;
    if (kind == TokenKind::Close) {
      p->run = innermost;
      innermost = static_cast<uint32_t>(p - plan) + 1;
      ++depth;
      next_run = 0;
      // Written in case the group turns out to be text; if not, the runs
      // on either side leave its bytes out.
      const char c = kCloseChar[static_cast<uint8_t>(t->delimiter)];
      if (c != 0 && t->span.kind == kCallSite) {
        if (s.low - s.floor < 2) {
          if (!grow_back_text(s, heap, 2)) return false;
        }
        s.low -= 2;
        s.low[0] = static_cast<uint8_t>(c);
        s.low[1] = ' ';
      }
      continue;
    }
    if (kind == TokenKind::Open) {
      const uint32_t match = t->match;
      const size_t close = static_cast<size_t>(p - plan) + match;
      if (innermost != close + 1 || first[close].delimiter != t->delimiter) return false;
      const Token& close_token = first[close];
      Plan& cp = plan[close];
      innermost = cp.run;
      uint32_t run = 0;
      const bool contents = dirty < depth;
      --depth;
      if (dirty > depth) dirty = depth;
      cp.run = 0;
      const char c = kOpenChar[static_cast<uint8_t>(t->delimiter)];
      if (contents && c != 0 && t->span.kind == kCallSite && t->span_open.kind == kCallSite &&
          close_token.span.kind == kCallSite) {
        // A Close after this one still waits for its Open, so counts 0.
        const bool more = close + 1 < n && (&close_token)[1].kind != TokenKind::Close;
        cp.run = 1 + (more ? (&cp)[1].run : 0);
        run = match + cp.run;
        if (s.low - s.floor < 2) {
          if (!grow_back_text(s, heap, 2)) return false;
        }
        s.low -= 2;
        s.low[0] = static_cast<uint8_t>(c);
        s.low[1] = ' ';
      } else {
        dirty = depth;
      }
      p->run = run;
      next_run = run;
      continue;
    }
    if (t->span.kind == kCallSite) {
      if (kind == TokenKind::Punct) {
        const char c = t->punct;
        const Spacing spacing = t->spacing;
        bool here = false;
        if (kBytes.punct[static_cast<uint8_t>(c)] == 0) {
          // Written as its record, which refuses it.
        } else if (spacing == Spacing::Alone && c != '\'') {
          here = true;
        } else if (next_run != 0) {
          // Joint, or an apostrophe: glued to what follows, which must be
          // text too.
          const Token& next = t[1];
          if (c == '\'') {
            // A lifetime: glued to the identifier that follows.
            here = spacing == Spacing::Joint && next.kind == TokenKind::Ident;
          } else {
            // Glued to the punctuation that follows, unless the two would
            // start a comment.
            const char d = next.punct;
            here = next.kind == TokenKind::Punct && d != '\'' &&
                   !(c == '/' && (d == '/' || d == '*')) && !(c == '*' && d == '/');
          }
        }
        // Generated tokens carry no origin, so this is rarely more than one test.
        if (here && (t->origin >= leaf_count || !is_leaf_record(*t, leaves))) {
          if (s.low - s.floor < 2) {
            if (!grow_back_text(s, heap, 2)) return false;
          }
          if (spacing == Spacing::Alone) {
            s.low -= 2;
            s.low[1] = ' ';
          } else {
            s.low -= 1;
          }
          s.low[0] = static_cast<uint8_t>(c);
          p->run = ++next_run;
          continue;
        }
      } else {
        const unsigned char* const data = text_data(t->text);
        const size_t size = t->text.size_inline();
        if (static_cast<size_t>(s.low - s.floor) <= size) {
          if (!grow_back_text(s, heap, size + 1)) return false;
        }
        uint8_t* const to = s.low - size - 1;
        bool here = false;
        if (kind == TokenKind::Ident) {
          here = copy_plain_ident(data, size, to);
        } else if (is_plain_literal(base::Str(reinterpret_cast<const char*>(data), size))) {
          BASE_C_MEMCPY(to, data, size);
          to[size] = ' ';
          here = true;
        }
        if (here && (t->origin >= leaf_count || !is_leaf_record(*t, leaves))) {
          s.low = to;
          p->run = ++next_run;
          continue;
        }
      }
    }
    // Text cannot carry this token.
    dirty = depth;
    p->run = 0;
    next_run = 0;
  }
  text = s;
  return innermost == 0;
}

}  // namespace mishapkit::bridge_detail

namespace mishapkit::bridge_detail {

// A Text record written, as a later run with the same text finds it.
// Offsets, not pointers, into the output, which may move as it grows; an
// Again record is never the first record, so 0 is no Again yet.
struct SeenRun {
  const uint8_t* text;
  size_t length;
  size_t record;      // the Text record's offset
  size_t last_again;  // the offset of the last Again record naming it
  uint32_t ordinal;   // its number among the Text records
  uint8_t next;       // the next entry's index + 1 in its chain, or 0
};

// The output: runs of at least `min_run` tokens that text can carry become
// Text records, everything else its own record. The plan and the text are
// found first, backwards, in buffers on the stack for outputs of common
// size; the records are then written forwards with no test repeated, a
// run's text copied at once.
bridge::Bytes write_output(syntax::Tokens tokens, const bridge::Decoded& input, size_t min_run) {
  const Token* const tok = tokens.data();
  const size_t n = tokens.size();
  if (n >= UINT32_MAX) {
    syntax::internal_error("bridge: too many output tokens");
    return bridge::Bytes();
  }
  constexpr size_t kLocalTokens = 1024;
  constexpr size_t kLocalText = 4096;
  Plan local_plan[kLocalTokens];
  uint8_t local_text[kLocalText];
  bridge::Bytes heap_plan;
  bridge::Bytes heap_text;
  Plan* plan = local_plan;
  if (n > kLocalTokens) {
    // Zeroed, though the backward pass sets every entry: a long output
    // pays that once, and no entry can then be read undefined.
    uint8_t* const bytes = heap_plan.extend(n * sizeof(Plan));
    if (bytes == nullptr) return bridge::Bytes();  // out of memory
    BASE_C_MEMSET(bytes, 0, n * sizeof(Plan));
    plan = reinterpret_cast<Plan*>(bytes);
  }
  BackText s{local_text, local_text + kLocalText, local_text + kLocalText};
  // The one result every return names, so that it is built in place.
  bridge::Bytes bytes;
  if (!plan_text(tokens, input.leaves, plan, s, heap_text)) {
    // Not from the core's streams, which keep their distances: written
    // record by record, which names the first fault in order, or keeps
    // groups that nest by their order alone. (Out of memory, the writers
    // stop.)
    Writer w;
    write_records(w, tokens, input.span_count, input.leaves);
    bytes = base::move(w.bytes);
    return bytes;
  }
  // The text written, counted from the top.
  const auto text_total = static_cast<uint32_t>(s.top - s.low);
  // A run is at least one token.
  if (min_run == 0) min_run = 1;

  // A record is at most 10 bytes besides its text, and most are shorter.
  bytes.reserve(n * 10 + 64);
  Cursor c{bytes.mutable_data(), bytes.mutable_data() + bytes.capacity(), bytes.mutable_data()};
  const uint32_t span_count = input.span_count;
  const base::Vec<Token>& leaves = input.leaves;
  const size_t leaf_count = leaves.size();
  // The records are written here, not by a helper: unoptimised, a call's
  // arguments cost as much as a record's fields.
  // The first runs written, each a Text record, to find the runs that
  // repeat one of them, chained by their length's low bits so that a run
  // is compared only with runs as long. Bounded, so that an output of many
  // runs pays a few comparisons a run at most; the runs that repeat (a
  // match arm's opening) come early. Only entries below `seen_count` are
  // read, each written first: left uninitialised, as clearing them would
  // cost a loop on every output.
  constexpr size_t kSeenRuns = bridge::kKeptRuns;
  constexpr size_t kChains = 64;
  SeenRun seen[kSeenRuns];      // NOLINT(cppcoreguidelines-pro-type-member-init)
  uint8_t chain[kChains] = {};  // an entry's index + 1; 0 ends a chain
  uint32_t seen_count = 0;
  uint32_t text_records = 0;
  const Token* t = tok;
  const Token* const end = tok + n;
  const Plan* p = plan;
  while (t != end) {
    const uint32_t run = p->run;
    if (run >= min_run) {
      // The run's text, less the space after its last token.
      const uint32_t from = p == plan ? text_total : p[-1].mark;
      const size_t length = from - p[run - 1].mark - 1;
      const uint8_t* const text = s.top - from;
      // A parse drops a first line that starts `#!` (unless a `[` follows) as
      // a script's interpreter line: a space in front keeps it code.
      const bool space = t->kind == TokenKind::Punct && t->punct == '#' &&
                         t->spacing == Spacing::Joint && run > 1 && t[1].kind == TokenKind::Punct &&
                         t[1].punct == '!';
      t += run;
      p += run;
      // (The same text is the same tokens, so it starts `#!` if this does.)
      uint8_t* const link = chain + (length & (kChains - 1));
      SeenRun* same = nullptr;
      for (uint8_t k = *link; k != 0; k = seen[k - 1].next) {
        SeenRun* const r = seen + (k - 1);
        if (r->length == length && BASE_MEMCMP(r->text, text, length) == 0) {
          same = r;
          break;
        }
      }
      if (same != nullptr) {
        const auto at = static_cast<size_t>(c.at - c.first);
        c.first[same->record + w::text::kept.at] = w::kKept;
        // The Again record before this one is no longer the last.
        if (same->last_again != 0) c.first[same->last_again + w::again::last.at] = 0;
        same->last_again = at;
        if (c.limit - c.at < 16) {
          if (!grow_output(bytes, c, 16)) return bytes;  // out of memory
        }
        put_u64(c.at, static_cast<uint64_t>(bridge::RecordKind::Again) |
                          uint64_t{w::kLast} << kBits<w::again::last> |
                          uint64_t{same->ordinal} << kBits<w::again::run>);
        c.at += w::again::kSize;
        continue;
      }
      const size_t total = space ? length + 1 : length;
      if (!need(bytes, c, total)) return bytes;  // out of memory
      if (seen_count != kSeenRuns) {
        // Field by field: a whole record assigned is a memcpy call unoptimised.
        SeenRun& r = seen[seen_count];
        r.text = text;
        r.length = length;
        r.record = static_cast<size_t>(c.at - c.first);
        r.last_again = 0;
        r.ordinal = text_records;
        r.next = *link;
        *link = static_cast<uint8_t>(++seen_count);
      }
      ++text_records;
      put_u64(c.at, static_cast<uint64_t>(bridge::RecordKind::Text) |
                        uint64_t{total} << kBits<w::text::length>);
      c.at += w::text::kSize;
      if (space) *c.at++ = ' ';
      BASE_C_MEMCPY(c.at, text, length);
      c.at += length;
      continue;
    }
    // Room for any record's fixed part, stored in whole words.
    if (c.limit - c.at < 16) {
      if (!grow_output(bytes, c, 16)) return bytes;  // out of memory
    }
    const TokenKind kind = t->kind;
    const uint32_t origin = t->origin;
    if (origin < leaf_count && kind != TokenKind::Open && kind != TokenKind::Close &&
        same_leaf(*t, leaves[origin])) {
      put_u64(c.at, static_cast<uint64_t>(bridge::RecordKind::Leaf) | uint64_t{origin}
                                                                          << kBits<w::leaf::leaf>);
      c.at += w::leaf::kSize;
    } else {
      // The call site and spans of the table, the most common, without a
      // call.
      const Span span = t->span;
      const Span::Kind span_kind = span.kind;
      const uint32_t span_id = span.id;
      uint64_t code = bridge::kCallSiteCode;
      if (span_kind != Span::Kind::CallSite) {
        if (span_id >= span_count || span_kind == Span::Kind::MixedSite) {
          code = output_span_code(span, span_count);
        } else {
          code = span_kind == Span::Kind::LocatedAt ? span_id | bridge::kLocatedAtBit : span_id;
        }
      }
      if (kind == TokenKind::Punct) {
        const char ch = t->punct;
        if (kBytes.punct[static_cast<uint8_t>(ch)] == 0) {
          syntax::internal_error("bridge: not a punctuation");
          return bytes;
        }
        put_u64(c.at, static_cast<uint64_t>(bridge::RecordKind::Punct) |
                          uint64_t{static_cast<uint8_t>(t->spacing)} << kBits<w::punct::spacing> |
                          uint64_t{static_cast<uint8_t>(ch)} << kBits<w::punct::character> |
                          code << kBits<w::punct::span>);
        c.at += w::punct::kSize;
      } else if (kind == TokenKind::Close) {
        put_u64(c.at,
                static_cast<uint64_t>(bridge::RecordKind::Close) |
                    uint64_t{static_cast<uint8_t>(t->delimiter)} << kBits<w::close::delimiter> |
                    code << kBits<w::close::span>);
        c.at += w::close::kSize;
      } else if (kind == TokenKind::Open) {
        const Span open = t->span_open;
        put_u64(c.at,
                static_cast<uint64_t>(bridge::RecordKind::Open) |
                    uint64_t{static_cast<uint8_t>(t->delimiter)} << kBits<w::open::delimiter> |
                    code << kBits<w::open::span>);
        put_u32(c.at + w::open::span_open.at, open.kind == Span::Kind::CallSite
                                                  ? bridge::kCallSiteCode
                                                  : output_span_code(open, span_count));
        c.at += w::open::kSize;
      } else {
        const size_t size = t->text.size_inline();
        if (size == 0 || size > UINT32_MAX) {
          syntax::internal_error(size == 0 ? "bridge: empty token text"
                                           : "bridge: token text too long");
          return bytes;
        }
        if (!need(bytes, c, size)) return bytes;  // out of memory
        const auto record =
            kind == TokenKind::Ident ? bridge::RecordKind::Ident : bridge::RecordKind::Literal;
        // The hygiene first: it is no index for nearly every token.
        if (t->hygiene != Span::kNoId && resolved_elsewhere(*t, span_count)) {
          static_assert(w::ident_at::kSize <= 16);
          put_u64(c.at, static_cast<uint64_t>(bridge::RecordKind::IdentAt) |
                            uint64_t{span_id} << kBits<w::ident_at::location>);
          put_u32(c.at + w::ident_at::hygiene.at, t->hygiene);
          put_u32(c.at + w::ident_at::length.at, static_cast<uint32_t>(size));
          BASE_C_MEMCPY(c.at + w::ident_at::kSize, text_data(t->text), size);
          c.at += w::ident_at::kSize + size;
          ++t;
          ++p;
          continue;
        }
        // (Ident and Literal records share one layout.)
        put_u64(c.at, static_cast<uint64_t>(record) | code << kBits<w::ident::span>);
        put_u32(c.at + w::ident::length.at, static_cast<uint32_t>(size));
        BASE_C_MEMCPY(c.at + w::ident::kSize, text_data(t->text), size);
        c.at += w::ident::kSize + size;
      }
    }
    ++t;
    ++p;
  }
  bytes.truncate(static_cast<size_t>(c.at - bytes.mutable_data()));
  return bytes;
}

}  // namespace mishapkit::bridge_detail

namespace mishapkit::bridge {

Bytes::Bytes(Bytes&& other) noexcept
    : data_(base::exchange(other.data_, nullptr)),
      size_(base::exchange(other.size_, 0)),
      capacity_(base::exchange(other.capacity_, 0)) {}

Bytes& Bytes::operator=(Bytes&& other) noexcept {
  if (this != &other) {
    BASE_C_FREE(data_);
    data_ = base::exchange(other.data_, nullptr);
    size_ = base::exchange(other.size_, 0);
    capacity_ = base::exchange(other.capacity_, 0);
  }
  return *this;
}

Bytes::~Bytes() { BASE_C_FREE(data_); }

void Bytes::reserve(size_t n) {
  if (n <= capacity_) return;
  auto* fresh = static_cast<uint8_t*>(BASE_C_REALLOC(data_, n));
  if (fresh == nullptr) return base::record_out_of_memory();
  data_ = fresh;
  capacity_ = n;
}

void Bytes::make_room(size_t n) {
  if (n > SIZE_MAX / 2 - size_) return base::record_out_of_memory();
  const size_t needed = size_ + n;
  reserve(needed > capacity_ * 2 ? needed : capacity_ * 2);
}

uint8_t* Bytes::release() {
  uint8_t* const data = data_;
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
  return data;
}

bool is_punct_char(char c) { return bridge_detail::kBytes.punct[static_cast<uint8_t>(c)] != 0; }

Decoded decode_input(base::Slice<uint8_t> buffer) {
  bridge_detail::Reader in(buffer);
  Decoded out;
  out.span_count = in.u32();
  const uint32_t leaf_count = in.u32();
  if (buffer.size() < wire::header::kSize) return out;  // the reader named it a truncated buffer
  const uint8_t* const records = buffer.data() + wire::header::kSize;
  const uint8_t* const end = buffer.data() + buffer.size();
  bridge_detail::Framing f;
  if (!bridge_detail::frame_input(records, end, f)) {
    (void)bridge_detail::read_records(in, out.span_count);
    syntax::internal_error("bridge: truncated buffer");
    return out;
  }
  syntax::Token* const tokens = bridge_detail::append_blank(out.tokens.tokens, f.records);
  syntax::Token* const leaves = bridge_detail::append_blank(out.leaves, f.leaves);
  const auto size = static_cast<size_t>(end - records);
  out.text.reserve(size + 1);
  uint8_t* const copy = out.text.extend(size + 1);
  if (copy == nullptr || (tokens == nullptr && f.records != 0) ||
      (leaves == nullptr && f.leaves != 0)) {
    return out;  // out of memory
  }
  if (size != 0) BASE_C_MEMCPY(copy, records, size);
  bridge_detail::read_input(records, end, copy, tokens, leaves, out.span_count);
  if (f.leaves != leaf_count) syntax::internal_error("bridge: wrong leaf count");
  return out;
}

Bytes encode_output(syntax::Tokens tokens, const Decoded& input, size_t min_text_run) {
  return bridge_detail::write_output(tokens, input, min_text_run);
}

}  // namespace mishapkit::bridge

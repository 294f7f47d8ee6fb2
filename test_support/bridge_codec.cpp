/*
 * Turns a token list into a flat byte buffer of records and turns such a buffer back into a token
 * stream, throwing on what the format does not allow. The encoder walks the tokens twice, first to
 * count leaves for the header, then to append records through Writer. The decoder drives Reader,
 * whose single position moves forward over the buffer while tokens collect in an output stream.
 * Both sides keep a stack of open groups, so a buffer or token list with unbalanced delimiters is
 * refused.
 */
#include "test_support/bridge_codec.h"

#include <cstring>
#include <new>
#include <utility>

#include "src/wire.h"
#include "syntax/diagnostic.h"
#include "syntax/lexer.h"

namespace mishapkit::bridge {

namespace {

namespace w = mishapkit::wire;
using syntax::Delimiter;
using syntax::Spacing;
using syntax::Span;
using syntax::Token;
using syntax::TokenKind;

// Least significant byte first, whatever the host's byte order or the pointer's alignment: bytes
// 1, 2, 0, 0 give 1 + 2 * 256 = 513. The caller makes sure that four bytes are there.
std::uint32_t u32_at(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

void put_u32(std::uint8_t* p, std::uint32_t v) {
  // The cast keeps the low eight bits of each shift, so 513 is written as 1, 2, 0, 0, which u32_at
  // reads back.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Records appended field by field, at the table's offsets.
class Writer {
 public:
  // A record's fixed part, zeroed but for its kind: its offset.
  std::size_t record(RecordKind kind, std::size_t size) {
    // An offset is returned, not a pointer, because a later append may move the bytes.
    const std::size_t at = bytes.size();
    std::uint8_t* p = bytes.append_uninitialized(size);
    if (p == nullptr) throw std::bad_alloc();  // tests and tools only: no Failure here
    // Fields the encoder does not set, such as the aux byte of an identifier, thus go out as zero
    // and not as leftover memory.
    std::memset(p, 0, size);
    p[0] = static_cast<std::uint8_t>(kind);
    return at;
  }

  // The pointer holds only until the next append, so callers ask again after adding a record or
  // text.
  std::uint8_t* at(std::size_t offset) { return bytes.data() + offset; }

  // A token's text after the record at `offset`, its length in `length`.
  void text(std::size_t offset, w::Field length, base::Str s) {
    if (s.empty()) syntax::internal_error("bridge: empty token text");
    // The length goes in before the text is appended, while the record's address is still current.
    put_u32(at(offset) + length.at, static_cast<std::uint32_t>(s.size()));
    const auto* first = reinterpret_cast<const std::uint8_t*>(s.data());
    bytes.append(first, first + s.size());
  }

  base::Vec<std::uint8_t> bytes;
};

// A table span is written as its plain index: with a span_count of 3, ids 0 to 2 pass and 3
// throws.
std::uint32_t input_span_code(Span span, std::uint32_t span_count) {
  if (span.is_call_site()) return w::kCallSite;
  if (span.kind != Span::Kind::Input || span.id >= span_count) {
    syntax::internal_error("bridge: input span outside the span table");
  }
  return span.id;
}

// Reads an output buffer front to back, each field checked before use.
class Reader {
 public:
  // Neither the buffer nor the leaves are copied, so both must outlive the reader.
  Reader(base::Slice<std::uint8_t> buffer, const Decoded& input)
      : b_(buffer), span_count_(input.span_count), leaves_(input.leaves) {}

  // Works once per reader, since it moves the stream out. The loop can test for equality because
  // no read takes pos_ past the end.
  syntax::TokenStream read() {
    while (pos_ != b_.size()) record();
    if (!open_.empty()) syntax::internal_error("bridge: unclosed group");
    return std::move(out_);
  }

 private:
  // A Text record, as the shim holds its parse.
  struct Run {
    enum State : std::uint8_t { kNotKept, kKept, kHandedOn };
    base::Str text;
    State state;
  };

  // The fixed part of a record of `size` bytes at the current position.
  const std::uint8_t* fixed(std::size_t size) {
    // Compares with what is left instead of adding to pos_, so a huge size cannot wrap around.
    // With 10 bytes and pos_ at 8, a size of 4 fails against the 2 left.
    if (size > b_.size() - pos_) syntax::internal_error("bridge: truncated buffer");
    const std::uint8_t* p = b_.data() + pos_;
    pos_ += size;
    return p;
  }

  base::Str text(std::uint32_t length) {
    if (length > b_.size() - pos_) syntax::internal_error("bridge: truncated buffer");
    // A view into the buffer, not a copy; runs_ relies on the buffer staying in place to lex a run
    // again.
    const base::Str s(reinterpret_cast<const char*>(b_.data() + pos_), length);
    pos_ += length;
    return s;
  }

  Span table(std::uint32_t index) const {
    // An index must lie in the table and also be one that a Span can hold.
    if (index >= span_count_ || index > Span::kMaxId) {
      syntax::internal_error("bridge: span outside the span table");
    }
    return Span{index};
  }

  Span span(std::uint32_t code) const {
    // The two reserved codes are compared whole before the located-at bit is tested, so neither
    // can be taken for a flagged table index.
    if (code == w::kCallSite) return Span::call_site();
    if (code == w::kMixedSite) return Span::mixed_site();
    if ((code & w::kLocatedAtBit) != 0) return Span::located_at(table(code & ~w::kLocatedAtBit));
    return table(code);
  }

  static Delimiter delimiter(std::uint8_t code) {
    if (code > static_cast<std::uint8_t>(Delimiter::None)) {
      syntax::internal_error("bridge: unknown delimiter");
    }
    return static_cast<Delimiter>(code);
  }

  void lexed(base::Str run) {
    auto tokens = syntax::lex(run, nullptr);
    if (!tokens) syntax::internal_error("bridge: text run that does not lex");
    out_.append(*tokens);
  }

  // Only peeks at the kind: each case takes its whole fixed part, this byte included, through
  // fixed(). The caller has checked that a byte is left.
  void record() {
    // The kind is the first byte of every record's fixed part.
    const auto kind = static_cast<RecordKind>(b_[pos_]);
    switch (kind) {
      case RecordKind::Ident:
      case RecordKind::Literal: {
        // Identifiers and literals share one layout, so the kind alone tells them apart.
        const std::uint8_t* p = fixed(w::ident::kSize);
        if (p[w::ident::aux.at] != 0) syntax::internal_error("bridge: unknown flag");
        Token t;
        t.kind = kind == RecordKind::Ident ? TokenKind::Ident : TokenKind::Literal;
        t.span = span(u32_at(p + w::ident::span.at));
        t.text = text(u32_at(p + w::ident::length.at));
        if (t.text.empty()) syntax::internal_error("bridge: empty token text");
        out_.push(std::move(t));
        return;
      }
      case RecordKind::IdentAt: {
        const std::uint8_t* p = fixed(w::ident_at::kSize);
        if (p[w::ident_at::aux.at] != 0) syntax::internal_error("bridge: unknown flag");
        Token t;
        t.kind = TokenKind::Ident;
        // Location and hygiene are plain table indexes here, so the reserved span codes are not
        // accepted for either.
        t.span = Span::located_at(table(u32_at(p + w::ident_at::location.at)));
        t.hygiene = table(u32_at(p + w::ident_at::hygiene.at)).id;
        t.text = text(u32_at(p + w::ident_at::length.at));
        if (t.text.empty()) syntax::internal_error("bridge: empty token text");
        out_.push(std::move(t));
        return;
      }
      case RecordKind::Punct: {
        const std::uint8_t* p = fixed(w::punct::kSize);
        const std::uint8_t spacing = p[w::punct::spacing.at];
        if (spacing > static_cast<std::uint8_t>(Spacing::Joint)) {
          syntax::internal_error("bridge: unknown spacing");
        }
        const auto c = static_cast<char>(p[w::punct::character.at]);
        if (!is_punct_char(c)) syntax::internal_error("bridge: not a punctuation");
        out_.push_punct(c, static_cast<Spacing>(spacing), span(u32_at(p + w::punct::span.at)));
        return;
      }
      case RecordKind::Open: {
        const std::uint8_t* p = fixed(w::open::kSize);
        const Delimiter d = delimiter(p[w::open::delimiter.at]);
        // The group is remembered by index, as pushing its contents may move the tokens.
        const std::size_t index = out_.open_group(d, span(u32_at(p + w::open::span.at)));
        out_.tokens[index].span_open = span(u32_at(p + w::open::span_open.at));
        open_.push_back(index);
        return;
      }
      case RecordKind::Close: {
        const std::uint8_t* p = fixed(w::close::kSize);
        // Must come before the delimiter check, which reads the top of the stack.
        if (open_.empty()) syntax::internal_error("bridge: close without open");
        if (delimiter(p[w::close::delimiter.at]) != out_.tokens[open_.back()].delimiter) {
          syntax::internal_error("bridge: mismatched delimiters");
        }
        out_.close_group(open_.back(), span(u32_at(p + w::close::span.at)));
        open_.pop_back();
        return;
      }
      case RecordKind::Leaf: {
        const std::uint8_t* p = fixed(w::leaf::kSize);
        if (p[w::leaf::aux.at] != 0) syntax::internal_error("bridge: unknown flag");
        const std::uint32_t k = u32_at(p + w::leaf::leaf.at);
        if (k >= leaves_.size()) syntax::internal_error("bridge: leaf index out of range");
        out_.push(leaves_[k]);
        return;
      }
      case RecordKind::Text: {
        const std::uint8_t* p = fixed(w::text::kSize);
        const std::uint8_t kept = p[w::text::kept.at];
        if (kept != 0 && kept != w::kKept) syntax::internal_error("bridge: unknown text run flag");
        // The shim keeps copies of the first runs only.
        if (kept == w::kKept && runs_.size() >= w::kKeptRuns) {
          syntax::internal_error("bridge: run kept past the kept runs");
        }
        const base::Str run = text(u32_at(p + w::text::length.at));
        // Runs that are not kept are stored too, so that an index counts every Text record: if the
        // first run is not kept and the second is, an Again record names the second as 1.
        runs_.push_back(Run{run, kept == w::kKept ? Run::kKept : Run::kNotKept});
        lexed(run);
        return;
      }
      case RecordKind::Again: {
        const std::uint8_t* p = fixed(w::again::kSize);
        const std::uint8_t last = p[w::again::last.at];
        if (last != 0 && last != w::kLast) {
          syntax::internal_error("bridge: unknown repeated run flag");
        }
        const std::uint32_t k = u32_at(p + w::again::run.at);
        // A run numbered kKeptRuns or higher can never have been kept, so it counts as out of
        // range even when it was read.
        if (k >= runs_.size() || k >= w::kKeptRuns) {
          syntax::internal_error("bridge: repeated run out of range");
        }
        Run& run = runs_[k];
        // The shim copies only what it kept, and has nothing left to copy
        // once it handed on its copy.
        if (run.state == Run::kNotKept) syntax::internal_error("bridge: repeated run not kept");
        if (run.state == Run::kHandedOn) {
          syntax::internal_error("bridge: repeated run already handed on");
        }
        // Set before lexing, but the text stays usable for this last time; only a later Again for
        // the same run is refused.
        if (last == w::kLast) run.state = Run::kHandedOn;
        lexed(run.text);
        return;
      }
    }
    // Reached only for a kind byte that matches no case, since each case returns.
    syntax::internal_error("bridge: unknown record kind");
  }

  base::Slice<std::uint8_t> b_;
  std::size_t pos_ = 0;
  std::uint32_t span_count_;
  const base::Vec<Token>& leaves_;
  syntax::TokenStream out_;
  // Indexes into out_.tokens of the groups not yet closed, innermost last.
  base::Vec<std::size_t> open_;
  base::Vec<Run> runs_;
};

}  // namespace

// The bytes come back as a header followed by one record per token, in token order.
base::Vec<std::uint8_t> encode_input(syntax::Tokens tokens, std::uint32_t span_count) {
  Writer out;
  std::uint32_t leaves = 0;
  for (const Token& t : tokens) {
    // Idents, literals and puncts are leaves, group ends are not: `a ( b )` has two.
    if (t.kind != TokenKind::Open && t.kind != TokenKind::Close) ++leaves;
  }
  const std::size_t header = out.bytes.size();
  std::uint8_t* const room = out.bytes.append_uninitialized(w::header::kSize);
  if (room == nullptr) throw std::bad_alloc();
  std::memset(room, 0, w::header::kSize);
  put_u32(out.at(header) + w::header::span_count.at, span_count);
  put_u32(out.at(header) + w::header::leaf_count.at, leaves);
  base::Vec<Delimiter> open;
  for (const Token& t : tokens) {
    const std::uint32_t span = input_span_code(t.span, span_count);
    switch (t.kind) {
      case TokenKind::Ident:
      case TokenKind::Literal: {
        const auto kind = t.kind == TokenKind::Ident ? RecordKind::Ident : RecordKind::Literal;
        const std::size_t r = out.record(kind, w::ident::kSize);
        put_u32(out.at(r) + w::ident::span.at, span);
        out.text(r, w::ident::length, t.text);
        break;
      }
      case TokenKind::Punct: {
        if (!is_punct_char(t.punct)) syntax::internal_error("bridge: not a punctuation");
        // The record is appended first and its address taken afterwards, so p points into the
        // buffer as it now stands.
        std::uint8_t* p = out.at(out.record(RecordKind::Punct, w::punct::kSize));
        p[w::punct::spacing.at] = static_cast<std::uint8_t>(t.spacing);
        p[w::punct::character.at] = static_cast<std::uint8_t>(t.punct);
        put_u32(p + w::punct::span.at, span);
        break;
      }
      case TokenKind::Open: {
        const std::uint32_t span_open = input_span_code(t.span_open, span_count);
        std::uint8_t* p = out.at(out.record(RecordKind::Open, w::open::kSize));
        p[w::open::delimiter.at] = static_cast<std::uint8_t>(t.delimiter);
        put_u32(p + w::open::span.at, span);
        put_u32(p + w::open::span_open.at, span_open);
        open.push_back(t.delimiter);
        break;
      }
      case TokenKind::Close: {
        // A close must match the innermost open group, so `( [ ) ]` throws at the `)`.
        if (open.empty() || open.back() != t.delimiter) {
          syntax::internal_error("bridge: unbalanced groups in input");
        }
        open.pop_back();
        std::uint8_t* p = out.at(out.record(RecordKind::Close, w::close::kSize));
        p[w::close::delimiter.at] = static_cast<std::uint8_t>(t.delimiter);
        put_u32(p + w::close::span.at, span);
        break;
      }
    }
  }
  // Catches groups still open at the end, which the check at each Close cannot see.
  if (!open.empty()) syntax::internal_error("bridge: unbalanced groups in input");
  // Without the move the bytes would not be moved out, as `out.bytes` is a member and not a local
  // variable of its own.
  return std::move(out.bytes);
}

syntax::TokenStream decode_output(base::Slice<std::uint8_t> buffer, const Decoded& input) {
  return Reader(buffer, input).read();
}

std::uint32_t span_count_of(syntax::Tokens tokens) {
  std::uint32_t count = 0;
  for (const syntax::Token& t : tokens) {
    for (const syntax::Span s : {t.span, t.span_open}) {
      // Ids 0 and 4 give a count of 5, gaps included; tokens that are all at the call site give 0.
      if (!s.is_call_site() && s.id >= count) count = s.id + 1;
    }
  }
  return count;
}

}  // namespace mishapkit::bridge

#include "src/bridge.h"

#include "syntax/diagnostic.h"
#include "syntax/str.h"

namespace mishapkit::bridge_detail {

using syntax::Delimiter;
using syntax::Spacing;
using syntax::Span;
using syntax::Token;
using syntax::TokenKind;

// Leaf indices are stored as origins, where UINT32_MAX means "generated".
inline constexpr std::size_t kMaxLeaves = UINT32_MAX;

class Reader {
 public:
  explicit Reader(syntax::Slice<std::uint8_t> buffer) : buffer_(buffer) {}

  [[nodiscard]] bool at_end() const { return pos_ == buffer_.size(); }

  std::uint8_t u8() {
    need(1);
    return buffer_[pos_++];
  }

  std::uint32_t u32() {
    need(4);
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t{buffer_[pos_ + i]} << (8 * i);
    pos_ += 4;
    return value;
  }

  syntax::String text() {
    const std::uint32_t length = u32();
    need(length);
    syntax::String out(reinterpret_cast<const char*>(buffer_.data() + pos_), length);
    pos_ += length;
    if (out.empty()) syntax::internal_error("bridge: empty token text");
    return out;
  }

 private:
  // Written so that a huge length cannot wrap the comparison around.
  void need(std::size_t n) const {
    if (n > buffer_.size() - pos_) syntax::internal_error("bridge: truncated buffer");
  }

  syntax::Slice<std::uint8_t> buffer_;
  std::size_t pos_ = 0;
};

class Writer {
 public:
  void u8(std::uint8_t value) { bytes.push_back(value); }

  void u32(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }

  void text(syntax::Str s) {
    if (s.empty()) syntax::internal_error("bridge: empty token text");
    if (s.size() > UINT32_MAX) syntax::internal_error("bridge: token text too long");
    u32(static_cast<std::uint32_t>(s.size()));
    bytes.append(s.begin(), s.end());
  }

  syntax::Vec<std::uint8_t> bytes;
};

// The core's spans hold smaller indices than the output format can carry.
static_assert(Span::kMaxId < bridge::kMaxOutputSpanIndex);

// A table index as the core's span; a table too large for the core's spans
// (a billion entries) is refused like any other impossible input.
Span table_span(std::uint32_t index, std::uint32_t span_count) {
  if (index >= span_count) syntax::internal_error("bridge: span outside the span table");
  if (index > Span::kMaxId) syntax::internal_error("bridge: span table too large");
  return Span{index};
}

// Input spans are table indices, or the call site.
Span read_input_span(Reader& in, std::uint32_t span_count) {
  const std::uint32_t code = in.u32();
  if (code == bridge::kCallSiteCode) return Span::call_site();
  return table_span(code, span_count);
}

// Output spans also say how a span's location and hygiene are combined.
Span read_output_span(Reader& in, std::uint32_t span_count) {
  const std::uint32_t code = in.u32();
  if (code == bridge::kCallSiteCode) return Span::call_site();
  if (code == bridge::kMixedSiteCode) return Span::mixed_site();
  const Span span = table_span(code & ~bridge::kLocatedAtBit, span_count);
  return (code & bridge::kLocatedAtBit) != 0 ? Span::located_at(span) : span;
}

std::uint32_t output_span_code(Span span, std::uint32_t span_count) {
  switch (span.kind) {
    case Span::Kind::CallSite:
      return bridge::kCallSiteCode;
    case Span::Kind::MixedSite:
      return bridge::kMixedSiteCode;
    case Span::Kind::Input:
    case Span::Kind::LocatedAt:
      break;
  }
  const std::uint32_t index = span.id;
  if (index >= span_count) syntax::internal_error("bridge: output span outside the span table");
  return span.kind == Span::Kind::LocatedAt ? index | bridge::kLocatedAtBit : index;
}

// The input side writes only what the input format can say.
std::uint32_t input_span_code(Span span, std::uint32_t span_count) {
  if (span.is_call_site()) return bridge::kCallSiteCode;
  const std::uint32_t index = span.id;
  if (span.kind != Span::Kind::Input || index >= span_count) {
    syntax::internal_error("bridge: input span outside the span table");
  }
  return index;
}

Delimiter read_delimiter(std::uint8_t aux) {
  if (aux > static_cast<std::uint8_t>(Delimiter::None)) {
    syntax::internal_error("bridge: unknown delimiter");
  }
  return static_cast<Delimiter>(aux);
}

// Reads the records shared by both directions, one token per record; a Leaf
// record (output only) is resolved through `leaves_in`, or rejected when
// null, which also selects the input's span format.
// Group nesting is tracked with an explicit stack so that no input, however
// deep, can exhaust the call stack.
syntax::TokenStream read_records(Reader& in, std::uint32_t span_count,
                                 syntax::Vec<Token>* leaves_out,
                                 const syntax::Vec<Token>* leaves_in) {
  const auto read_span = leaves_in == nullptr ? read_input_span : read_output_span;
  syntax::TokenStream out;
  syntax::Vec<std::size_t> open;
  while (!in.at_end()) {
    const auto kind = static_cast<bridge::RecordKind>(in.u8());
    const std::uint8_t aux = in.u8();
    Token t;
    switch (kind) {
      case bridge::RecordKind::Ident:
      case bridge::RecordKind::Literal:
        t.kind = kind == bridge::RecordKind::Ident ? TokenKind::Ident : TokenKind::Literal;
        t.span = read_span(in, span_count);
        t.text = in.text();
        break;
      case bridge::RecordKind::Punct:
        if (aux > static_cast<std::uint8_t>(Spacing::Joint)) {
          syntax::internal_error("bridge: unknown spacing");
        }
        t.kind = TokenKind::Punct;
        t.spacing = static_cast<Spacing>(aux);
        t.punct = static_cast<char>(in.u8());
        if (!bridge::is_punct_char(t.punct)) syntax::internal_error("bridge: not a punctuation");
        t.span = read_span(in, span_count);
        break;
      case bridge::RecordKind::Open:
        t.kind = TokenKind::Open;
        t.delimiter = read_delimiter(aux);
        t.span = read_span(in, span_count);
        t.span_open = read_span(in, span_count);
        open.push_back(out.size());
        out.push(std::move(t));
        continue;
      case bridge::RecordKind::Close: {
        if (open.empty()) syntax::internal_error("bridge: close without open");
        Token& opener = out.tokens[open.back()];
        if (read_delimiter(aux) != opener.delimiter) {
          syntax::internal_error("bridge: mismatched delimiters");
        }
        const std::size_t distance = out.size() - open.back();
        if (distance > UINT32_MAX) syntax::internal_error("bridge: group too large");
        t.kind = TokenKind::Close;
        t.delimiter = opener.delimiter;
        t.span = read_span(in, span_count);
        t.match = static_cast<std::uint32_t>(distance);
        opener.match = t.match;
        open.pop_back();
        out.push(std::move(t));
        continue;
      }
      case bridge::RecordKind::Leaf: {
        if (leaves_in == nullptr) syntax::internal_error("bridge: leaf reference in input");
        const std::uint32_t k = in.u32();
        if (k >= leaves_in->size()) syntax::internal_error("bridge: leaf index out of range");
        out.push((*leaves_in)[k]);
        continue;
      }
      default:
        syntax::internal_error("bridge: unknown record kind");
    }
    if (leaves_out != nullptr) {
      if (leaves_out->size() >= kMaxLeaves) syntax::internal_error("bridge: too many leaves");
      t.origin = static_cast<std::uint32_t>(leaves_out->size());
      leaves_out->push_back(t);
    }
    out.push(std::move(t));
  }
  if (!open.empty()) syntax::internal_error("bridge: unclosed group");
  return out;
}

bool same_leaf(const Token& a, const Token& b) {
  if (a.kind != b.kind || a.span != b.span) return false;
  if (a.kind == TokenKind::Punct) return a.punct == b.punct && a.spacing == b.spacing;
  return a.text == b.text;
}

// Writes `tokens` as records. With `leaves` (the output), a token that still
// equals the input leaf it came from becomes a Leaf record, and spans use the
// output's codes; without, the input's.
void write_records(Writer& w, syntax::Tokens tokens, std::uint32_t span_count,
                   const syntax::Vec<Token>* leaves) {
  const auto span_code = leaves == nullptr ? input_span_code : output_span_code;
  syntax::Vec<Delimiter> open;
  for (const Token& t : tokens) {
    if (leaves != nullptr && t.kind != TokenKind::Open && t.kind != TokenKind::Close &&
        t.origin < leaves->size() && same_leaf(t, (*leaves)[t.origin])) {
      w.u8(static_cast<std::uint8_t>(bridge::RecordKind::Leaf));
      w.u8(0);
      w.u32(t.origin);
      continue;
    }
    const std::uint32_t span = span_code(t.span, span_count);
    switch (t.kind) {
      case TokenKind::Ident:
      case TokenKind::Literal:
        w.u8(static_cast<std::uint8_t>(t.kind == TokenKind::Ident ? bridge::RecordKind::Ident
                                                                  : bridge::RecordKind::Literal));
        w.u8(0);
        w.u32(span);
        w.text(t.text);
        break;
      case TokenKind::Punct:
        if (!bridge::is_punct_char(t.punct)) syntax::internal_error("bridge: not a punctuation");
        w.u8(static_cast<std::uint8_t>(bridge::RecordKind::Punct));
        w.u8(static_cast<std::uint8_t>(t.spacing));
        w.u8(static_cast<std::uint8_t>(t.punct));
        w.u32(span);
        break;
      case TokenKind::Open:
        w.u8(static_cast<std::uint8_t>(bridge::RecordKind::Open));
        w.u8(static_cast<std::uint8_t>(t.delimiter));
        w.u32(span);
        w.u32(span_code(t.span_open, span_count));
        open.push_back(t.delimiter);
        break;
      case TokenKind::Close:
        if (open.empty() || open.back() != t.delimiter) {
          syntax::internal_error("bridge: unbalanced groups in output");
        }
        open.pop_back();
        w.u8(static_cast<std::uint8_t>(bridge::RecordKind::Close));
        w.u8(static_cast<std::uint8_t>(t.delimiter));
        w.u32(span);
        break;
    }
  }
  if (!open.empty()) syntax::internal_error("bridge: unbalanced groups in output");
}

}  // namespace mishapkit::bridge_detail

namespace mishapkit::bridge {

bool is_punct_char(char c) {
  constexpr syntax::Str kPunct = "=<>!~+-*/%^&|@.,;:#$?'";
  return c != 0 && kPunct.find(c) != syntax::Str::npos;
}

Decoded decode_input(syntax::Slice<std::uint8_t> buffer) {
  bridge_detail::Reader in(buffer);
  Decoded out;
  out.span_count = in.u32();
  const std::uint32_t leaf_count = in.u32();
  out.tokens = bridge_detail::read_records(in, out.span_count, &out.leaves, nullptr);
  if (out.leaves.size() != leaf_count) syntax::internal_error("bridge: wrong leaf count");
  return out;
}

syntax::Vec<std::uint8_t> encode_input(syntax::Tokens tokens, std::uint32_t span_count) {
  bridge_detail::Writer w;
  std::uint32_t leaves = 0;
  for (const syntax::Token& t : tokens) {
    if (t.kind != syntax::TokenKind::Open && t.kind != syntax::TokenKind::Close) ++leaves;
  }
  w.u32(span_count);
  w.u32(leaves);
  bridge_detail::write_records(w, tokens, span_count, nullptr);
  return std::move(w.bytes);
}

syntax::Vec<std::uint8_t> encode_output(syntax::Tokens tokens, const Decoded& input) {
  bridge_detail::Writer w;
  bridge_detail::write_records(w, tokens, input.span_count, &input.leaves);
  return std::move(w.bytes);
}

syntax::TokenStream decode_output(syntax::Slice<std::uint8_t> buffer, const Decoded& input) {
  bridge_detail::Reader in(buffer);
  return bridge_detail::read_records(in, input.span_count, nullptr, &input.leaves);
}

}  // namespace mishapkit::bridge

// The byte format the Rust shim and the core exchange token streams in.
//
// Both directions are a sequence of records, integers little-endian:
//
//   input  = header record*
//   header = u32 span_count, u32 leaf_count
//   record = u8 kind, u8 aux, payload
//
//   kind     aux        payload
//   Ident    0          u32 span, u32 length, bytes   (text with `r#` when raw)
//   Punct    spacing    u8 character, u32 span
//   Literal  0          u32 span, u32 length, bytes   (source text)
//   Open     delimiter  u32 span, u32 span_open
//   Close    delimiter  u32 span                      (span_close)
//   Leaf     0          u32 leaf index                (output only)
//   Text     0          u32 length, bytes             (output only)
//
// A span in the input is an index into the shim's table of the compiler's
// spans, or 0xFFFFFFFF for the call site. In the input, leaves (Ident,
// Punct, Literal) are numbered depth first from 0; an output Leaf record
// stands for input leaf k unchanged, so the shim reuses the compiler's own
// token instead of re-parsing its text. The output carries no header: its
// Open records hold the span the shim gives the whole group.
//
// An output span says how the shim builds the compiler's span:
//
//   0xFFFFFFFF          Span::call_site()
//   0xFFFFFFFE          Span::mixed_site()
//   0x80000000 | k      Span::call_site().located_at(table[k])
//   k < 0x80000000      table[k], as it came
//
// so an output span index is below 0x7FFFFFFE, which no real table reaches
// (the core's spans hold indices below 2^30 - 1: a larger table is refused).
//
// The input comes from another language's code, so decoding trusts nothing:
// every length, index and nesting is checked, and a malformed buffer is an
// internal error, never a read out of bounds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "syntax/slice.h"
#include "syntax/str.h"
#include "syntax/token.h"

namespace mishapkit::bridge {

inline constexpr std::uint32_t kCallSiteCode = 0xFFFFFFFF;
inline constexpr std::uint32_t kMixedSiteCode = 0xFFFFFFFE;
inline constexpr std::uint32_t kLocatedAtBit = 0x80000000;
// Output span indices stay below this, clear of the two codes above.
inline constexpr std::uint32_t kMaxOutputSpanIndex = kMixedSiteCode & ~kLocatedAtBit;

enum class RecordKind : std::uint8_t {
  Ident = 0,
  Punct = 1,
  Literal = 2,
  Open = 3,
  Close = 4,
  Leaf = 5,
  Text = 6
};

// Bytes in memory from std::malloc, so that the C entry can hand the output
// to the shim without a copy. Grows by doubling; appends whole fields.
class Bytes {
 public:
  Bytes() = default;
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  Bytes(Bytes&& other) noexcept;
  Bytes& operator=(Bytes&& other) noexcept;
  ~Bytes();

  [[nodiscard]] const std::uint8_t* data() const { return data_; }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  std::uint8_t operator[](std::size_t i) const { return data_[i]; }
  std::uint8_t* mutable_data() { return data_; }

  void reserve(std::size_t n);
  // Room for `n` more bytes at the end, for the caller to fill.
  std::uint8_t* extend(std::size_t n);
  void truncate(std::size_t n) { size_ = n; }
  // Ownership passes to the caller, who frees with std::free; may be null
  // when empty.
  std::uint8_t* release();

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

struct Decoded {
  syntax::TokenStream tokens;
  std::uint32_t span_count = 0;
  // The input's leaves in depth-first order; tokens[i].origin indexes this.
  syntax::Vec<syntax::Token> leaves;
};

// Input buffer (from the shim) to tokens whose spans are table indices and
// whose leaves carry their leaf index as origin. Throws syntax::InternalError
// on a malformed buffer.
Decoded decode_input(syntax::Slice<std::uint8_t> buffer);

// The shim's side of decode_input, for tests and tools: writes `tokens` as an
// input buffer, numbering the leaves as it goes (their origins are ignored).
syntax::Vec<std::uint8_t> encode_input(syntax::Tokens tokens, std::uint32_t span_count);

// Output tokens to bytes. A token whose origin names an input leaf it still
// equals (same kind, text, character, spacing and span, kind of span
// included) becomes a Leaf record; anything else is written in full. Throws
// syntax::InternalError on a token the shim could not rebuild: a span
// outside the table, a character that is not punctuation, an unbalanced
// group.
// Runs of tokens that can be written as Text records are (see above), when
// they hold at least kMinTextRun tokens: a shorter run is cheaper to build
// token by token than to parse.
inline constexpr std::size_t kMinTextRun = 8;
Bytes encode_output(syntax::Tokens tokens, const Decoded& input,
                    std::size_t min_text_run = kMinTextRun);

// The shim's side of encode_output, for tests: Leaf records become copies of
// `input.leaves[k]`, Text records are lexed (at the call site). Throws syntax::InternalError on a
// malformed buffer.
syntax::TokenStream decode_output(syntax::Slice<std::uint8_t> buffer, const Decoded& input);

// True for the characters the compiler accepts as a punctuation token.
bool is_punct_char(char c);

}  // namespace mishapkit::bridge

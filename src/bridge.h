// The byte format the Rust shim and the core exchange token streams in. Its
// codes, flags and field layouts are defined once, in src/wire.def (read
// here through src/wire.h, and by the shim through the module that
// src/shim/generate_wire.rs makes of it); this
// says what they mean.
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
//   Text     kept       u32 length, bytes             (output only)
//   Again    last       u32 run                       (output only)
//   IdentAt  0          u32 location, u32 hygiene,    (output only)
//                       u32 length, bytes
//
// A span in the input is an index into the shim's table of the compiler's
// spans, or 0xFFFFFFFF for the call site. In the input, leaves (Ident,
// Punct, Literal) are numbered depth first from 0; an output Leaf record
// stands for input leaf k unchanged, so the shim reuses the compiler's own
// token instead of re-parsing its text. The output carries no header: its
// Open records hold the span the shim gives the whole group.
//
// A Text record holds whole token trees, every one at the call site,
// written as Rust source: the shim turns the run into tokens with one parse
// (`TokenStream::from_str`), which in an unoptimised shim, as cargo builds
// proc macros, costs less than building its tokens one by one. Only tokens
// that parse back exactly as they are go into text: ASCII identifiers that
// are not raw, decimal integers (with an integer suffix), strings of
// printable ASCII with simple escapes, punctuation whose spacing the parse
// reproduces (joint only before more punctuation that does not open a
// comment, an apostrophe only joint before a lifetime's name), and groups
// with visible delimiters whose spans are all the call site. Tokens are
// separated by one space, except after joint punctuation, and a run that
// would begin `#!` begins with a space (a parse takes a first line `#!...`
// without a `[` after it for an interpreter line and drops it). The parse gives
// every token, delimiters included, the call-site span, as the records
// would; the encoder writes a run as text only when it is long enough to
// pay for the parse.
//
// A run whose text is that of an earlier Text record is an Again record
// instead, naming the earlier record by its number among the output's Text
// records (0 the first): the shim then copies the stream it parsed, which
// costs it a small fraction of a parse. The named record has aux 1 (kept),
// so that the shim keeps a copy of its parse; the last Again record naming
// it has aux 1 (last), so that the shim hands on that copy instead of
// copying it again. Any other aux is 0. Only the first kKeptRuns Text
// records are named, so that the shim holds its copies in a fixed array.
//
// An output span says how the shim builds the compiler's span:
//
//   0xFFFFFFFF          Span::call_site()
//   0xFFFFFFFE          Span::mixed_site()
//   0x80000000 | k      Span::call_site().located_at(table[k])
//   k < 0x80000000      table[k], as it came
//
// An identifier whose location and hygiene are those of two different
// input spans (Token::hygiene) is an IdentAt record, whose two fields are
// table indices: the shim builds table[hygiene].located_at(table[location]).
//
// So an output span index is below 0x7FFFFFFE, which no real table reaches
// (the core's spans hold indices below 2^30 - 1: a larger table is refused).
//
// The input comes from another language's code, so decoding trusts nothing:
// every length, index and nesting is checked, and a malformed buffer is an
// internal error, never a read out of bounds.
#pragma once

#include "base/always_inline.h"
#include "base/int_types.h"
#include "base/slice.h"
#include "base/str.h"
#include "src/wire.h"
#include "syntax/token.h"

namespace mishapkit::bridge {

using wire::RecordKind;
inline constexpr uint32_t kCallSiteCode = wire::kCallSite;
inline constexpr uint32_t kMixedSiteCode = wire::kMixedSite;
inline constexpr uint32_t kLocatedAtBit = wire::kLocatedAtBit;
// Output span indices stay below this, clear of the two codes above.
inline constexpr uint32_t kMaxOutputSpanIndex = wire::kMaxOutputSpanIndex;
// How many of an output's first Text records Again records may name (the
// shim's KEPT_RUNS).
inline constexpr size_t kKeptRuns = wire::kKeptRuns;

// Bytes in memory from BASE_C_MALLOC, so that the C entry can hand the output
// to the shim without a copy. Grows by doubling; appends whole fields.
class Bytes {
 public:
  Bytes() = default;
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  Bytes(Bytes&& other) noexcept;
  Bytes& operator=(Bytes&& other) noexcept;
  ~Bytes();

  [[nodiscard]] const uint8_t* data() const { return data_; }
  [[nodiscard]] size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] size_t capacity() const { return capacity_; }
  uint8_t operator[](size_t i) const { return data_[i]; }
  uint8_t* mutable_data() { return data_; }

  void reserve(size_t n);
  // Room for `n` more bytes at the end, for the caller to fill. Inline even
  // unoptimised: the writer calls it for every field of every record.
  // Out of memory, nullptr (and recorded, base/failure.h).
  BASE_ALWAYS_INLINE uint8_t* extend(size_t n) {
    if (n > capacity_ - size_) {
      make_room(n);
      if (n > capacity_ - size_) return nullptr;
    }
    uint8_t* p = data_ + size_;
    size_ += n;
    return p;
  }
  void truncate(size_t n) { size_ = n; }
  // Ownership passes to the caller, who frees with BASE_C_FREE; may be null
  // when empty.
  uint8_t* release();

 private:
  void make_room(size_t n);

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

struct Decoded {
  // The input's records as they came, each token text followed by a NUL:
  // the tokens and leaves borrow their text from here (a copy of them
  // copies a pointer), so they and every copy must not outlive this.
  Bytes text;
  syntax::TokenStream tokens;
  uint32_t span_count = 0;
  // The input's leaves in depth-first order; tokens[i].origin indexes this.
  base::Vec<syntax::Token> leaves;
};

// Input buffer (from the shim) to tokens whose spans are table indices and
// whose leaves carry their leaf index as origin, their text borrowed from
// the result's `text` (which the C entry keeps until its answer is written).
// A malformed buffer is an internal error (syntax::internal_error), for its
// first fault in reading order.
Decoded decode_input(base::Slice<uint8_t> buffer);

// Output tokens to bytes. A token whose origin names an input leaf it still
// equals (same kind, text, character, spacing and span, kind of span
// included) becomes a Leaf record; anything else is written in full. An
// internal error (syntax::internal_error) for a token the shim could not
// rebuild: a span
// outside the table, a character that is not punctuation, an unbalanced
// group.
// Runs of tokens that text can carry (see above) become Text records when
// they hold at least `min_text_run` tokens (SIZE_MAX: never); measured in
// the shim, a shorter run is no cheaper to parse than to build.
inline constexpr size_t kMinTextRun = 8;
Bytes encode_output(syntax::Tokens tokens, const Decoded& input, size_t min_text_run = kMinTextRun);

// The shim's sides of both, for tests, tools and fuzzers, are in
// test_support/bridge_codec.h.

// True for the characters the compiler accepts as a punctuation token.
bool is_punct_char(char c);

}  // namespace mishapkit::bridge

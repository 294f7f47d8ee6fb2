// The shim's side of the bridge's byte format, for tests, tools and
// fuzzers: the input as the shim writes it, the output as the shim reads it.
// The crate never compiles this: the shim is the real one.
#pragma once

#include <cstdint>

#include "base/slice.h"
#include "base/vec.h"
#include "src/bridge.h"
#include "syntax/token.h"

namespace mishapkit::bridge {

// Writes `tokens` as an input buffer, numbering the leaves as it goes (their
// origins are ignored). Throws base::InternalError on what the input
// format cannot say: a span that is not the call site or in the table, a
// character that is not punctuation, empty text, unbalanced groups.
base::Vec<std::uint8_t> encode_input(syntax::Tokens tokens, std::uint32_t span_count);

// How many entries of a span table `tokens` name: one past the largest
// index among their spans (the span_count encode_input takes for them).
std::uint32_t span_count_of(syntax::Tokens tokens);

// Reads an output buffer as the shim does: Leaf records become copies of
// `input.leaves[k]`, Text records are lexed (every token at the call site),
// Again records lexed as the run they name, which must be kept and not yet
// handed on by an earlier last Again, and IdentAt records become identifiers
// located at one span with the hygiene of another (Token::hygiene). Throws
// base::InternalError on a malformed buffer, for its first fault in
// reading order.
syntax::TokenStream decode_output(base::Slice<std::uint8_t> buffer, const Decoded& input);

}  // namespace mishapkit::bridge

// The C entry as the shim calls it, for the tests that go through it:
// source text as the shim's input buffer, and one call's answer.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/slice.h"
#include "base/vec.h"
#include "src/bridge.h"
#include "src/lib.h"
#include "syntax/lexer.h"
#include "test_support/bridge_codec.h"

namespace testing_support {

// Source text as the shim's input buffer, its spans indexing the table the
// lexer filled, and the buffer as the core decodes it.
struct ShimInput {
  syntax::SpanTable spans;
  std::uint32_t span_count = 0;
  base::Vec<std::uint8_t> bytes;
  mishapkit::bridge::Decoded decoded;
};

inline std::unique_ptr<ShimInput> shim_input(std::string_view source) {
  auto in = std::make_unique<ShimInput>();
  auto tokens = syntax::lex(source, &in->spans);
  EXPECT_TRUE(tokens.ok()) << source;
  in->span_count = mishapkit::bridge::span_count_of(*tokens);
  in->bytes = mishapkit::bridge::encode_input(*tokens, in->span_count);
  in->decoded = mishapkit::bridge::decode_input(in->bytes);
  return in;
}

// One call of the C entry: its status, and the output it handed over
// (copied, then given back to the entry).
struct EntryAnswer {
  int status = -1;
  std::vector<std::uint8_t> output;
};

inline EntryAnswer call_entry(base::Slice<std::uint8_t> input) {
  std::uint8_t* out = nullptr;
  std::size_t len = 0;
  EntryAnswer answer;
  answer.status = mishapkit_derive_error(input.data(), input.size(), &out, &len);
  if (out != nullptr) {
    answer.output.assign(out, out + len);
    mishapkit_free(out, len);
  }
  return answer;
}

}  // namespace testing_support

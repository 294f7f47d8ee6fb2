#include "src/lib.h"

#include "base/c_library.h"
#include "base/failure.h"
#include "base/int_types.h"
#include "base/move.h"
#include "base/str.h"
#include "src/bridge.h"
#include "src/expand.h"
#include "syntax/diagnostic.h"
#include "syntax/parse.h"

namespace mishapkit {

syntax::TokenStream derive_error(syntax::TokenStream input) {
  auto parsed = syntax::parse_derive_input(base::move(input));
  if (!parsed) return syntax::to_compile_error(parsed.error());
  return derive(*parsed);
}

}  // namespace mishapkit

namespace mishapkit::lib_detail {

// What the shim is told; the numbers are part of its contract.
enum Status : int {
  kOk = 0,             // the output holds token records
  kInternalError = 1,  // the output holds the message (UTF-8)
  kOutOfMemory = 2,    // there is no output
};

// Hands `bytes` to the shim in memory it frees with mishapkit_free.
bool hand_over(const void* bytes, size_t size, uint8_t** output, size_t* output_len) {
  auto* copy = static_cast<uint8_t*>(BASE_C_MALLOC(size == 0 ? 1 : size));
  if (copy == nullptr) return false;
  if (size != 0) BASE_C_MEMCPY(copy, bytes, size);
  *output = copy;
  *output_len = size;
  return true;
}

int fail(base::Str message, uint8_t** output, size_t* output_len) {
  return hand_over(message.data(), message.size(), output, output_len) ? kInternalError
                                                                       : kOutOfMemory;
}

}  // namespace mishapkit::lib_detail

// The one entry the Rust shim calls. The invocation's failures are
// recorded in its own Failure (base/failure.h), read after each step: a
// step that failed has left a result that is thrown away here.
extern "C" int mishapkit_derive_error(const uint8_t* input, size_t input_len, uint8_t** output,
                                      size_t* output_len) {
  using namespace mishapkit::lib_detail;
  *output = nullptr;
  *output_len = 0;
  base::Failure failure;
  const base::FailureScope scope(failure);
  const auto failed = [&]() -> int {
    if (failure.out_of_memory) return kOutOfMemory;
    return fail(failure.internal_error, output, output_len);
  };
  auto decoded = mishapkit::bridge::decode_input(base::Slice<uint8_t>(input, input_len));
  if (failure.failed()) return failed();
  const auto result = mishapkit::derive_error(base::move(decoded.tokens));
  if (failure.failed()) return failed();
  auto bytes = mishapkit::bridge::encode_output(result, decoded);
  if (failure.failed()) return failed();
  // Already in malloc'd memory: handed over as it is, unless empty.
  const size_t size = bytes.size();
  if (size == 0) return hand_over(nullptr, 0, output, output_len) ? kOk : kOutOfMemory;
  *output = bytes.release();
  *output_len = size;
  return kOk;
}

extern "C" void mishapkit_free(uint8_t* buffer, size_t /*len*/) { BASE_C_FREE(buffer); }

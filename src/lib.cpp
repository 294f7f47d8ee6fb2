#include "src/lib.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/str.h"
#include "src/bridge.h"
#include "src/expand.h"
#include "syntax/diagnostic.h"
#include "syntax/parse.h"

namespace mishapkit {

syntax::TokenStream derive_error(syntax::TokenStream input) {
  auto parsed = syntax::parse_derive_input(std::move(input));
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
bool hand_over(const void* bytes, std::size_t size, std::uint8_t** output,
               std::size_t* output_len) {
  auto* copy = static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
  if (copy == nullptr) return false;
  if (size != 0) std::memcpy(copy, bytes, size);
  *output = copy;
  *output_len = size;
  return true;
}

int fail(syntax::Str message, std::uint8_t** output, std::size_t* output_len) {
  return hand_over(message.data(), message.size(), output, output_len) ? kInternalError
                                                                       : kOutOfMemory;
}

}  // namespace mishapkit::lib_detail

// The one entry the Rust shim calls. Nothing thrown may unwind into Rust, so
// every exception ends here as a status.
extern "C" int mishapkit_derive_error(const std::uint8_t* input, std::size_t input_len,
                                      std::uint8_t** output, std::size_t* output_len) {
  using namespace mishapkit::lib_detail;
  *output = nullptr;
  *output_len = 0;
  try {
    auto decoded = mishapkit::bridge::decode_input(syntax::Slice<std::uint8_t>(input, input_len));
    const auto result = mishapkit::derive_error(std::move(decoded.tokens));
    auto bytes = mishapkit::bridge::encode_output(result, decoded);
    // Already in malloc'd memory: handed over as it is, unless empty.
    const std::size_t size = bytes.size();
    if (size == 0) return hand_over(nullptr, 0, output, output_len) ? kOk : kOutOfMemory;
    *output = bytes.release();
    *output_len = size;
    return kOk;
  } catch (const syntax::InternalError& e) {
    return fail(e.what != nullptr ? e.what : "unknown", output, output_len);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  } catch (const std::exception& e) {
    return fail(e.what(), output, output_len);
  } catch (...) {
    return fail("unknown exception", output, output_len);
  }
}

extern "C" void mishapkit_free(std::uint8_t* buffer, std::size_t /*len*/) { std::free(buffer); }

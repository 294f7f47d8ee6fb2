// Arbitrary bytes through the lexer and the whole pipeline.
//
// Whatever the input, the derive must answer with tokens: a diagnostic is a
// fine answer, an internal error or a crash is a finding. The answer must
// itself be valid tokens: printed and lexed again, it must lex.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  fuzz_check::expand_and_check(source);
  return 0;
}

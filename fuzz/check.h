// What every fuzz target checks about one input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "src/lib.h"
#include "syntax/diagnostic.h"
#include "syntax/lexer.h"
#include "syntax/print.h"

namespace fuzz_check {

[[noreturn]] inline void finding(const char* what, std::string_view detail) {
  std::fprintf(stderr, "finding: %s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// Lexes `source`; when it lexes, runs the derive on it and checks the answer.
// Returns whether the input reached the derive.
inline bool expand_and_check(std::string_view source) {
  syntax::SpanTable spans;
  auto tokens = syntax::lex(source, &spans);
  if (!tokens) return false;
  syntax::TokenStream output;
  try {
    output = mishapkit::derive_error(std::move(*tokens));
  } catch (const syntax::InternalError& e) {
    finding(e.what, source);
  }
  // The canonical print of the answer is Rust the compiler can lex.
  const std::string printed = syntax::to_string(output);
  if (!syntax::lex(printed, nullptr)) finding("output does not lex again", printed);
  const std::string readable = syntax::pretty(output);
  if (!syntax::lex(readable, nullptr)) finding("pretty output does not lex again", readable);
  return true;
}

}  // namespace fuzz_check

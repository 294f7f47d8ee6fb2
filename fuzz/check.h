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
  } catch (const base::InternalError& e) {
    finding(e.what, source);
  }
  // The canonical print of the answer is Rust the compiler can lex, and
  // lexes back to the same tokens; so does the readable print.
  const std::string printed = syntax::to_string(output);
  auto again = syntax::lex(printed, nullptr);
  if (!again) finding("output does not lex again", printed);
  if (syntax::to_string(*again) != printed) finding("output lexes to other tokens", printed);
  const std::string readable = syntax::pretty(output);
  auto readable_again = syntax::lex(readable, nullptr);
  if (!readable_again) finding("pretty output does not lex again", readable);
  if (syntax::to_string(*readable_again) != printed) {
    finding("pretty output lexes to other tokens", readable);
  }
  return true;
}

}  // namespace fuzz_check

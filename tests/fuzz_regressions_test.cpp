// Inputs the fuzz targets found, each kept as the smallest form that showed
// the fault. Every one must now meet what the fuzzers check: the derive
// answers with tokens (no internal error), and the answer, printed, lexes
// again to the same tokens.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "src/lib.h"
#include "syntax/diagnostic.h"
#include "syntax/lexer.h"
#include "syntax/print.h"
#include "test_support/pretty.h"
#include "tools/std_interop.h"

namespace fuzz_regressions_test {

// Runs the fuzzers' checks on `source`; returns "" when they hold, otherwise
// what failed. Input that does not lex never reaches the derive.
std::string check(std::string_view source) {
  auto tokens = syntax::lex(source, nullptr);
  if (!tokens) return "";
  syntax::TokenStream output;
  try {
    output = mishapkit::derive_error(std::move(*tokens));
  } catch (const base::InternalError& e) {
    return std::string("internal error: ") + e.what;
  }
  const std::string printed = syntax::to_string(output);
  auto again = syntax::lex(printed, nullptr);
  if (!again) return "output does not lex again: " + again.error().message + "\n" + printed;
  if (syntax::to_string(*again) != printed) return "output lexes to other tokens:\n" + printed;
  auto pretty = syntax::lex(syntax::pretty(output), nullptr);
  if (!pretty) return "pretty output does not lex again: " + pretty.error().message;
  if (syntax::to_string(*pretty) != printed) return "pretty output lexes to other tokens";
  return "";
}

TEST(FuzzRegressions, FoundInputsPassTheFuzzChecks) {
  struct Case {
    const char* what;
    std::string_view source;
  };
  const Case cases[] = {
      // A byte that starts a two-byte sequence, before a quote: lexed as a
      // lifetime whose name swallowed nothing, it printed as text that reads
      // back as an unterminated character literal.
      {"invalid UTF-8 after an apostrophe",
       std::string_view("#[error(\"\"'\xd4';')]struct d;", 29)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check(c.source), "") << c.what;
  }
}

// The compiler hands over valid UTF-8 only; the lexer refuses anything else
// up front, at the first bad byte, instead of lexing it into tokens that do
// not print back.
TEST(FuzzRegressions, LexerRefusesInvalidUtf8AtTheFirstBadByte) {
  struct Case {
    std::string_view source;
    std::uint32_t bad_at;  // byte offset, or UINT32_MAX when the source is valid
  };
  const Case cases[] = {
      {"struct \xc3\xa9;", UINT32_MAX},                  // é
      {"struct E; // \xe2\x82\xac", UINT32_MAX},         // € in a comment
      {"struct \xf0\x9d\x90\x80;", UINT32_MAX},          // a four-byte letter (U+1D400)
      {"struct \xd4';", 7},                              // lead byte, no continuation
      {"struct \x80;", 7},                               // lone continuation byte
      {"struct \xc0\x80;", 7},                           // overlong NUL
      {"struct \xe0\x80\xaf;", 7},                       // overlong three-byte form
      {"struct \xed\xa0\x80;", 7},                       // a surrogate
      {"struct \xf4\x90\x80\x80;", 7},                   // past U+10FFFF
      {"struct \xf5\x80\x80\x80;", 7},                   // never a lead byte
      {"\"ok\" \"\xe2\x82\"", 6},                        // cut short inside a string
      {std::string_view("struct E; \xe2\x82", 12), 10},  // cut short at the end
  };
  for (const Case& c : cases) {
    syntax::SpanTable spans;
    auto tokens = syntax::lex(c.source, &spans);
    if (c.bad_at == UINT32_MAX) {
      EXPECT_TRUE(tokens.ok()) << c.source;
      continue;
    }
    ASSERT_FALSE(tokens.ok()) << c.source;
    EXPECT_EQ(tokens.error().message, "source is not valid UTF-8");
    const auto* at = spans.find(tokens.error().start);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->begin, c.bad_at) << c.source;
  }
}

}  // namespace fuzz_regressions_test

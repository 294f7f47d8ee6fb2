// Inputs no real program writes, which must still get an answer: nesting far
// beyond the depth limit gets one clear compile error (never a stack
// overflow), and very large definitions expand completely.
#include <gtest/gtest.h>

#include <string>

#include "src/lib.h"
#include "syntax/lexer.h"
#include "syntax/parse.h"
#include "syntax/print.h"
#include "tests/support.h"

namespace {

using testing_support::canon;

std::string expand(const std::string& source) {
  auto tokens = syntax::lex(source, nullptr);
  if (!tokens) return "lex error: " + tokens.error().message;
  return syntax::to_string(mishapkit::derive_error(std::move(*tokens)));
}

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

std::string too_deep_error() {
  return canon(R"(::core::compile_error! { "nesting deeper than 256 levels is not supported" })");
}

struct DeepCase {
  const char* name;
  std::string source;
};

TEST(Limits, DeepNestingIsOneCompileError) {
  constexpr std::size_t kDepth = 100000;
  const DeepCase cases[] = {
      {"groups in a field type",
       "struct E { a: [" + repeat("(", kDepth) + repeat(")", kDepth) + "; 1] }"},
      {"references", "struct E { a: " + repeat("&", kDepth) + "u8 }"},
      {"generic arguments",
       "struct E { a: " + repeat("Box<", kDepth) + "u8" + repeat(">", kDepth) + " }"},
      {"attribute arguments",
       "#[error(\"x\", " + repeat("(", kDepth) + repeat(")", kDepth) + ")] struct E;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(expand(c.source), too_deep_error()) << c.name;
  }
}

TEST(Limits, NestingAtTheLimitStillExpands) {
  // Field types well inside the limit are ordinary input.
  const std::string source =
      "#[error(\"x\")] struct E { a: " + repeat("Box<", 100) + "u8" + repeat(">", 100) + " }";
  const std::string out = expand(source);
  EXPECT_NE(out.find(canon("impl std::error::Error for E")), std::string::npos) << out.substr(0, 300);
}

TEST(Limits, TenThousandVariantsExpand) {
  std::string source = "enum E {";
  for (int i = 0; i < 10000; ++i) {
    source +=
        " #[error(\"variant " + std::to_string(i) + " {0}\")] V" + std::to_string(i) + "(u8),";
  }
  source += " }";
  const std::string out = expand(source);
  EXPECT_NE(out.find(canon("E::V9999 (_0) =>")), std::string::npos);
}

TEST(Limits, TenThousandFieldsExpand) {
  std::string source = "#[error(\"{f9999}\")] struct E {";
  for (int i = 0; i < 10000; ++i) source += " f" + std::to_string(i) + ": u8,";
  source += " }";
  const std::string out = expand(source);
  EXPECT_NE(out.find(canon("f9999 = f9999.as_display()")), std::string::npos);
}

TEST(Limits, HundredThousandPlaceholdersExpand) {
  const std::string source = "#[error(\"" + repeat("{0}", 100000) + "\")] struct E(u8);";
  const std::string out = expand(source);
  // Every placeholder names the one field; one argument serves them all.
  EXPECT_NE(out.find(repeat("{field__0}", 3)), std::string::npos);
  EXPECT_NE(out.find(canon("field__0 = _0.as_display()")), std::string::npos);
}

}  // namespace

// Golden files: output a test expects, kept whole in tests/golden/ and
// compared byte for byte. MISHAPKIT_BLESS=1 (as for the compile-fail tests)
// writes the actual output into the file instead of comparing.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace testing_support {

inline bool blessing() {
  const char* value = std::getenv("MISHAPKIT_BLESS");
  return value != nullptr && std::string_view(value) != "0";
}

// Expects tests/golden/NAME to hold `actual`; a missing file holds nothing.
// Blessing writes `actual` there, folders and all.
inline void expect_golden(const std::string& name, const std::string& actual,
                          const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  const std::filesystem::path path =
      std::filesystem::path(MISHAPKIT_SOURCE_DIR) / "tests" / "golden" / name;
  std::string expected;
  if (std::ifstream in(path, std::ios::binary); in) {
    std::ostringstream text;
    text << in.rdbuf();
    expected = text.str();
  }
  if (expected == actual) return;
  if (blessing()) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << actual;
    if (!out) ADD_FAILURE_AT(file, line) << "cannot bless " << path;
    return;
  }
  const testing::ScopedTrace trace(
      file, line, path.string() + " differs (MISHAPKIT_BLESS=1 accepts the actual output)");
  EXPECT_EQ(expected, actual);
}

}  // namespace testing_support

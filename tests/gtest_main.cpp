// The unit tests' main: GoogleTest's, plus the message of an exception a test
// did not expect. GoogleTest shows a std::exception's what(), but the core's
// internal errors are no std::exception (the core stays off the standard
// library's headers), so it would only say "Unknown C++ exception".
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "tests/exception_text.h"

namespace {

class ExceptionMessagePrinter : public testing::EmptyTestEventListener {
  void OnTestPartResult(const testing::TestPartResult& result) override {
    // GoogleTest reports an exception it cannot name from inside its
    // catch-all handler, where that exception is still the current one.
    constexpr std::string_view kUnnamed = "Unknown C++ exception";
    if (!result.failed() ||
        std::string_view(result.message()).substr(0, kUnnamed.size()) != kUnnamed) {
      return;
    }
    const std::string text = testing_support::current_exception_text();
    if (text.empty()) return;
    std::printf("The exception was %s\n", text.c_str());
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Appended after GoogleTest's printer, so the message follows its report.
  testing::UnitTest::GetInstance()->listeners().Append(new ExceptionMessagePrinter);
  return RUN_ALL_TESTS();
}

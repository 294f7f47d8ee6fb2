// What an exception the tests did not expect says, for the unit tests' main
// (tests/gtest_main.cpp) to show beside GoogleTest's own report.
#pragma once

#include <exception>
#include <string>

#include "syntax/diagnostic.h"

namespace testing_support {

// The exception being handled, by type and message, when it is one that
// GoogleTest cannot name itself (it names a std::exception by its what());
// "" otherwise, and outside a handler.
inline std::string current_exception_text() {
  const std::exception_ptr current = std::current_exception();
  if (!current) return "";
  try {
    std::rethrow_exception(current);
  } catch (const base::InternalError& e) {
    return std::string("base::InternalError: ") + (e.what == nullptr ? "(no message)" : e.what);
  } catch (...) {
    return "";
  }
}

}  // namespace testing_support

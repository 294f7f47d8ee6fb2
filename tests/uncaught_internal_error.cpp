// A test that fails by an internal error nobody catches: CTest runs it and
// expects the failure to carry the error's message (tests/gtest_main.cpp).
#include <gtest/gtest.h>

#include "syntax/diagnostic.h"

TEST(UncaughtInternalError, FailsTheTest) {
  syntax::internal_error("the message of an uncaught error");
}

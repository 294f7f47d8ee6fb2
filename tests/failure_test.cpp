// Failures without exceptions (base/failure.h): each invocation's scope
// keeps its own first internal error and its running out of memory, and
// the containers, out of memory, do without and stay whole.
#include "base/failure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>

#include "base/opt.h"
#include "base/str.h"
#include "base/string_index.h"
#include "base/vec.h"
#include "syntax/quote.h"
#include "syntax/token.h"
#include "syntax/tree.h"

// Requests too large for any heap must come back empty here, as malloc's
// do, rather than stop the program (the sanitizers' default).
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// More than any heap can give, but small enough that no size computed
// from it overflows first: malloc itself says no.
constexpr std::size_t kTooMuch = SIZE_MAX / 8;

TEST(FailureScope, KeepsTheFirstInternalErrorOfItsOwnInvocation) {
  base::Failure outer;
  const base::FailureScope outer_scope(outer);
  {
    base::Failure inner;
    {
      const base::FailureScope inner_scope(inner);
      EXPECT_FALSE(base::failed());
      base::record_internal_error("first");
      base::record_internal_error("second");
      EXPECT_TRUE(base::failed());
    }
    EXPECT_STREQ(inner.internal_error, "first");
    EXPECT_FALSE(inner.out_of_memory);
  }
  // The inner scope's failure stayed its own.
  EXPECT_FALSE(outer.failed());
  EXPECT_FALSE(base::failed());
}

TEST(FailureScope, InvocationsOnOtherThreadsNeverSeeEachOthersFailures) {
  constexpr int kThreads = 8;
  std::string seen[kThreads];
  bool clean[kThreads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &seen, &clean] {
      for (int round = 0; round < 200; ++round) {
        base::Failure failure;
        const base::FailureScope scope(failure);
        if (t % 2 == 0) base::record_internal_error(t == 0 ? "zero" : "even");
        if (round == 199) {
          seen[t] = failure.internal_error == nullptr ? "" : failure.internal_error;
          clean[t] = !failure.out_of_memory;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(seen[t], t == 0 ? "zero" : t % 2 == 0 ? "even" : "") << t;
    EXPECT_TRUE(clean[t]) << t;
  }
}

// Each container asked for more than there is: the failure is recorded,
// the container is as it was (or empty), and still usable.
TEST(OutOfMemory, ContainersDoWithoutAndStayWhole) {
  struct Case {
    const char* what;
    void (*run)();
  };
  const Case cases[] = {
      {"String::reserve",
       [] {
         base::String s("a text longer than the inline room");
         s.reserve(kTooMuch);
         EXPECT_EQ(s, "a text longer than the inline room");
         s += "!";
         EXPECT_EQ(s, "a text longer than the inline room!");
       }},
      {"String::append of a count",
       [] {
         base::String s("ab");
         s.append(kTooMuch, 'x');
         EXPECT_EQ(s, "ab");
       }},
      {"a borrowed String made writable",
       [] {
         static const char kFixed[] = "fixed text, longer than the inline room";
         base::String s = base::String::borrow(kFixed);
         s.reserve(kTooMuch);
         // Borrowed text is never written: out of memory, it is dropped.
         EXPECT_TRUE(s.empty());
         s[5] = 'x';  // lands in the terminator, within the string
         EXPECT_STREQ(kFixed, "fixed text, longer than the inline room");
       }},
      {"Vec::reserve",
       [] {
         base::Vec<int> v = {1, 2, 3};
         v.reserve(kTooMuch);
         EXPECT_EQ(v.size(), 3U);
         v.push_back(4);
         EXPECT_EQ(v.back(), 4);
       }},
      {"Vec of a count",
       [] {
         const base::Vec<base::String> v(kTooMuch);
         EXPECT_TRUE(v.empty());
       }},
      {"Vec::append_uninitialized",
       [] {
         base::Vec<syntax::Token> v;
         EXPECT_EQ(v.append_uninitialized(kTooMuch), nullptr);
         EXPECT_TRUE(v.empty());
       }},
      {"TokenStream::append of an impossible view",
       [] {
         syntax::TokenStream s;
         s.push_ident("a", syntax::Span::call_site());
         // A view no heap could copy; never read, as nothing finds room.
         const syntax::Token* const first = s.tokens.data();
         s.append(syntax::Tokens(first, kTooMuch / sizeof(syntax::Token) * 4));
         EXPECT_EQ(s.size(), 1U);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    base::Failure failure;
    {
      const base::FailureScope scope(failure);
      c.run();
    }
    EXPECT_TRUE(failure.out_of_memory);
    EXPECT_EQ(failure.internal_error, nullptr);
  }
}

TEST(OutOfMemory, AllocationSizesThatOverflowAreRefused) {
  base::Failure failure;
  const base::FailureScope scope(failure);
  EXPECT_EQ(base::allocate_array(SIZE_MAX / 2, 4), nullptr);
  EXPECT_TRUE(failure.out_of_memory);
}

// A template that breaks its own rules is an internal error; expanding it
// appends nothing it should not, and the rest of the invocation goes on.
TEST(TemplateInternalError, ABrokenTemplateIsNamedAndExpandsWithinBounds) {
  struct Case {
    std::string source;
    const char* message;
  };
  std::string deep = "$x";
  for (int i = 0; i < 40; ++i) deep = "(" + deep + ")";
  const Case cases[] = {
      {"a \"unterminated", "a template does not lex"},
      {deep, "a template nests its insertions too deeply"},
      {"f($missing)", "a template insertion has no value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    base::Failure failure;
    syntax::TokenStream out;
    {
      const base::FailureScope scope(failure);
      const syntax::Template t(c.source);
      const syntax::Token x = [] {
        syntax::TokenStream s;
        s.push_ident("x", syntax::Span::call_site());
        return s.tokens[0];
      }();
      t.expand(out, syntax::Span::call_site(), {{"x", x}});
    }
    ASSERT_NE(failure.internal_error, nullptr);
    EXPECT_STREQ(failure.internal_error, c.message);
    // Whatever was appended is whole: every group closed where it says.
    for (std::size_t i = 0; i < out.size(); ++i) {
      const syntax::Token& t = out.tokens[i];
      if (t.is_open()) {
        ASSERT_LT(i + t.match, out.size());
        EXPECT_TRUE(out.tokens[i + t.match].is_close());
      }
    }
  }
}

}  // namespace

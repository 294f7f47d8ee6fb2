// The core keeps no shared mutable state: rustc may expand derives on several
// threads at once. Run the whole pipeline on many threads at the same time
// (this test is meant to run under ThreadSanitizer too) and check every
// thread gets exactly the answer a lone run gives.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "src/lib.h"
#include "syntax/lexer.h"
#include "syntax/print.h"

namespace {

const char* const kInputs[] = {
    R"(#[error("cannot read {path}")] struct ReadFailed { path: String, #[source] cause: io::Error })",
    R"(enum E<T> { #[error("invalid value {0:?}")] Invalid(T), #[error(transparent)] Other(#[from] Box<dyn std::error::Error>) })",
    R"(#[error(transparent)] struct W<T>(T);)",
    R"(union U { a: u8 })",
    R"(#[from] struct Bad;)",
    R"(struct Broken<)",
};

std::string expand(const char* source) {
  auto tokens = syntax::lex(source, nullptr);
  if (!tokens) return "lex error";
  return syntax::to_string(mishapkit::derive_error(std::move(*tokens)));
}

TEST(Threads, ConcurrentExpansionsAgreeWithSerialOnes) {
  std::vector<std::string> expected;
  for (const char* input : kInputs) expected.push_back(expand(input));

  constexpr int kThreads = 8;
  constexpr int kRounds = 50;
  std::vector<std::vector<std::string>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &seen] {
      for (int round = 0; round < kRounds; ++round) {
        for (const char* input : kInputs) seen[t].push_back(expand(input));
      }
    });
  }
  for (auto& thread : threads) thread.join();

  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), kRounds * std::size(kInputs));
    for (std::size_t i = 0; i < seen[t].size(); ++i) {
      EXPECT_EQ(seen[t][i], expected[i % std::size(kInputs)]) << "thread " << t << " run " << i;
    }
  }
}

}  // namespace

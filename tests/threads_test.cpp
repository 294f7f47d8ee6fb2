// The core keeps no shared mutable state: rustc may expand derives on several
// threads at once. Run the whole pipeline on many threads at the same time
// (this test is meant to run under ThreadSanitizer too) and check every
// thread gets exactly the answer a lone run gives.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "entry_support.h"
#include "src/bridge.h"
#include "src/lib.h"
#include "syntax/lexer.h"
#include "syntax/print.h"
#include "test_support/bridge_codec.h"
#include "tools/std_interop.h"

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

// The first derives of a process, on several threads at once: each
// thread's first use of every template races the others' to lex and
// publish it (ctest runs each test in a process of its own, so nothing
// is lexed before). Every thread still gets a lone run's answer.
TEST(Threads, FirstExpansionsOfAProcessOnManyThreadsAgreeWithLaterOnes) {
  constexpr int kThreads = 8;
  std::atomic<int> waiting{kThreads};
  std::vector<std::vector<std::string>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &seen, &waiting] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) {
      }
      for (const char* input : kInputs) seen[t].push_back(expand(input));
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), std::size(kInputs));
    for (std::size_t i = 0; i < std::size(kInputs); ++i) {
      EXPECT_EQ(seen[t][i], expand(kInputs[i])) << "thread " << t << " input " << i;
    }
  }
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

// What rustc calls: the C entry, from bytes to bytes, on threads that each
// expand a different input at the same time.
std::vector<std::uint8_t> bytes_of(const char* source) {
  const auto bytes = testing_support::shim_input(source)->bytes;
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// The answer as one text: its status, then its output.
std::string call_entry(const std::vector<std::uint8_t>& input) {
  const testing_support::EntryAnswer answer = testing_support::call_entry(input);
  return std::to_string(answer.status) + ":" +
         std::string(answer.output.begin(), answer.output.end());
}

TEST(Threads, ConcurrentCallsOfTheCEntryAgreeWithSerialOnes) {
  std::vector<std::vector<std::uint8_t>> inputs;
  for (const char* input : kInputs) inputs.push_back(bytes_of(input));
  inputs.push_back({1, 2, 3});  // an internal error answers concurrently too
  std::vector<std::string> expected;
  for (const auto& input : inputs) expected.push_back(call_entry(input));

  constexpr std::size_t kThreads = 8;
  constexpr int kRounds = 50;
  std::vector<std::vector<std::string>> seen(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &seen, &inputs] {
      // Each thread starts at another input, so different inputs overlap.
      for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
          seen[t].push_back(call_entry(inputs[(i + t) % inputs.size()]));
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();

  for (std::size_t t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), kRounds * inputs.size());
    for (std::size_t i = 0; i < seen[t].size(); ++i) {
      EXPECT_EQ(seen[t][i], expected[(i + t) % inputs.size()]) << "thread " << t << " call " << i;
    }
  }
}

}  // namespace

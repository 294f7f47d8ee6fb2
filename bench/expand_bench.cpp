// Huge derive inputs, run the way the compiler runs the derive: source text
// lexed into tokens, then derive_error. Each case reports its time and the
// peak of heap memory live during one expansion (`peak_MiB`, and per unit
// of input `peak_B_per_item`), so that growing the input tenfold shows
// whether time and memory grow tenfold too.
//
//   ninja -C target/build-release expand_bench && ./target/build-release/expand_bench
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

#include "src/lib.h"
#include "syntax/lexer.h"

namespace expand_bench {

// Live and peak heap bytes, counted by the replaced operator new below.
std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};

// Every block carries its size in front, so delete knows what it frees.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* allocate(std::size_t size) {
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  const std::size_t now = live.fetch_add(size, std::memory_order_relaxed) + size;
  std::size_t seen = peak.load(std::memory_order_relaxed);
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
  return static_cast<char*>(block) + kHeader;
}

void release(void* pointer) {
  if (pointer == nullptr) return;
  void* block = static_cast<char*>(pointer) - kHeader;
  live.fetch_sub(*static_cast<std::size_t*>(block), std::memory_order_relaxed);
  std::free(block);
}

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

std::string variants(std::size_t n) {
  std::string source = "enum E {";
  for (std::size_t i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    source += " #[error(\"variant " + k + " {0}\")] V" + k + "(u8),";
  }
  return source + " }";
}

// Each variant converts from its own type: one `From` impl per variant.
std::string from_variants(std::size_t n) {
  std::string source = "enum E {";
  for (std::size_t i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    source += " #[error(\"v\")] V" + k + "(#[from] T" + k + "),";
  }
  return source + " }";
}

// Each variant has a source and a backtrace: arms in `source` and `provide`.
std::string source_variants(std::size_t n) {
  std::string source = "enum E {";
  for (std::size_t i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    source += " #[error(\"v\")] V" + k + " { source: T" + k + ", backtrace: Backtrace },";
  }
  return source + " }";
}

std::string fields(std::size_t n) {
  std::string source = "#[error(\"{f0} {f" + std::to_string(n - 1) + "}\")] struct E {";
  for (std::size_t i = 0; i < n; ++i) source += " f" + std::to_string(i) + ": u8,";
  return source + " }";
}

std::string placeholders(std::size_t n) {
  return "#[error(\"" + repeat("{0} ", n) + "\")] struct E(u8);";
}

// One expansion per iteration; the source text is made once, outside the timing.
void run(benchmark::State& state, std::string (*make)(std::size_t)) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::string source = make(n);
  std::size_t output_tokens = 0;
  std::size_t peak_bytes = 0;
  for (auto _ : state) {
    const std::size_t before = live.load();
    peak.store(before);
    auto tokens = syntax::lex(source, nullptr);
    if (!tokens) {
      state.SkipWithError("input does not lex");
      return;
    }
    const auto out = mishapkit::derive_error(std::move(*tokens));
    output_tokens = out.size();
    peak_bytes = peak.load() - before;
    benchmark::DoNotOptimize(out.tokens.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
  state.counters["peak_MiB"] = static_cast<double>(peak_bytes) / (1024.0 * 1024.0);
  state.counters["peak_B_per_item"] = static_cast<double>(peak_bytes) / static_cast<double>(n);
  state.counters["out_tokens"] = static_cast<double>(output_tokens);
}

void Variants(benchmark::State& state) { run(state, variants); }
void FromVariants(benchmark::State& state) { run(state, from_variants); }
void SourceVariants(benchmark::State& state) { run(state, source_variants); }
void Fields(benchmark::State& state) { run(state, fields); }
void Placeholders(benchmark::State& state) { run(state, placeholders); }

}  // namespace expand_bench

void* operator new(std::size_t size) { return expand_bench::allocate(size); }
void* operator new[](std::size_t size) { return expand_bench::allocate(size); }
void operator delete(void* pointer) noexcept { expand_bench::release(pointer); }
void operator delete[](void* pointer) noexcept { expand_bench::release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { expand_bench::release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { expand_bench::release(pointer); }

BENCHMARK(expand_bench::Variants)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(expand_bench::FromVariants)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(expand_bench::SourceVariants)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(expand_bench::Fields)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(expand_bench::Placeholders)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

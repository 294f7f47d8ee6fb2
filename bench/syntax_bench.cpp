// Throughput of the syntax layer on one large, realistic input: lexing with
// and without a span table, the two printers, and template expansion (the
// generators expand several templates per variant, so this is their floor).
#include <benchmark/benchmark.h>

#include <string>

#include "syntax/lexer.h"
#include "syntax/print.h"
#include "syntax/quote.h"

namespace syntax_bench {

// With `variants` = 2 the enum holds V0 and V1. The text is only lexed and printed here, never
// parsed: some fields have literals where their types belong, so it is not valid Rust.
std::string source(int variants) {
  std::string s =
      "/// An error.\n#[derive(Debug, Error)]\npub enum E<'a, T: Debug> where T: Clone {\n";
  for (int i = 0; i < variants; ++i) {
    const std::string n = std::to_string(i);
    // The inner quotes reach the lexer escaped, so the message literal must run on past them to
    // the unescaped quote before the comma.
    s += "    /// Variant " + n +
         ".\n    #[error(\"failed {0} at {line}:{col} r#\\\"raw\\\"\", .0.1)]\n";
    // Lifetime, suffixed hex, raw string and exponent float put the lexer's less common literal
    // paths in every variant.
    s += "    V" + n + " { #[source] detail: Option<&'a T>, line: usize, col: 0x1F_u32, " +
         "raw: r#\"x\"#, f: 1.5e-3f64 },\n";
  }
  s += "}\n";
  return s;
}

void BM_LexWithSpans(benchmark::State& state) {
  const std::string src = source(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // A fresh table per iteration, so spans do not pile up across iterations; building and freeing
    // it is part of the measured time.
    syntax::SpanTable spans;
    auto tokens = syntax::lex(src, &spans);
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}
BENCHMARK(BM_LexWithSpans)->Arg(1000);

void BM_LexWithoutSpans(benchmark::State& state) {
  const std::string src = source(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Same input as BM_LexWithSpans, so the gap between the two rates is what recording spans
    // costs.
    auto tokens = syntax::lex(src, nullptr);
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}
BENCHMARK(BM_LexWithoutSpans)->Arg(1000);

void BM_ToString(benchmark::State& state) {
  // Lexed once before the loop, so only printing is timed; the rate counts input tokens, not
  // characters printed.
  const auto tokens = syntax::lex(source(static_cast<int>(state.range(0))), nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(syntax::to_string(*tokens));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tokens->size()));
}
BENCHMARK(BM_ToString)->Arg(1000);

void BM_Pretty(benchmark::State& state) {
  const auto tokens = syntax::lex(source(static_cast<int>(state.range(0))), nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(syntax::pretty(*tokens));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tokens->size()));
}
BENCHMARK(BM_Pretty)->Arg(1000);

void BM_TemplateExpand(benchmark::State& state) {
  // Static because the library may call this function several times while settling the iteration
  // count; the template is built once, outside the timed loop.
  static const syntax::Template t(
      "#[allow(unused_qualifications)] #[automatically_derived] impl $impl_generics "
      "std::error::Error for $ty $ty_generics $where { fn source(&self) -> "
      "::core::option::Option<&(dyn std::error::Error + 'static)> { $body } }");
  const auto ig = syntax::lex("<'a, T: Debug>", nullptr);
  const auto ty = syntax::lex("E", nullptr);
  const auto tg = syntax::lex("<'a, T>", nullptr);
  const auto where = syntax::lex("where T: Clone", nullptr);
  const auto body = syntax::lex("match self { E::A { source, .. } => Some(source), }", nullptr);
  const int per_stream = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // All `per_stream` expansions append to this one stream, so its growth is timed too, starting
    // from empty each iteration.
    syntax::TokenStream out;
    for (int i = 0; i < per_stream; ++i) {
      // Each key is a `$name` of the template without the dollar sign.
      t.expand(out, syntax::Span::call_site(),
               {{"impl_generics", *ig},
                {"ty", *ty},
                {"ty_generics", *tg},
                {"where", *where},
                {"body", *body}});
    }
    benchmark::DoNotOptimize(out);
  }
  // An item here is one expansion, not a token: 10 iterations at Arg(1000) count as 10000.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * per_stream));
}
BENCHMARK(BM_TemplateExpand)->Arg(1000);

}  // namespace syntax_bench

BENCHMARK_MAIN();

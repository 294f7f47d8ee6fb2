// Expansion time of one enum as its variant count doubles. Every variant has
// a message with field shorthand, an optional generic source and a backtrace,
// so each of `source`, `provide` and `fmt` gets one arm per variant and both
// where clauses see every variant. The time per variant should stay about
// flat; at the top sizes the output runs to hundreds of megabytes of tokens
// and page faults add a little.
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include "src/expand.h"
#include "syntax/lexer.h"
#include "syntax/parse.h"

namespace expand_scaling {

std::string enum_source(int variants) {
  std::string src = "enum E<T> {";
  for (int i = 0; i < variants; ++i) {
    src += "#[error(\"failed {0} with {detail:?}\")] V" + std::to_string(i) +
           " { #[source] detail: Option<T>, trace: Backtrace },";
  }
  src += "#[error(\"io\")] Io(#[from] Inner) }";
  return src;
}

double expand_ms(const syntax::DeriveInput& input, std::size_t& tokens) {
  double best = 1e300;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const syntax::TokenStream out = mishapkit::derive(input);
    const auto end = std::chrono::steady_clock::now();
    tokens = out.size();
    const double ms = std::chrono::duration<double, std::milli>(end - start).count();
    if (ms < best) best = ms;
  }
  return best;
}

}  // namespace expand_scaling

int main() {
  std::printf("%10s %12s %12s %16s\n", "variants", "tokens out", "best ms", "us per variant");
  for (int variants = 1250; variants <= 20000; variants *= 2) {
    syntax::SpanTable spans;
    auto tokens = syntax::lex(expand_scaling::enum_source(variants), &spans);
    if (!tokens) return 1;
    auto input = syntax::parse_derive_input(std::move(*tokens));
    if (!input) return 1;
    std::size_t out_tokens = 0;
    const double ms = expand_scaling::expand_ms(*input, out_tokens);
    std::printf("%10d %12zu %12.1f %16.2f\n", variants, out_tokens, ms, 1000.0 * ms / variants);
  }
  return 0;
}

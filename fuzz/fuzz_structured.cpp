// Derive inputs that stay derive inputs: a structure-aware mutator keeps the
// corpus (seeded with the type definitions of the end-to-end tests) lexing
// and mostly parsing, by swapping in helper attributes, messages with
// placeholders, field types and field names, so that runs reach validation
// and generation instead of stopping at parse errors.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "syntax/lexer.h"
#include "syntax/print.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace fuzz_structured {

constexpr std::string_view kAttributes[] = {
    "#[error(\"plain\")]",
    "#[error(\"{0}\")]",
    "#[error(\"{0:?} and {1:#x}\")]",
    "#[error(\"{a} {b:?} {source}\")]",
    "#[error(\"{r#type} {_x:>8} {{escaped}} }}\")]",
    "#[error(\"{}\", .0)]",
    "#[error(\"{x}\", x = .a.len())]",
    "#[error(\"{} {}\", .0.1, .name)]",
    "#[error(\"unclosed {\")]",
    "#[error(\"{99999999999}\")]",
    "#[error(\"{r#} {r#self}\")]",
    "#[error(transparent)]",
    "#[error(transparent, \"x\")]",
    "#[error]",
    "#[error = \"x\"]",
    "#[error()]",
    "#[error(1)]",
    "#[source]",
    "#[source(x)]",
    "#[from]",
    "#[from = 1]",
    "#[backtrace]",
    "#[backtrace = 2]",
    "#[doc = \"docs\"]",
};

constexpr std::string_view kTypes[] = {
    "T",
    "Option<T>",
    "std::io::Error",
    "io::Error",
    "Backtrace",
    "std::backtrace::Backtrace",
    "Option<Backtrace>",
    "Box<dyn std::error::Error + Send + Sync>",
    "&'a str",
    "&'static str",
    "String",
    "Vec<T>",
    "<T as Tr>::Assoc",
    "Option<Option<E>>",
    "[u8; 4]",
    "(A, B)",
    "fn(u8) -> u8",
};

constexpr std::string_view kNames[] = {"source", "backtrace", "r#source", "r#type",
                                       "a",      "b",         "_x",       "path"};

struct Rng {
  std::uint64_t state;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  std::size_t below(std::size_t n) { return n == 0 ? 0 : next() % n; }
};

template <std::size_t N>
std::string_view pick(Rng& rng, const std::string_view (&table)[N]) {
  return table[rng.below(N)];
}

// A token on its own; a group's delimiters print as their characters.
std::string leaf_text(const syntax::Token& t) {
  using syntax::TokenKind;
  switch (t.kind) {
    case TokenKind::Ident:
    case TokenKind::Literal:
      return t.text;
    case TokenKind::Punct:
      return std::string(1, t.punct);
    case TokenKind::Open:
    case TokenKind::Close: {
      const char c = t.is_open() ? syntax::open_char(t.delimiter) : syntax::close_char(t.delimiter);
      return c == 0 ? std::string() : std::string(1, c);  // invisible groups print nothing
    }
  }
  return "";
}

// One structure-aware change to the canonical print of the tokens.
std::string mutate(const syntax::TokenStream& tokens, Rng& rng) {
  const auto& t = tokens.tokens;
  // One printed piece per token, so that piece i is token i; a lifetime's
  // apostrophe is glued to its name and leaves an empty piece behind.
  std::vector<std::string> pieces(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i].is_punct('\'') && i + 1 < t.size()) {
      pieces[i] = "'" + t[i + 1].text;
      ++i;
      continue;
    }
    pieces[i] = leaf_text(t[i]);
  }
  if (pieces.empty()) return "#[derive(Error)] struct E;";
  const std::size_t at = rng.below(pieces.size());
  switch (rng.below(5)) {
    case 0:  // a helper attribute before a token
      pieces[at] = std::string(pick(rng, kAttributes)) + " " + pieces[at];
      break;
    case 1:  // an identifier becomes a field type or a name
      if (t[at].is_ident()) {
        pieces[at] = std::string(rng.below(2) == 0 ? pick(rng, kTypes) : pick(rng, kNames));
      }
      break;
    case 2:  // a string literal gets a placeholder
      if (t[at].is_literal() && t[at].text.size() >= 2 && t[at].text.front() == '"') {
        constexpr std::string_view kPlaceholders[] = {"{0}", "{1:?}", "{a}", "{source:#x}",
                                                      "{{",  "}",     "{"};
        std::string text = t[at].text;
        text.insert(1 + rng.below(text.size() - 1), pick(rng, kPlaceholders));
        pieces[at] = text;
      }
      break;
    case 3:  // drop a leaf token
      if (!t[at].is_open() && !t[at].is_close()) pieces[at].clear();
      break;
    default:  // duplicate a leaf token
      if (!t[at].is_open() && !t[at].is_close()) pieces[at] += " " + pieces[at];
      break;
  }
  std::string out;
  for (const auto& p : pieces) {
    out += p;
    out += ' ';
  }
  return out;
}

}  // namespace fuzz_structured

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
  auto tokens = syntax::lex(std::string_view(reinterpret_cast<const char*>(data), size), nullptr);
  fuzz_structured::Rng rng{seed | 1ULL};
  if (!tokens || rng.below(8) == 0) return LLVMFuzzerMutate(data, size, max_size);
  const std::string mutated = fuzz_structured::mutate(*tokens, rng);
  if (mutated.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
  std::memcpy(data, mutated.data(), mutated.size());
  return mutated.size();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_check::expand_and_check(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}

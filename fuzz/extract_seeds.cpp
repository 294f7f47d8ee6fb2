// Seeds for the structured fuzzer, taken from real uses of the derive: every
// item in the given Rust files that derives Error becomes one seed file
// holding what the compiler would hand the derive (the item with its other
// attributes, without the derive attribute itself).
//
//   extract_seeds OUT_DIR FILE.rs...
//   extract_seeds --bridge OUT_DIR FILE.rs...
//
// Seeds are named after the file and the item: `structs-Named.rs`, with a
// counter when a file declares the same name twice. With `--bridge` each item
// is written in the shim's byte format instead, with the spans of its source,
// twice: as written (`structs-Named.bin`) and as a macro would hand it over,
// every fragment in an invisible group (`structs-Named-macro.bin`).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/bridge_tokens.h"
#include "src/bridge.h"
#include "syntax/lexer.h"
#include "syntax/print.h"
#include "syntax/token.h"
#include "test_support/bridge_codec.h"

namespace extract_seeds {

using syntax::Token;
using syntax::Tokens;

// `#[derive(..., Error, ...)]` or `#[derive(mishapkit::Error)]` at index i.
bool is_derive_error(Tokens t, std::size_t i) {
  if (i + 1 >= t.size() || !t[i].is_punct('#') || !t[i + 1].is_open(syntax::Delimiter::Bracket)) {
    return false;
  }
  const Tokens inside = syntax::group_contents(t[i + 1]);
  if (inside.size() < 2 || !inside[0].is_ident("derive") || !inside[1].is_open()) return false;
  for (const Token& token : syntax::group_contents(inside[1])) {
    if (token.is_ident("Error")) return true;
  }
  return false;
}

// Index of the first token of the outer attributes standing right before
// index `at` (doc comments are attributes too).
std::size_t attributes_before(Tokens t, std::size_t at) {
  while (at >= 2 && t[at - 1].is_close() && t[at - 1].delimiter == syntax::Delimiter::Bracket) {
    const std::size_t open = at - 1 - t[at - 1].match;
    if (open == 0 || !t[open - 1].is_punct('#')) break;
    at = open - 1;
  }
  return at;
}

// One past the last token of the item whose tokens start at `from`: its `;`
// or the brace group of its body, whichever comes first at this level.
std::size_t item_end(Tokens t, std::size_t from) {
  bool keyword = false;
  for (std::size_t i = from; i < t.size(); i += syntax::tree_size(t[i])) {
    if (t[i].is_close()) return i;  // the enclosing group ended first
    if (t[i].is_ident("struct") || t[i].is_ident("enum") || t[i].is_ident("union")) keyword = true;
    if (t[i].is_punct(';')) return i + 1;
    if (keyword && t[i].is_open(syntax::Delimiter::Brace)) return i + syntax::tree_size(t[i]);
  }
  return t.size();
}

// The name of the item: the identifier after its keyword.
std::string item_name(Tokens t) {
  for (std::size_t i = 0; i + 1 < t.size(); i += syntax::tree_size(t[i])) {
    if (t[i].is_ident("struct") || t[i].is_ident("enum") || t[i].is_ident("union")) {
      if (t[i + 1].is_ident()) return t[i + 1].text;
    }
  }
  return "item";
}

bool write_file(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// The item in the shim's format; its spans index the table of the whole file,
// so the table is taken as long as the largest of them needs.
std::string bridge_buffer(Tokens item) {
  const auto bytes = mishapkit::bridge::encode_input(item, mishapkit::bridge::span_count_of(item));
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool write_seed(const std::string& base, Tokens item, bool bridge) {
  if (!bridge) return write_file(base + ".rs", syntax::pretty(item) + "\n");
  return write_file(base + ".bin", bridge_buffer(item)) &&
         write_file(base + "-macro.bin",
                    bridge_buffer(fuzz_bridge_tokens::macro_written(item).view()));
}

std::string stem(std::string_view path) {
  const auto slash = path.find_last_of('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  const auto dot = path.rfind('.');
  return std::string(dot == std::string_view::npos ? path : path.substr(0, dot));
}

// Writes the seeds of one file; returns how many, or -1 when it does not lex.
int extract(const std::string& path, const std::string& out_dir, bool bridge) {
  std::ifstream in(path, std::ios::binary);
  const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  syntax::SpanTable spans;
  auto lexed = syntax::lex(source, bridge ? &spans : nullptr);
  if (!lexed) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), lexed.error().message.c_str());
    return -1;
  }
  const Tokens t = lexed->view();
  std::map<std::string, int> seen;
  int written = 0;
  // Derives stand at any depth (inside modules and functions), so walk every token.
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (!is_derive_error(t, i)) continue;
    const std::size_t begin = attributes_before(t, i);
    const std::size_t derive_end = i + 1 + syntax::tree_size(t[i + 1]);
    const std::size_t end = item_end(t, derive_end);
    syntax::TokenStream item;
    item.append(t.subspan(begin, i - begin));
    item.append(t.subspan(derive_end, end - derive_end));
    std::string name = stem(path) + "-" + item_name(item.view());
    if (const int n = seen[name]++; n > 0) name += "-" + std::to_string(n + 1);
    if (!write_seed(out_dir + "/" + name, item.view(), bridge)) {
      std::fprintf(stderr, "cannot write %s/%s\n", out_dir.c_str(), name.c_str());
      return -1;
    }
    ++written;
    i = derive_end - 1;
  }
  return written;
}

}  // namespace extract_seeds

int main(int argc, char** argv) {
  const bool bridge = argc > 1 && std::string_view(argv[1]) == "--bridge";
  const int first = bridge ? 2 : 1;
  if (argc < first + 2) {
    std::fprintf(stderr, "usage: %s [--bridge] OUT_DIR FILE.rs...\n", argv[0]);
    return 2;
  }
  int total = 0;
  for (int i = first + 1; i < argc; ++i) {
    const int n = extract_seeds::extract(argv[i], argv[first], bridge);
    if (n < 0) return 1;
    total += n;
  }
  std::printf("%d seeds in %s\n", total, argv[first]);
  return 0;
}

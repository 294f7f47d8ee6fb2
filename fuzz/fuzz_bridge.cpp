// The C entry point fed the bridge's byte format directly, as the shim
// writes it: the only way to reach invisible groups (which source text never
// holds), arbitrary spans and the decoder's checks of malformed buffers.
//
// Every outcome must be one of the entry's statuses: token records that the
// bridge's own decoder reads back, or an internal error with its message.
// An internal error is a finding only when the buffer decodes into tokens
// the compiler could have sent: then it is the derive failing on real input.
//
// The mutator edits decodable buffers at the token level (invisible groups
// around runs of tokens and around the pieces every kind of macro fragment
// covers, other tokens, spans, deletions, copies) and re-encodes them; some
// buffers are then cut or overwritten, and some are left to libFuzzer's
// byte-level mutations, so malformed buffers keep coming too.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "fuzz/bridge_tokens.h"
#include "fuzz/check.h"
#include "src/bridge.h"
#include "src/lib.h"
#include "syntax/diagnostic.h"
#include "syntax/lexer.h"
#include "syntax/print.h"
#include "test_support/bridge_codec.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace fuzz_bridge {

using fuzz_bridge_tokens::Fragment;
using syntax::Delimiter;
using syntax::Span;
using syntax::Token;
using syntax::TokenKind;
using syntax::TokenStream;

// A leaf the compiler could hand over: its text lexes to that one token.
bool plausible_leaf(const Token& t) {
  if (t.kind == TokenKind::Punct) return true;
  auto lexed = syntax::lex(t.text, nullptr);
  if (!lexed || lexed->size() != 1) return false;
  const Token& only = lexed->tokens[0];
  return only.kind == t.kind && only.text == t.text;
}

bool plausible(const mishapkit::bridge::Decoded& decoded) {
  for (const Token& leaf : decoded.leaves) {
    if (!plausible_leaf(leaf)) return false;
  }
  return true;
}

std::string_view view(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

bool same_tokens(syntax::Tokens a, syntax::Tokens b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const Token& x = a[i];
    const Token& y = b[i];
    if (x.kind != y.kind || x.span != y.span || x.text != y.text || x.punct != y.punct ||
        x.spacing != y.spacing || x.match != y.match || x.origin != y.origin) {
      return false;
    }
    if ((x.is_open() || x.is_close()) && x.delimiter != y.delimiter) return false;
    if (x.is_open() && x.span_open != y.span_open) return false;
  }
  return true;
}

// The tools' encoder writes what the decoder read, so a decoded buffer
// written again decodes to the same tokens.
void check_round_trip(const mishapkit::bridge::Decoded& decoded) {
  const auto again = mishapkit::bridge::encode_input(decoded.tokens, decoded.span_count);
  const auto redecoded =
      mishapkit::bridge::decode_input(base::Slice<std::uint8_t>(again.data(), again.size()));
  if (redecoded.span_count != decoded.span_count ||
      !same_tokens(redecoded.tokens, decoded.tokens)) {
    fuzz_check::finding("decoded tokens encode to other tokens", "");
  }
}

// A token as the core generates it: at the call site, from no input leaf.
void to_call_site(Token& t) {
  t.span = Span::call_site();
  t.span_open = Span::call_site();
  t.origin = syntax::kNoOrigin;
}

// `tokens` written as output with text runs of at least `min_run` tokens
// read back, as the shim reads them, to the same tokens: `unreadable` or
// `changed` is the finding when they do not.
void check_reads_back(const TokenStream& tokens, const mishapkit::bridge::Decoded& decoded,
                      std::size_t min_run, const char* unreadable, const char* changed) {
  const auto bytes = mishapkit::bridge::encode_output(tokens, decoded, min_run);
  TokenStream back;
  try {
    back = mishapkit::bridge::decode_output(base::Slice<std::uint8_t>(bytes.data(), bytes.size()),
                                            decoded);
  } catch (const base::InternalError& e) {
    fuzz_check::finding(unreadable, e.what);
  }
  if (!same_tokens(back, tokens)) fuzz_check::finding(changed, "");
}

// Output text runs: the decoded tokens, moved to the call site, written with
// every run they allow as text, lex back to the very same tokens (the shim's
// parse of a Text record must give what the records would have built).
void check_text_runs(const mishapkit::bridge::Decoded& decoded) {
  TokenStream at_call_site(decoded.tokens);
  for (Token& t : at_call_site.tokens) to_call_site(t);
  check_reads_back(at_call_site, decoded, 1, "text run that does not lex",
                   "text run lexes to other tokens");
}

// Text runs among records: some of the decoded tokens moved to the call
// site, the rest left as they came (Leaf records, or records at their
// spans), read back at several minimum run lengths, give the same tokens.
// Runs then start and end everywhere: next to groups that keep their
// records, inside them and around them.
void check_mixed_runs(const mishapkit::bridge::Decoded& decoded) {
  TokenStream mixed(decoded.tokens);
  for (std::size_t i = 0; i < mixed.size(); ++i) {
    Token& t = mixed.tokens[i];
    if (i % 3 == 0 || (t.is_close() && i % 2 == 0)) to_call_site(t);
  }
  for (const std::size_t min_run : {std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
    check_reads_back(mixed, decoded, min_run, "mixed text run that does not lex",
                     "mixed runs read back as other tokens");
  }
}

void check(const std::uint8_t* data, std::size_t size) {
  std::uint8_t* out = nullptr;
  std::size_t out_len = 0;
  const int status = mishapkit_derive_error(data, size, &out, &out_len);
  const std::string_view answer = view(out, out_len);
  mishapkit::bridge::Decoded decoded;
  bool decodes = true;
  try {
    decoded = mishapkit::bridge::decode_input(base::Slice<std::uint8_t>(data, size));
  } catch (const base::InternalError&) {
    decodes = false;
  }
  if (decodes) {
    try {
      check_round_trip(decoded);
    } catch (const base::InternalError& e) {
      fuzz_check::finding("decoded tokens do not encode", e.what);
    }
    // Tokens the shim could not build (a letter as punctuation, empty
    // text) cannot be written at all; the rest must survive text runs.
    bool writable = true;
    try {
      (void)mishapkit::bridge::encode_output(decoded.tokens, decoded, SIZE_MAX);
    } catch (const base::InternalError&) {
      writable = false;
    }
    if (writable) {
      check_text_runs(decoded);
      check_mixed_runs(decoded);
    }
  }
  // The records after the header, read as the shim reads an answer (Leaf
  // records resolved against the input's leaves): refused or read, never
  // read out of bounds.
  if (size >= 8) {
    try {
      (void)mishapkit::bridge::decode_output(base::Slice<std::uint8_t>(data + 8, size - 8),
                                             decoded);
    } catch (const base::InternalError&) {
    }
  }
  switch (status) {
    case 0:
      if (!decodes) fuzz_check::finding("tokens for an input that does not decode", "");
      try {
        (void)mishapkit::bridge::decode_output(base::Slice<std::uint8_t>(out, out_len), decoded);
      } catch (const base::InternalError& e) {
        fuzz_check::finding("output does not decode", e.what);
      }
      break;
    case 1:
      if (out == nullptr || out_len == 0) fuzz_check::finding("internal error without message", "");
      if (decodes && plausible(decoded)) {
        fuzz_check::finding("internal error on tokens the compiler could send", answer);
      }
      break;
    case 2:  // out of memory: nothing to check
      if (out != nullptr) fuzz_check::finding("output with out of memory", "");
      break;
    default:
      fuzz_check::finding("unknown status", std::to_string(status));
  }
  mishapkit_free(out, out_len);
}

// ---------------------------------------------------------------------------
// Mutation

using Rng = std::minstd_rand;

std::size_t pick(Rng& rng, std::size_t n) { return n == 0 ? 0 : rng() % n; }

constexpr std::string_view kIdents[] = {
    "struct", "enum",   "union", "pub",    "crate",  "where",       "error",  "source",
    "from",   "Option", "Box",   "dyn",    "for",    "_",           "r#type", "self",
    "Self",   "T",      "a",     "static", "String", "transparent", "fmt",    "backtrace",
    "mut",    "const",  "in",    "Error",  "std",    "use",         "impl",   "Backtrace",
};
constexpr std::string_view kLiterals[] = {
    "\"x\"", "\"{0}\"",    "\"{}\"",    "\"{a:?} {b}\"", "\"{source}\"", "1",
    "0u8",   "'c'",        "r#\"{}\"#", "b\"x\"",        "\"{\"",        "\"\\u{202e}\"",
    "1.5",   "\"{0:#x}\"", "c\"x\"",    "\"{größe}\"",
};
constexpr std::string_view kPuncts = "=<>!~+-*/%^&|@.,;:#$?'";

Token random_leaf(Rng& rng, Span span) {
  Token t;
  t.span = span;
  switch (pick(rng, 3)) {
    case 0:
      t.kind = TokenKind::Ident;
      t.text = kIdents[pick(rng, std::size(kIdents))];
      break;
    case 1:
      t.kind = TokenKind::Literal;
      t.text = kLiterals[pick(rng, std::size(kLiterals))];
      break;
    default:
      t.kind = TokenKind::Punct;
      t.punct = kPuncts[pick(rng, kPuncts.size())];
      t.spacing = pick(rng, 2) == 0 ? syntax::Spacing::Alone : syntax::Spacing::Joint;
      break;
  }
  return t;
}

Span random_span(Rng& rng, std::uint32_t span_count) {
  if (span_count == 0 || pick(rng, 4) == 0) return Span::call_site();
  return Span{static_cast<std::uint32_t>(pick(rng, span_count))};
}

// One edit that keeps the stream balanced; false when it did not apply.
bool edit(TokenStream& s, std::uint32_t span_count, Rng& rng) {
  fuzz_bridge_tokens::Flat t = fuzz_bridge_tokens::flat(s);
  const std::size_t i = pick(rng, t.size());
  switch (pick(rng, 10)) {
    case 0: {  // an invisible group around a run of trees (possibly none)
      if (!t.empty() && t[i].is_close()) return false;
      const std::size_t end = fuzz_bridge_tokens::skip_trees(s, i, pick(rng, 4));
      s = fuzz_bridge_tokens::wrap(s, i, end);
      return true;
    }
    case 1:
    case 2: {  // an invisible group around what a macro fragment covers
      const auto kind = static_cast<Fragment>(pick(rng, static_cast<std::size_t>(Fragment::Count)));
      return fuzz_bridge_tokens::wrap_fragment(s, i, kind) != fuzz_bridge_tokens::kNone ||
             fuzz_bridge_tokens::wrap_fragment(s, 0, kind) != fuzz_bridge_tokens::kNone;
    }
    case 3: {  // a group's delimiters dropped
      for (std::size_t n = 0; n < t.size(); ++n) {
        const std::size_t j = (i + n) % t.size();
        if (!t[j].is_open()) continue;
        const std::size_t close = j + t[j].match;
        t.erase(t.begin() + static_cast<std::ptrdiff_t>(close));
        t.erase(t.begin() + static_cast<std::ptrdiff_t>(j));
        s = fuzz_bridge_tokens::relink(t);
        return true;
      }
      return false;
    }
    case 4: {  // a tree removed, or copied next to itself
      if (t.empty() || t[i].is_close()) return false;
      const auto begin = t.begin() + static_cast<std::ptrdiff_t>(i);
      const auto end = begin + static_cast<std::ptrdiff_t>(syntax::tree_size(t[i]));
      if (pick(rng, 2) == 0) {
        t.erase(begin, end);
      } else {
        const fuzz_bridge_tokens::Flat copy(begin, end);
        t.insert(end, copy.begin(), copy.end());
      }
      s = fuzz_bridge_tokens::relink(t);
      return true;
    }
    case 5: {  // a leaf replaced or inserted
      const Token leaf = random_leaf(rng, random_span(rng, span_count));
      if (!t.empty() && !t[i].is_open() && !t[i].is_close() && pick(rng, 2) == 0) {
        t[i] = leaf;
      } else {
        t.insert(t.begin() + static_cast<std::ptrdiff_t>(i), leaf);
      }
      s = fuzz_bridge_tokens::relink(t);
      return true;
    }
    case 6: {  // another span
      if (t.empty()) return false;
      const Span span = random_span(rng, span_count);
      if (t[i].is_open() && pick(rng, 2) == 0) {
        t[i].span_open = span;
      } else {
        t[i].span = span;
      }
      s = fuzz_bridge_tokens::relink(t);
      return true;
    }
    case 7: {  // another spacing
      if (t.empty() || t[i].kind != TokenKind::Punct) return false;
      t[i].spacing =
          t[i].spacing == syntax::Spacing::Joint ? syntax::Spacing::Alone : syntax::Spacing::Joint;
      s = fuzz_bridge_tokens::relink(t);
      return true;
    }
    case 8: {  // another delimiter
      if (t.empty() || !t[i].is_open()) return false;
      const auto d = static_cast<Delimiter>(pick(rng, 4));
      t[i].delimiter = d;
      t[i + t[i].match].delimiter = d;
      s = fuzz_bridge_tokens::relink(t);
      return true;
    }
    default:  // everything a macro could have written as a fragment
      s = fuzz_bridge_tokens::macro_written(s);
      return true;
  }
}

// Damage to an encoded buffer: cut short, a byte changed, or a number that
// the decoder must check replaced by one at the edge of its range.
void damage(base::Vec<std::uint8_t>& bytes, std::uint32_t span_count, Rng& rng) {
  if (bytes.empty()) return;
  const std::size_t at = pick(rng, bytes.size());
  switch (pick(rng, 3)) {
    case 0:
      while (bytes.size() > at) bytes.pop_back();
      break;
    case 1:
      bytes[at] = static_cast<std::uint8_t>(rng());
      break;
    default: {
      const std::uint32_t values[] = {0,           1,
                                      span_count,  span_count - 1,
                                      UINT32_MAX,  UINT32_MAX - 1,
                                      0x80000000u, static_cast<std::uint32_t>(bytes.size())};
      const std::uint32_t v = values[pick(rng, std::size(values))];
      for (std::size_t k = 0; k < 4 && at + k < bytes.size(); ++k) {
        bytes[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
      }
    }
  }
}

std::size_t mutate(std::uint8_t* data, std::size_t size, std::size_t max_size, unsigned seed) {
  Rng rng(seed);
  if (pick(rng, 5) == 0) return LLVMFuzzerMutate(data, size, max_size);
  mishapkit::bridge::Decoded decoded;
  try {
    decoded = mishapkit::bridge::decode_input(base::Slice<std::uint8_t>(data, size));
  } catch (const base::InternalError&) {
    return LLVMFuzzerMutate(data, size, max_size);
  }
  TokenStream s = std::move(decoded.tokens);
  const std::size_t edits = 1 + pick(rng, 3);
  for (std::size_t n = 0; n < edits; ++n) edit(s, decoded.span_count, rng);
  base::Vec<std::uint8_t> bytes;
  try {
    bytes = mishapkit::bridge::encode_input(s, decoded.span_count);
  } catch (const base::InternalError&) {
    return LLVMFuzzerMutate(data, size, max_size);
  }
  if (pick(rng, 8) == 0) damage(bytes, decoded.span_count, rng);
  if (bytes.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  return bytes.size();
}

}  // namespace fuzz_bridge

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_bridge::check(data, size);
  return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
  return fuzz_bridge::mutate(data, size, max_size, seed);
}

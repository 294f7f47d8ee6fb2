// Fixtures for the generation tests: Rust text in, the generated items out,
// printed canonically, with a way to find one output token to check its span.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "src/ast.h"
#include "src/expand.h"
#include "src/valid.h"
#include "tests/golden.h"
#include "tests/support.h"
#include "tools/std_interop.h"

namespace expand_testing {

using testing_support::canon;
using testing_support::Parsed;

// A parsed definition with its validated model.
struct Model {
  std::unique_ptr<Parsed> parsed;
  std::optional<mishapkit::Input> input;
};

// Fails the current test when the source does not parse, build or validate.
inline Model build(std::string_view source) {
  Model m;
  m.parsed = testing_support::parse(source);
  if (m.parsed == nullptr) return m;
  auto input = mishapkit::Input::from_syntax(m.parsed->input);
  if (!input) {
    ADD_FAILURE() << "model failed: " << input.error().message << "\n" << source;
    return m;
  }
  if (auto valid = mishapkit::validate(*input); !valid) {
    ADD_FAILURE() << "validation failed: " << valid.error().message << "\n" << source;
    return m;
  }
  m.input = std::move(*input);
  return m;
}

// The generator's output for a valid definition, with the source's span table.
struct Generated {
  std::unique_ptr<Parsed> parsed;
  syntax::TokenStream out;

  [[nodiscard]] std::string text() const { return syntax::to_string(out); }
  [[nodiscard]] std::string at(syntax::Span span) const {
    return testing_support::at(parsed->spans, span);
  }
};

inline Generated generate(std::string_view source) {
  Model m = build(source);
  Generated g{std::move(m.parsed), {}};
  if (!m.input) return g;
  if (auto* s = m.input->as_struct()) {
    g.out = mishapkit::impl_struct(std::move(*s));
  } else {
    g.out = mishapkit::impl_enum(std::move(m.input->enum_item));
  }
  return g;
}

// The canonical print split into the generated items, each starting at its
// `#[allow(unused_qualifications)]`.
inline std::vector<std::string> items(const std::string& text) {
  static const std::string marker = canon("#[allow(unused_qualifications)]");
  std::vector<std::string> out;
  std::size_t at = text.find(marker);
  while (at != std::string::npos) {
    std::size_t next = text.find(marker, at + marker.size());
    std::string item = text.substr(at, next == std::string::npos ? next : next - at);
    while (!item.empty() && item.back() == ' ') item.pop_back();
    out.push_back(std::move(item));
    at = next;
  }
  return out;
}

// The canonical print of each expected item.
inline std::vector<std::string> canon_items(std::initializer_list<std::string_view> sources) {
  std::vector<std::string> out;
  for (std::string_view s : sources) out.push_back(canon(s));
  return out;
}

// The `nth` leaf token (identifier, literal, or punctuation character) whose
// text is `text`, counted from 0; nullptr when there are fewer. For a test
// that asks whether the token is there; one that reads it uses `found`.
inline const syntax::Token* find(syntax::Tokens out, std::string_view text, int nth = 0) {
  for (const syntax::Token& t : out) {
    const bool match = (t.is_ident() || t.is_literal()) ? t.text == text
                                                        : (t.kind == syntax::TokenKind::Punct &&
                                                           text.size() == 1 && t.punct == text[0]);
    if (match && nth-- == 0) return &t;
  }
  return nullptr;
}

// The token `find` names, for a test that goes on to read it. When there is
// none the test fails at the caller's line, saying what was looked for and
// in which output, and reads on from a blank token (call-site span, no
// text), so that one missing token neither crashes the program nor hides the
// test's other checks.
inline const syntax::Token& found(syntax::Tokens out, std::string_view text, int nth = 0,
                                  const char* file = __builtin_FILE(),
                                  int line = __builtin_LINE()) {
  if (const syntax::Token* t = find(out, text, nth)) return *t;
  ADD_FAILURE_AT(file, line) << "no token `" << text << "` number " << nth
                             << " (counted from 0) in: " << syntax::to_string(out);
  static const syntax::Token kMissing;
  return kMissing;
}

// A type definition, and what its block of a golden file says it shows.
struct Case {
  const char* what;
  const char* source;
};

// A case's block in a golden file: `// what`, the source as comment lines,
// then each generated item, printed canonically, on a line of its own.
inline std::string golden_block(const Case& c, const std::vector<std::string>& generated) {
  std::string block = "// " + std::string(c.what) + "\n";
  std::string_view source = c.source;
  while (!source.empty()) {
    const std::size_t end = std::min(source.find('\n'), source.size());
    block += "//   " + std::string(source.substr(0, end)) + "\n";
    source.remove_prefix(std::min(end + 1, source.size()));
  }
  for (const std::string& item : generated) block += item + "\n";
  return block;
}

// Each case's output is the items of its block in tests/golden/GOLDEN, in
// order, and nothing before them; the blocks follow the cases' order, one
// blank line apart (MISHAPKIT_BLESS=1 rewrites the file, tests/golden.h).
inline void check(const std::string& golden, const std::vector<Case>& cases,
                  const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  static const std::string marker = canon("#[allow(unused_qualifications)]");
  std::string text;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto g = generate(c.source);
    EXPECT_EQ(g.text().rfind(marker, 0), 0U) << "output before the first item: " << g.text();
    if (!text.empty()) text += "\n";
    text += golden_block(c, items(g.text()));
  }
  testing_support::expect_golden(golden, text, file, line);
}

}  // namespace expand_testing

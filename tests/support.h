// Shared fixtures for the unit tests: Rust text in, tokens and trees out, and
// spans shown as line:column so tests can say where a diagnostic points.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "tools/std_interop.h"
#include "syntax/diagnostic.h"
#include "syntax/lexer.h"
#include "syntax/parse.h"
#include "syntax/print.h"
#include "syntax/tree.h"

namespace testing_support {

// A parsed derive input together with the span table of its source.
struct Parsed {
  syntax::SpanTable spans;
  syntax::DeriveInput input;
};

// Lexes and parses `source`; fails the current test (and returns nullptr) when either fails.
inline std::unique_ptr<Parsed> parse(std::string_view source) {
  auto parsed = std::make_unique<Parsed>();
  auto tokens = syntax::lex(source, &parsed->spans);
  if (!tokens) {
    ADD_FAILURE() << "lex failed: " << tokens.error().message << "\n" << source;
    return nullptr;
  }
  auto input = syntax::parse_derive_input(std::move(*tokens));
  if (!input) {
    ADD_FAILURE() << "parse failed: " << input.error().message << "\n" << source;
    return nullptr;
  }
  parsed->input = std::move(*input);
  return parsed;
}

// Lexes text without spans (call site everywhere).
inline syntax::TokenStream tokens(std::string_view source) {
  auto t = syntax::lex(source, nullptr);
  if (!t) {
    ADD_FAILURE() << "lex failed: " << t.error().message << "\n" << source;
    return {};
  }
  return std::move(*t);
}

// The canonical print of Rust text, for comparing generated tokens with the
// code a test expects: EXPECT_EQ(syntax::to_string(out), canon("impl<T> ..."));
inline std::string canon(std::string_view source) { return syntax::to_string(tokens(source)); }

// "line:col" of a span's start; "call-site" for the call site.
inline std::string at(const syntax::SpanTable& spans, syntax::Span span) {
  const auto* info = spans.find(span);
  if (info == nullptr) return "call-site";
  return std::to_string(info->line) + ":" + std::to_string(info->column);
}

// "line:col-line:col" from the start of the start span to the end of the end span.
inline std::string range(const syntax::SpanTable& spans, const syntax::Diagnostic& d) {
  const auto* a = spans.find(d.start);
  const auto* b = spans.find(d.end);
  if (a == nullptr || b == nullptr) return "call-site";
  return std::to_string(a->line) + ":" + std::to_string(a->column) + "-" +
         std::to_string(b->end_line) + ":" + std::to_string(b->end_column);
}

// The source text a diagnostic covers.
inline std::string covered(std::string_view source, const syntax::SpanTable& spans,
                           const syntax::Diagnostic& d) {
  const auto* a = spans.find(d.start);
  const auto* b = spans.find(d.end);
  if (a == nullptr || b == nullptr) return "<call-site>";
  return std::string(source.substr(a->begin, b->end - a->begin));
}

}  // namespace testing_support

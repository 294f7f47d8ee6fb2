// Shared fixtures for the unit tests: Rust text in, tokens and trees out, and
// spans shown as line:column so tests can say where a diagnostic points.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "syntax/diagnostic.h"
#include "syntax/lexer.h"
#include "syntax/parse.h"
#include "syntax/print.h"
#include "syntax/tree.h"
#include "tools/std_interop.h"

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

// Punctuation spelled as a word, for case texts made of punctuation alone.
inline std::string punctuation_word(char ch) {
  switch (ch) {
    case '>':
      return "gt";
    case '<':
      return "lt";
    case '=':
      return "eq";
    case ':':
      return "colon";
    case ';':
      return "semi";
    case ',':
      return "comma";
    case '.':
      return "dot";
    case '-':
      return "minus";
    case '+':
      return "plus";
    case '*':
      return "star";
    case '/':
      return "slash";
    case '\\':
      return "backslash";
    case '%':
      return "percent";
    case '^':
      return "caret";
    case '&':
      return "amp";
    case '|':
      return "bar";
    case '!':
      return "bang";
    case '?':
      return "question";
    case '~':
      return "tilde";
    case '@':
      return "at";
    case '#':
      return "hash";
    case '$':
      return "dollar";
    case '\'':
      return "quote";
    case '"':
      return "dquote";
    case '(':
      return "lparen";
    case ')':
      return "rparen";
    case '[':
      return "lbracket";
    case ']':
      return "rbracket";
    case '{':
      return "lbrace";
    case '}':
      return "rbrace";
    default: {
      constexpr std::string_view kHex = "0123456789ABCDEF";
      const auto byte = static_cast<unsigned char>(ch);
      return std::string{'x', kHex[byte >> 4U], kHex[byte & 0xFU]};
    }
  }
}

// The name of a parameterised test's case, made from the case's text so that
// ctest's list and a failure say which case it is. Test names allow only
// ASCII letters, digits and '_': each run of other characters becomes one
// '_', and a text of punctuation alone is spelled out (`>>=` reads gt_gt_eq)
// so that it still says something. The case's index leads, which keeps names
// unique within the suite when texts differ only in punctuation or were cut.
inline std::string case_name(const char* text, std::size_t index) {
  constexpr std::size_t kMaxText = 40;
  const std::string_view view = text == nullptr ? "null" : text;
  const auto is_word_char = [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
  };
  std::string words;
  const auto append = [&words](std::string_view word) {
    if (!words.empty()) words += '_';
    words += word;
  };
  if (std::any_of(view.begin(), view.end(), is_word_char)) {
    std::size_t i = 0;
    while (i < view.size()) {
      const std::size_t start = i;
      while (i < view.size() && is_word_char(view[i])) ++i;
      if (i > start) append(view.substr(start, i - start));
      while (i < view.size() && !is_word_char(view[i])) ++i;
    }
  } else {
    for (const char ch : view) {
      if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r') append(punctuation_word(ch));
    }
  }
  if (words.empty()) words = "empty";
  if (words.size() > kMaxText) {
    words.resize(kMaxText);
    while (words.back() == '_') words.pop_back();
  }
  return std::to_string(index) + "_" + words;
}

// The name generator for INSTANTIATE_TEST_SUITE_P: NamedBy<&Case::source>{}
// names each case after that text field; NamedBy<>{} after the parameter
// itself, for suites whose parameter is the text.
template <auto Field = nullptr>
struct NamedBy {
  template <class Param>
  std::string operator()(const testing::TestParamInfo<Param>& info) const {
    if constexpr (std::is_same_v<decltype(Field), std::nullptr_t>) {
      return case_name(info.param, info.index);
    } else {
      return case_name(info.param.*Field, info.index);
    }
  }
};

}  // namespace testing_support

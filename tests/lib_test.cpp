// The C entry point end to end: bytes as the shim writes them in, bytes as
// the shim reads them out, and no exception escaping on bad input.
#include "src/lib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entry_support.h"
#include "src/bridge.h"
#include "support.h"
#include "syntax/literal.h"
#include "test_support/bridge_codec.h"
#include "tools/std_interop.h"

namespace {

using Call = testing_support::EntryAnswer;
using Input = testing_support::ShimInput;
using testing_support::call_entry;
using testing_support::shim_input;

syntax::TokenStream output_of(const Input& in, const Call& c) {
  EXPECT_EQ(c.status, 0) << std::string(c.output.begin(), c.output.end());
  return mishapkit::bridge::decode_output(c.output, in.decoded);
}

// The messages of every `compile_error!` in the output, in order.
std::vector<std::string> compile_errors(syntax::Tokens out) {
  std::vector<std::string> messages;
  for (std::size_t i = 0; i + 2 < out.size(); ++i) {
    if (out[i].is_ident("compile_error") && out[i + 1].is_punct('!')) {
      const auto args = syntax::group_contents(out[i + 2]);
      messages.push_back(syntax::string_literal_value(args[0].text).value_or("?"));
    }
  }
  return messages;
}

TEST(CEntry, MalformedInputIsAnInternalErrorNotACrash) {
  for (const std::vector<std::uint8_t>& bytes :
       {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{1, 0, 0},
        std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0}}) {
    const Call c = call_entry(bytes);
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(std::string(c.output.begin(), c.output.end()).find("bridge:"), std::string::npos);
  }
}

TEST(CEntry, ValidStructGivesItemsWithoutErrors) {
  auto in = shim_input("#[error(\"oops {code}\")] pub struct Oops { code: u32 }");
  const auto out = output_of(*in, call_entry(in->bytes));
  EXPECT_TRUE(compile_errors(out).empty()) << syntax::to_string(out);
  EXPECT_NE(syntax::to_string(out).find("for Oops"), std::string::npos);
  // The type's name is the user's own token, handed back by reference.
  bool name_from_input = false;
  for (const auto& t : out.tokens) {
    if (t.is_ident("Oops") && t.origin != syntax::kNoOrigin) name_from_input = true;
  }
  EXPECT_TRUE(name_from_input);
}

TEST(CEntry, FailuresBecomeCompileErrors) {
  struct Case {
    const char* source;
    const char* message;
    bool fallback;  // placeholder implementations follow the error
  };
  const Case cases[] = {
      {"fn not_a_type() {}", nullptr, false},
      {"pub union U { a: u8 }", "union as errors are not supported", true},
      {"#[error(\"x\")] struct S { #[source] #[source] e: E }", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto in = shim_input(c.source);
    const auto out = output_of(*in, call_entry(in->bytes));
    const auto errors = compile_errors(out);
    ASSERT_EQ(errors.size(), 1u) << syntax::to_string(out);
    if (c.message != nullptr) {
      EXPECT_EQ(errors[0], c.message);
    }
    const bool has_impl = syntax::to_string(out).find("impl") != std::string::npos;
    EXPECT_EQ(has_impl, c.fallback) << syntax::to_string(out);
  }
}

// Whatever the output copies from the input goes back as the input's own
// token: an output token with an input leaf's span and text is a reference
// to that leaf, never a rebuilt copy (a rebuilt literal is re-parsed by the
// compiler, which then reports its contents a second time).
TEST(CEntry, CopiedTokensGoBackAsTheUsersOwn) {
  const char* const sources[] = {
      "#[error(\"\xE2\x80\xAE plain\")] pub struct Plain;",
      "#[error(\"code {code} of {kind:?}\")] pub struct Named { code: u32, kind: K }",
      "#[error(\"{}\", .code)] pub struct Explicit<'a, T: Clone> where T: Copy { code: &'a T }",
      "#[error(\"x {0}\")] pub struct Tuple(#[source] std::io::Error);",
      // One source over two lines: parenthesised, so that it reads as meant.
      ("pub enum E { #[error(transparent)] A(#[from] Box<dyn std::error::Error>), "
       "#[error(\"b {x}\")] B { x: u8, backtrace: Backtrace } }"),
  };
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    auto in = shim_input(source);
    const auto out = output_of(*in, call_entry(in->bytes));
    ASSERT_TRUE(compile_errors(out).empty()) << syntax::to_string(out);
    for (const auto& t : out.tokens) {
      if (t.is_open() || t.is_close() || t.span.kind != syntax::Span::Kind::Input) continue;
      for (const auto& l : in->decoded.leaves) {
        const bool same =
            l.span == t.span && l.kind == t.kind &&
            (t.kind == syntax::TokenKind::Punct ? l.punct == t.punct : l.text == t.text);
        if (same) {
          EXPECT_NE(t.origin, syntax::kNoOrigin)
              << "rebuilt: " << syntax::to_string(syntax::Tokens(&t, 1));
        }
      }
    }
  }
  // The message whose text the rewrite left as it was is the user's literal.
  auto in = shim_input("#[error(\"\xE2\x80\xAE {x}\")] pub struct S { x: u8 }");
  const auto out = output_of(*in, call_entry(in->bytes));
  bool literal_from_input = false;
  for (const auto& t : out.tokens) {
    if (t.is_literal() && t.origin != syntax::kNoOrigin) literal_from_input = true;
  }
  EXPECT_TRUE(literal_from_input) << syntax::to_string(out);
}

// A field that a message's explicit argument names bare is bound with the
// hygiene of the user's token that names it, located at the field, so that
// the argument finds it wherever the user wrote it; fields named only by
// the derive's own references (shorthand, `.field`) keep the call site's,
// and so does a field whose name is only a named argument's name.
TEST(CEntry, BareArgumentsLendTheirHygieneToTheirBindings) {
  auto in = shim_input(
      "#[error(\"{kind} {} {n}\", code, n = .size)] "
      "pub struct S { code: u32, kind: u8, size: u8, n: u8 }");
  const auto out = output_of(*in, call_entry(in->bytes));
  ASSERT_TRUE(compile_errors(out).empty()) << syntax::to_string(out);
  // The input's `code`s: the argument's, then the field's.
  std::vector<syntax::Span> code;
  for (const auto& l : in->decoded.leaves) {
    if (l.is_ident("code")) code.push_back(l.span);
  }
  ASSERT_EQ(code.size(), 2u);
  std::size_t bindings = 0;
  for (const auto& t : out.tokens) {
    if (!t.is_ident() || t.span.kind != syntax::Span::Kind::LocatedAt) continue;
    SCOPED_TRACE(std::string(t.text));
    if (t.is_ident("code") && t.span.id == code[1].id) {
      EXPECT_EQ(t.hygiene, code[0].id);
      ++bindings;
    } else {
      EXPECT_EQ(t.hygiene, syntax::Span::kNoId);
    }
  }
  EXPECT_EQ(bindings, 1u) << syntax::to_string(out);
}

// The derive's answers travel partly as text the shim parses; read back, that
// text gives exactly the tokens the records alone would have given.
TEST(CEntry, TextRunsGiveTheTokensOfRecords) {
  const char* const sources[] = {
      "#[error(\"oops {code}\")] pub struct Oops { code: u32 }",
      ("pub enum E { #[error(transparent)] A(#[from] Box<dyn std::error::Error>), "
       "#[error(\"b {x} {y:?}\")] B { x: u8, y: std::path::PathBuf, #[source] s: std::io::Error "
       "} }"),
      "#[error(\"{0}: {1}\")] pub struct G<'a, T: std::fmt::Debug>(&'a str, T) where T: Clone;",
      "#[error(\"x\")] struct S { #[source] #[source] e: E }",
  };
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    auto in = shim_input(source);
    const auto out = mishapkit::derive_error(in->decoded.tokens);
    const auto text = mishapkit::bridge::encode_output(out, in->decoded);
    const auto records = mishapkit::bridge::encode_output(out, in->decoded, SIZE_MAX);
    EXPECT_LT(text.size(), records.size()) << "no run became text";
    const auto a = mishapkit::bridge::decode_output(text, in->decoded);
    const auto b = mishapkit::bridge::decode_output(records, in->decoded);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      const auto& x = a.tokens[i];
      const auto& y = b.tokens[i];
      SCOPED_TRACE(i);
      EXPECT_EQ(x.kind, y.kind);
      EXPECT_EQ(x.text, y.text);
      EXPECT_EQ(x.punct, y.punct);
      EXPECT_EQ(x.spacing, y.spacing);
      EXPECT_EQ(x.span, y.span);
      EXPECT_EQ(x.match, y.match);
      EXPECT_EQ(x.origin, y.origin);
      if (x.is_open()) {
        EXPECT_EQ(x.delimiter, y.delimiter);
        EXPECT_EQ(x.span_open, y.span_open);
      }
    }
  }
}

}  // namespace

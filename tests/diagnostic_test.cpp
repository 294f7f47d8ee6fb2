/*
 * Checks how a diagnostic gets its two end spans, how it becomes a `compile_error!` invocation,
 * and how a result carries it. Source text is lexed into a flat token vector, a slice of that
 * vector goes to `error_over`, and the spans are resolved back through the table the lexer filled.
 * The same diagnostic then goes through `to_compile_error`, whose tokens are checked by index.
 * Later tests cover the exception thrown for internal errors and the copying, moving and assigning
 * of results on both sides.
 */
#include "syntax/diagnostic.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "syntax/lexer.h"
#include "syntax/print.h"
#include "tests/exception_text.h"
#include "tests/support.h"

namespace {

using syntax::Span;
using syntax::Token;
using syntax::Tokens;
using testing_support::covered;
using testing_support::range;

struct Lexed {
  std::string source;
  syntax::SpanTable spans;
  syntax::TokenStream tokens;
};

// The text is moved into the result before lexing, so the lexer has to read the member; the
// parameter is moved-from by then. When lexing fails the expectation is recorded and the token
// stream stays empty.
Lexed lexed(std::string source) {
  Lexed l;
  l.source = std::move(source);
  auto t = syntax::lex(l.source, &l.spans);
  EXPECT_TRUE(t);
  if (t) l.tokens = std::move(*t);
  return l;
}

TEST(ErrorOver, AttributeFromHashToClosingBracket) {
  const Lexed l = lexed("struct S {\n    #[error(\"x\", .0)]\n    f: u8,\n}");
  const auto& t = l.tokens.tokens;
  // `#` is token 3; the attribute's bracket group runs to its `]`.
  const Token& hash = t[3];
  ASSERT_TRUE(hash.is_punct('#'));
  const Token& bracket = t[4];
  ASSERT_TRUE(bracket.is_open(syntax::Delimiter::Bracket));
  // The slice starts at the address of `#` and runs on into the bracket group, which works because
  // the two are neighbours in the same vector.
  const Tokens attribute(&hash, 1 + syntax::tree_size(bracket));
  const syntax::Diagnostic d = syntax::error_over(attribute, "duplicate");
  EXPECT_EQ(d.message, "duplicate");
  EXPECT_EQ(covered(l.source, l.spans, d), "#[error(\"x\", .0)]");
  // Columns count from 1 and the end is exclusive: `#` sits after four spaces at column 5, and the
  // attribute is 17 characters long, giving 22.
  EXPECT_EQ(range(l.spans, d), "2:5-2:22");
  EXPECT_EQ(d.start, hash.span);
  EXPECT_EQ(d.end, bracket.span);  // the whole group, not only its `]`

  const syntax::TokenStream error = syntax::to_compile_error(d);
  EXPECT_EQ(syntax::to_string(error), ": : core : : compile_error ! { \"duplicate\" }");
  ASSERT_EQ(error.size(), 10U);
  // Tokens 0 to 6 spell the path and its `!` and take the start span; 7 to 9 are the braces with
  // the literal between them and take the end span.
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(error.tokens[i].span, d.start) << i;
  for (std::size_t i = 7; i < 10; ++i) EXPECT_EQ(error.tokens[i].span, d.end) << i;
  EXPECT_EQ(error.tokens[7].span_open, d.end);
  // `match` is a distance, not an index: the open brace at 7 and the close brace at 9 are two
  // apart, so both hold 2.
  EXPECT_EQ(error.tokens[7].match, 2U);
  EXPECT_EQ(error.tokens[9].match, 2U);
  // The first colon of a pair is joint and the second alone, which is what makes two punctuation
  // tokens read as one `::`.
  EXPECT_EQ(error.tokens[0].spacing, syntax::Spacing::Joint);
  EXPECT_EQ(error.tokens[1].spacing, syntax::Spacing::Alone);
  EXPECT_EQ(error.tokens[3].spacing, syntax::Spacing::Joint);
  EXPECT_EQ(error.tokens[4].spacing, syntax::Spacing::Alone);
  EXPECT_EQ(error.tokens[6].spacing, syntax::Spacing::Alone);
  for (const Token& tok : error.tokens) EXPECT_EQ(tok.origin, syntax::kNoOrigin);
}

TEST(ErrorOver, PieceBoundaries) {
  const Lexed l = lexed("a (b c) d [e]");
  const auto& t = l.tokens.tokens;
  struct Case {
    std::size_t begin;
    std::size_t count;
    const char* covered;
  };
  // Delimiters count as tokens: a is 0, ( 1, b 2, c 3, ) 4, d 5, [ 6, e 7 and ] 8. So {1, 8} runs
  // from the parenthesis to the closing bracket.
  const Case cases[] = {
      {0, 1, "a"},            // one leaf
      {1, 4, "(b c)"},        // one group: start and end are its whole span
      {0, 6, "a (b c) d"},    // a leaf to a leaf
      {1, 8, "(b c) d [e]"},  // a group to a group
      {2, 2, "b c"},          // inside a group
  };
  for (const Case& c : cases) {
    const syntax::Diagnostic d = syntax::error_over(Tokens(&t[c.begin], c.count), "m");
    EXPECT_EQ(covered(l.source, l.spans, d), c.covered);
  }
}

TEST(ErrorOver, EmptyPieceIsAtTheCallSite) {
  const syntax::Diagnostic d = syntax::error_over(Tokens(), "nothing");
  EXPECT_TRUE(d.start.is_call_site());
  EXPECT_TRUE(d.end.is_call_site());
  const syntax::TokenStream error = syntax::to_compile_error(d);
  for (const Token& tok : error.tokens) EXPECT_TRUE(tok.span.is_call_site());
}

TEST(ErrorAt, OneSpanForBothEnds) {
  const syntax::Diagnostic d = syntax::error_at(Span{5}, "here");
  EXPECT_EQ(d.start, Span{5});
  EXPECT_EQ(d.end, Span{5});
  EXPECT_EQ(d.message, "here");
}

TEST(CompileError, MessageIsAnEscapedStringLiteral) {
  const syntax::Diagnostic d = syntax::error_at(Span{1}, "expected \"x\" at \\ end");
  const syntax::TokenStream error = syntax::to_compile_error(d);
  EXPECT_EQ(error.tokens[8].text, R"("expected \"x\" at \\ end")");
  EXPECT_TRUE(error.tokens[8].is_literal());
}

TEST(InternalError, ThrowsWithTheMessage) {
  try {
    syntax::internal_error("cannot happen");
    FAIL();
  } catch (const base::InternalError& e) {
    // `what` is a data member here, unlike the method of std::exception, and the macro compares
    // the characters, not the pointers.
    EXPECT_STREQ(e.what, "cannot happen");
  }
}

// What the tests' main adds to GoogleTest's report of an exception it cannot
// name: the internal error's message; nothing outside a handler, or for a
// type GoogleTest names itself.
TEST(InternalError, IsNamedWithItsMessageWhereGoogleTestCannotNameIt) {
  EXPECT_EQ(testing_support::current_exception_text(), "");
  try {
    syntax::internal_error("cannot happen");
  } catch (...) {
    EXPECT_EQ(testing_support::current_exception_text(), "base::InternalError: cannot happen");
  }
  try {
    throw std::runtime_error("named by GoogleTest");
  } catch (...) {
    EXPECT_EQ(testing_support::current_exception_text(), "");
  }
}

// A result holds its diagnostic only on the error side, so every way of
// copying or moving one must carry the side across, and an assignment must
// end the diagnostic the target held. Long texts live on the heap, where a
// lost or doubled diagnostic shows under the sanitizers.
TEST(Result, CopiesAndMovesKeepTheSideTheyHold) {
  const std::string long_text(100, 'x');
  const auto failed = [&] {
    return syntax::Result<base::String>(
        syntax::error_at(Span::call_site(), base::String(long_text + " error")));
  };
  const auto succeeded = [&] {
    return syntax::Result<base::String>(base::String(long_text + " value"));
  };
  // The assertion returns from this lambda alone, so on a wrong side neither the value nor the
  // error is read, and the calling test goes on.
  const auto check = [&](const syntax::Result<base::String>& r, bool ok, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(r.ok(), ok);
    if (ok) {
      EXPECT_EQ(std::string(base::Str(*r)), long_text + " value");
    } else {
      EXPECT_EQ(std::string(base::Str(r.error().message)), long_text + " error");
    }
  };
  for (const bool from_ok : {false, true}) {
    const auto source = [&] { return from_ok ? succeeded() : failed(); };
    {
      auto original = source();
      const syntax::Result<base::String> copy(original);
      check(copy, from_ok, "copied");
      check(original, from_ok, "copied from");
      const syntax::Result<base::String> moved(std::move(original));
      check(moved, from_ok, "moved");
    }
    // With the outer loop this gives four pairings of source side and target side, so assignment
    // is tried both within a side and across sides.
    for (const bool to_ok : {false, true}) {
      auto target = to_ok ? succeeded() : failed();
      auto original = source();
      target = original;
      check(target, from_ok, "copy-assigned");
      check(original, from_ok, "copy-assigned from");
      auto moved_into = to_ok ? succeeded() : failed();
      // The move comes last because `original` is still checked after the copy and is not read
      // again afterwards.
      moved_into = std::move(original);
      check(moved_into, from_ok, "move-assigned");
      // Source and target are one object here; an assignment that ended the held text before
      // reading it would lose it.
      auto& self = target;
      target = self;
      check(target, from_ok, "assigned to itself");
    }
  }
  syntax::Status status = syntax::Ok{};
  EXPECT_TRUE(status.ok());
  status = syntax::error_at(Span::call_site(), base::String(long_text));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(std::string(base::Str(status.error().message)), long_text);
  status = syntax::Ok{};
  EXPECT_TRUE(status.ok());
}

}  // namespace

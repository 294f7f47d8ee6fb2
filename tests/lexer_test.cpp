/*
 * Runs source strings through the lexer and checks the tokens, their printed form, their source
 * positions and the errors. Two parameterized suites carry the tables: one compares the canonical
 * print and a string of kind letters, the other compares error messages and positions. The single
 * tests check what those tables leave out, such as match distances, span ends and very deep
 * nesting. Passing a span table to the lexer gives tokens real positions, while a null one gives
 * call-site spans. Test results are checked for success before they are dereferenced.
 */
#include "syntax/lexer.h"

#include <gtest/gtest.h>

#include <string>

#include "syntax/print.h"
#include "tests/support.h"

namespace {

using syntax::Delimiter;
using syntax::lex;
using syntax::SpanTable;
using syntax::Token;
using syntax::TokenKind;
using syntax::Tokens;
using testing_support::at;

// One letter per token: i identifier, l literal, J joint punct, p alone
// punct, ( and ) group delimiters (any kind).
std::string kinds(Tokens tokens) {
  std::string s;
  for (const Token& t : tokens) {
    switch (t.kind) {
      case TokenKind::Ident:
        s += 'i';
        break;
      case TokenKind::Literal:
        s += 'l';
        break;
      case TokenKind::Punct:
        // Spacing is the trace left of adjacency, since the canonical print separates operator
        // characters either way: `a::b` and `a : : b` both print as `a : : b`, but give `iJpi` and
        // `ippi`.
        s += t.spacing == syntax::Spacing::Joint ? 'J' : 'p';
        break;
      case TokenKind::Open:
        s += '(';
        break;
      case TokenKind::Close:
        s += ')';
        break;
    }
  }
  return s;
}

// Rows are filled by position: the source, its expected canonical print, then the letters that
// kinds() should return for it.
struct Case {
  const char* source;
  const char* printed;
  const char* kinds;
};

// Holds no state of its own. The instantiations below share its one test body, and the source text
// serves to name each case.
class LexShapes : public testing::TestWithParam<Case> {};

TEST_P(LexShapes, PrintsCanonicallyWithKinds) {
  const Case& c = GetParam();
  auto tokens = lex(c.source, nullptr);
  // Must be an ASSERT: the lines below dereference the result, which holds no tokens after a
  // failure.
  ASSERT_TRUE(tokens) << tokens.error().message;
  EXPECT_EQ(syntax::to_string(*tokens), c.printed) << c.source;
  EXPECT_EQ(kinds(*tokens), c.kinds) << c.source;
}

// A punct is joint when another operator character follows at once, so `>>=` gives `JJp`. A
// comment between two characters separates them just as a space does. The `&` in `&'a` stays
// alone, because the quote starts a lifetime and is not part of an operator.
INSTANTIATE_TEST_SUITE_P(
    Operators, LexShapes,
    testing::Values(Case{">>=", "> > =", "JJp"}, Case{"a::b", "a : : b", "iJpi"},
                    Case{"a : : b", "a : : b", "ippi"}, Case{"x -> y", "x - > y", "iJpi"},
                    Case{"&'a str", "& 'a str", "pJii"}, Case{"$name", "$ name", "pi"},
                    Case{"a+/* c */+b", "a + + b", "ippi"}, Case{"+// c\n+", "+ +", "pp"},
                    Case{"x.0", "x . 0", "ipl"}, Case{"@~?#", "@ ~ ? #", "JJJp"}),
    testing_support::NamedBy<&Case::source>{});

// A lifetime is two tokens, a joint quote and a name, and is printed without a gap. `r#` belongs
// to the name's text. Letters straight after a literal become its suffix, so `1größe` is one
// token. The last row checks that literal prefixes are plain names when no quote follows.
INSTANTIATE_TEST_SUITE_P(
    Identifiers, LexShapes,
    testing::Values(Case{"r#type r#match", "r#type r#match", "ii"},
                    Case{"_ _x x_1", "_ _x x_1", "iii"},
                    Case{"naïve 日本 café", "naïve 日本 café", "iii"},
                    Case{"größe _ü r#größe", "größe _ü r#größe", "iii"},
                    // Marks, the middle dot and joiners continue a name.
                    Case{"e\u0301x a·b a\u200Db", "e\u0301x a·b a\u200Db", "iii"},
                    Case{"'größe '_ü 'r#größe", "'größe '_ü 'r#größe", "JiJiJi"},
                    Case{"𝐀 ﬁ Ⅻ", "𝐀 ﬁ Ⅻ", "iii"}, Case{"1größe \"s\"ü", "1größe \"s\"ü", "ll"},
                    Case{"'a 'static '_", "'a 'static '_", "JiJiJi"}, Case{"'r#fn", "'r#fn", "Ji"},
                    Case{"b c r br cr", "b c r br cr", "iiiii"}),
    testing_support::NamedBy<&Case::source>{});

// The closing quote separates a character from a lifetime: in `'a' 'b` the first is a literal and
// the second a quote plus a name, giving `lJi`. An escaped quote does not close the literal.
INSTANTIATE_TEST_SUITE_P(
    Chars, LexShapes,
    testing::Values(Case{"'a'", "'a'", "l"}, Case{R"('\n')", R"('\n')", "l"},
                    Case{R"('\u{1F600}')", R"('\u{1F600}')", "l"}, Case{R"('\'')", R"('\'')", "l"},
                    Case{R"('\\')", R"('\\')", "l"}, Case{"'é' ' '", "'é' ' '", "ll"},
                    Case{"b'a' b'\\x7f'", "b'a' b'\\x7f'", "ll"}, Case{"'a' 'b", "'a' 'b", "lJi"}),
    testing_support::NamedBy<&Case::source>{});

// A raw string ends at a quote followed by as many hashes as opened it, so the `"#` inside `r##"a
// "# b"##` is content. A backslash escapes nothing there, which is why `r"x\"` is complete.
INSTANTIATE_TEST_SUITE_P(
    Strings, LexShapes,
    testing::Values(Case{R"("a\"b\\")", R"("a\"b\\")", "l"},
                    Case{"\"line\\\n   next\"", "\"line\\\n   next\"", "l"},
                    Case{"\"two\nlines\"", "\"two\nlines\"", "l"},
                    Case{R"(r"x\")", R"(r"x\")", "l"},
                    Case{R"(r#"a "quoted" b"#)", R"(r#"a "quoted" b"#)", "l"},
                    Case{R"(r##"a "# b"## x)", R"(r##"a "# b"## x)", "li"},
                    Case{R"(b"bytes" br"raw" br#"x"#)", R"(b"bytes" br"raw" br#"x"#)", "lll"},
                    Case{R"(c"cstr" cr"x" cr#"y"#)", R"(c"cstr" cr"x" cr#"y"#)", "lll"},
                    Case{R"("suffixed"sfx)", R"("suffixed"sfx)", "l"}),
    testing_support::NamedBy<&Case::source>{});

// The dot after a number depends on what follows: `2.` keeps it, while `1..2` and `1.foo` leave it
// as punctuation. After a field dot, `0.1` is still one literal, so `x.0.1.2` splits into `x`,
// `.`, `0.1`, `.` and `2`.
INSTANTIATE_TEST_SUITE_P(
    Numbers, LexShapes,
    testing::Values(Case{"0x1F 0o17 0b1010_1010u8", "0x1F 0o17 0b1010_1010u8", "lll"},
                    Case{"1_000i64 7usize", "1_000i64 7usize", "ll"},
                    Case{"1.0 1e3 1.5E-3f64 1e+5", "1.0 1e3 1.5E-3f64 1e+5", "llll"},
                    Case{"2.", "2.", "l"}, Case{"(2.)", "( 2. )", "(l)"},
                    Case{"0x1e3", "0x1e3", "l"}, Case{"1.foo", "1 . foo", "lpi"},
                    Case{"1..2", "1 . . 2", "lJpl"}, Case{"1..=2", "1 . . = 2", "lJJpl"},
                    Case{"x.0.1", "x . 0.1", "ipl"}, Case{"x.0.1.2", "x . 0.1 . 2", "iplpl"},
                    Case{".1e3", ". 1e3", "pl"}, Case{"1._x", "1 . _x", "lpi"},
                    Case{"1f32 2.5f32", "1f32 2.5f32", "ll"}),
    testing_support::NamedBy<&Case::source>{});

INSTANTIATE_TEST_SUITE_P(
    Comments, LexShapes,
    testing::Values(Case{"/// hi", R"(# [ doc = " hi" ])", "p(ipl)"},
                    Case{"//! inner", R"(# ! [ doc = " inner" ])", "pp(ipl)"},
                    Case{"/** block */", R"(# [ doc = " block " ])", "p(ipl)"},
                    Case{"/*! in */", R"(# ! [ doc = " in " ])", "pp(ipl)"},
                    Case{"/// say \"hi\" \\ \r\n", R"(# [ doc = " say \"hi\" \\ " ])", "p(ipl)"},
                    Case{"//// plain\n/*** plain */ /**/ x", "x", "i"},
                    Case{"/* /* nested */ still */ x", "x", "i"}, Case{"// a\n b // c", "b", "i"},
                    Case{"///", R"(# [ doc = "" ])", "p(ipl)"},
                    Case{"/** a\r\n * b\r */", R"(# [ doc = " a\n * b\r " ])", "p(ipl)"},
                    Case{"/*!*/", R"(# ! [ doc = "" ])", "pp(ipl)"}),
    testing_support::NamedBy<&Case::source>{});

// A first line starting with `#!` is skipped unless a bracket follows, even after a space, since
// that is an inner attribute. A leading byte order mark is dropped, and U+2028 and U+0085 separate
// tokens. Two sources are split into adjacent C++ strings because the next letter, `f` or `c`,
// would otherwise be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Files, LexShapes,
    testing::Values(Case{"f(a, [b], {c})", "f ( a , [ b ] , { c } )", "i(ip(i)p(i))"},
                    Case{"#!/usr/bin/env run\nfn", "fn", "i"},
                    Case{"#![allow(x)]", "# ! [ allow ( x ) ]", "Jp(i(i))"},
                    Case{"#! [a]", "# ! [ a ]", "Jp(i)"},
                    Case{"\xEF\xBB\xBF"
                         "fn x",
                         "fn x", "ii"},
                    Case{"a\u2028b\xC2\x85"
                         "c",
                         "a b c", "iii"},
                    Case{"impl<T> X for Y<T> where T: 'a {}",
                         "impl < T > X for Y < T > where T : 'a { }", "ipipiiipipiipJi()"}),
    testing_support::NamedBy<&Case::source>{});

TEST(Lexer, GroupsRecordMatchDistances) {
  auto tokens = lex("a ( b [ ] { c } ) d", nullptr);
  ASSERT_TRUE(tokens);
  const auto& t = tokens->tokens;
  ASSERT_EQ(t.size(), 10U);
  EXPECT_TRUE(t[1].is_open(Delimiter::Parenthesis));
  // The distance is counted in tokens from one delimiter to its partner and is the same on both:
  // the parenthesis opens at index 1 and closes at 8, so 8 - 1 = 7.
  EXPECT_EQ(t[1].match, 7U);
  // Addresses are compared, not values, because the helpers must return the partner inside this
  // same array.
  EXPECT_EQ(&syntax::close_of(t[1]), &t[8]);
  EXPECT_EQ(&syntax::open_of(t[8]), &t[1]);
  EXPECT_EQ(t[3].match, 1U);
  EXPECT_EQ(t[4].delimiter, Delimiter::Bracket);
  EXPECT_EQ(t[5].match, 2U);
  EXPECT_EQ(t[7].delimiter, Delimiter::Brace);
  // The contents leave out both delimiters, so a distance of 7 gives the 6 tokens at indices 2 to
  // 7.
  EXPECT_EQ(syntax::group_contents(t[1]).size(), 6U);
  for (const Token& token : t) EXPECT_EQ(token.origin, syntax::kNoOrigin);
}

TEST(Lexer, LiteralTextIsKeptExactly) {
  // The C++ escapes leave a backslash and a letter in the source. The lexer must keep both as
  // written, along with the digit separators, exponent and suffix of the number.
  const char* source = "r#\"a\\n\"# \"\\u{1F600}\" 1_0.5e-1_0f64";
  auto tokens = lex(source, nullptr);
  ASSERT_TRUE(tokens);
  ASSERT_EQ(tokens->size(), 3U);
  EXPECT_EQ(tokens->tokens[0].text, "r#\"a\\n\"#");
  EXPECT_EQ(tokens->tokens[1].text, "\"\\u{1F600}\"");
  EXPECT_EQ(tokens->tokens[2].text, "1_0.5e-1_0f64");
}

TEST(Lexer, SpansGiveLinesAndColumnsInCharacters) {
  const std::string source = "struct Café {\n    naïve: 'a,\n}";
  SpanTable spans;
  auto tokens = lex(source, &spans);
  ASSERT_TRUE(tokens);
  const auto& t = tokens->tokens;
  // Fixes the token order first, since the checks below address tokens by index.
  ASSERT_EQ(kinds(*tokens), "ii(ipJip)");
  EXPECT_EQ(at(spans, t[0].span), "1:1");
  // Columns start at 1 and count characters, not bytes. `struct ` fills columns 1 to 7, so the
  // name starts at 8. Its `é` takes two bytes but one column, which puts the brace at 13 and not
  // 14.
  EXPECT_EQ(at(spans, t[1].span), "1:8");
  EXPECT_EQ(at(spans, t[2].span), "1:13");  // the whole group starts at `{`
  EXPECT_EQ(at(spans, t[2].span_open), "1:13");
  EXPECT_EQ(at(spans, t[3].span), "2:5");
  EXPECT_EQ(at(spans, t[4].span), "2:10");
  EXPECT_EQ(at(spans, t[5].span), "2:12");
  EXPECT_EQ(at(spans, t[6].span), "2:13");
  EXPECT_EQ(at(spans, t[8].span), "3:1");

  const auto* name = spans.find(t[3].span);
  ASSERT_NE(name, nullptr);
  // Offsets are in bytes and the end is exclusive, so this cuts 6 bytes for a name of 5
  // characters. The end column is exclusive too, but in characters: 5 + 5 = 10.
  EXPECT_EQ(source.substr(name->begin, name->end - name->begin), "naïve");
  EXPECT_EQ(name->end_line, 2U);
  EXPECT_EQ(name->end_column, 10U);

  // An opening token carries two spans: the whole group through its closing brace, and the opening
  // brace alone. The closing token's span covers just its own brace.
  const auto* whole = spans.find(t[2].span);
  const auto* open = spans.find(t[2].span_open);
  const auto* close = spans.find(t[8].span);
  ASSERT_TRUE(whole && open && close);
  EXPECT_EQ(source.substr(whole->begin, whole->end - whole->begin), "{\n    naïve: 'a,\n}");
  EXPECT_EQ(whole->end_line, 3U);
  EXPECT_EQ(whole->end_column, 2U);
  EXPECT_EQ(open->end - open->begin, 1U);
  EXPECT_EQ(open->end_column, 14U);
  EXPECT_EQ(close->begin, source.size() - 1);
}

TEST(Lexer, CrlfAndTabsCountAsCharacters) {
  SpanTable spans;
  auto tokens = lex("a\r\n\tb /* \r\n */ c\r\n\"x\r\ny\" d", &spans);
  ASSERT_TRUE(tokens);
  const auto& t = tokens->tokens;
  ASSERT_EQ(t.size(), 5U);
  EXPECT_EQ(at(spans, t[1].span), "2:2");
  EXPECT_EQ(at(spans, t[2].span), "3:5");
  EXPECT_EQ(t[3].text, "\"x\r\ny\"");  // literal text stays as written
  EXPECT_EQ(at(spans, t[3].span), "4:1");
  EXPECT_EQ(at(spans, t[4].span), "5:4");
}

TEST(Lexer, DocCommentTokensShareTheCommentSpan) {
  const std::string source = "x\n  /// doc ünï\n  y";
  SpanTable spans;
  auto tokens = lex(source, &spans);
  ASSERT_TRUE(tokens);
  const auto& t = tokens->tokens;
  ASSERT_EQ(kinds(*tokens), "ip(ipl)i");
  // The comment expands to six tokens, `#`, `[`, `doc`, `=`, the text and `]`, at indices 1 to 6.
  // None has a place of its own in the source, so they all report the comment's start.
  for (std::size_t i = 1; i <= 6; ++i) {
    EXPECT_EQ(at(spans, t[i].span), "2:3") << i;
  }
  const syntax::Diagnostic d = syntax::error_over(Tokens(&t[1], 6), "m");
  EXPECT_EQ(testing_support::covered(source, spans, d), "/// doc ünï");
  // The comment is 11 characters long from column 3, so its exclusive end is column 14, however
  // many bytes the accented letters take.
  EXPECT_EQ(testing_support::range(spans, d), "2:3-2:14");
  EXPECT_EQ(t[5].text, "\" doc ünï\"");
  EXPECT_EQ(at(spans, t[7].span), "3:3");
}

TEST(Lexer, NullTableGivesCallSiteSpans) {
  auto tokens = lex("a (b) 'c", nullptr);
  ASSERT_TRUE(tokens);
  for (const Token& t : tokens->tokens) {
    EXPECT_TRUE(t.span.is_call_site());
    EXPECT_TRUE(t.span_open.is_call_site());
  }
}

// The last field is the expected start of the error as `line:column`, in the form that at()
// returns.
struct ErrorCase {
  const char* source;
  const char* message;
  const char* where;
};

class LexErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(LexErrors, PointAtTheProblem) {
  const ErrorCase& c = GetParam();
  SpanTable spans;
  auto tokens = lex(c.source, &spans);
  ASSERT_FALSE(tokens) << c.source;
  EXPECT_EQ(tokens.error().message, c.message) << c.source;
  EXPECT_EQ(at(spans, tokens.error().start), c.where) << c.source;
  // A lexer error names one span, so both ends of the diagnostic are equal.
  EXPECT_EQ(tokens.error().start, tokens.error().end);

  // The same input must also fail without a table, with the error falling back to the call site.
  auto without_spans = lex(c.source, nullptr);
  ASSERT_FALSE(without_spans);
  EXPECT_TRUE(without_spans.error().start.is_call_site());
}

// Unterminated tokens are reported where they start, not where the input ends. A mismatch points
// at the closing delimiter, and an unclosed group at the innermost one still open: in `{ (x) \n
// [` that is the bracket at 2:3, not the brace. Columns count characters here as well, so `br`
// after `é ` is at 1:3.
INSTANTIATE_TEST_SUITE_P(
    All, LexErrors,
    testing::Values(ErrorCase{"x \"abc", "unterminated string literal", "1:3"},
                    ErrorCase{"b\"abc\\\"", "unterminated string literal", "1:1"},
                    ErrorCase{"a\n  \"x", "unterminated string literal", "2:3"},
                    ErrorCase{"'\\n", "unterminated character literal", "1:1"},
                    ErrorCase{"x b'a", "unterminated character literal", "1:3"},
                    ErrorCase{"r#\"abc\"", "unterminated raw string literal", "1:1"},
                    ErrorCase{"é br##\"a\"#", "unterminated raw string literal", "1:3"},
                    ErrorCase{"a /* b", "unterminated block comment", "1:3"},
                    ErrorCase{"/* /* */", "unterminated block comment", "1:1"},
                    ErrorCase{"a )", "unexpected closing delimiter `)`", "1:3"},
                    ErrorCase{"(]", "mismatched closing delimiter `]` for `(`", "1:2"},
                    ErrorCase{"{ [ }", "mismatched closing delimiter `}` for `[`", "1:5"},
                    ErrorCase{"a (b", "unclosed delimiter `(`", "1:3"},
                    ErrorCase{"{ (x) \n  [", "unclosed delimiter `[`", "2:3"},
                    ErrorCase{"a `b`", "unknown start of token: `", "1:3"},
                    ErrorCase{"a \\ b", "unknown start of token: \\", "1:3"},
                    ErrorCase{"\x01", "unknown start of token: \\u{1}", "1:1"},
                    // Characters the compiler refuses in a name, whole, by code point.
                    ErrorCase{"a €", "unknown start of token: \\u{20ac}", "1:3"},
                    ErrorCase{"größe€", "unknown start of token: \\u{20ac}", "1:6"},
                    ErrorCase{"x 😀", "unknown start of token: \\u{1f600}", "1:3"},
                    ErrorCase{"\u0301x", "unknown start of token: \\u{301}", "1:1"},
                    ErrorCase{"٣", "unknown start of token: \\u{663}", "1:1"},
                    ErrorCase{"\u00A0", "unknown start of token: \\u{a0}", "1:1"},
                    ErrorCase{"'€x", "unterminated character literal", "1:1"}),
    testing_support::NamedBy<&ErrorCase::source>{});

// Text made of fragments that start or end tokens, so that many inputs lex
// and the rest fail in many different places.
std::string random_source(std::uint64_t& state, std::size_t fragments) {
  static constexpr const char* kFragments[] = {
      "'", "\"", "r#", "r",  "b",  "c",    "#",  "!",  "1",  "0x", ".", "e",
      "_", "/",  "*",  "\\", "\n", " ",    "(",  ")",  "[",  "]",  "{", "}",
      "x", "é",  "-",  "+",  ":",  "\r\n", "//", "/*", "*/", "///"};
  std::string s;
  for (std::size_t i = 0; i < fragments; ++i) {
    // A linear congruential step that relies on unsigned wraparound. The high bits are used
    // because the low bits of such a generator repeat quickly. The state is the caller's, so
    // successive calls continue one sequence.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    s += kFragments[(state >> 33) % std::size(kFragments)];
  }
  return s;
}

TEST(Lexer, CanonicalPrintLexesToTheSameTokens) {
  // The fixed seed gives the same sources on every run, so a failing one can be reproduced.
  std::uint64_t state = 42;
  int lexed = 0;
  for (int round = 0; round < 20000; ++round) {
    // Lengths cycle from 1 to 30 fragments: round 29 uses 30, and round 30 starts again at 1.
    const std::string source = random_source(state, 1 + round % 30);
    SpanTable spans;
    auto first = lex(source, &spans);
    if (!first) {
      // Whatever fails points somewhere inside the source.
      const auto* where = spans.find(first.error().start);
      ASSERT_NE(where, nullptr) << source;
      // Equality is allowed because the end offset is exclusive, and an error may reach the last
      // byte.
      ASSERT_LE(where->end, source.size()) << source;
      continue;
    }
    ++lexed;
    const std::string printed = syntax::to_string(*first);
    auto second = lex(printed, nullptr);
    ASSERT_TRUE(second) << source << "\n" << printed;
    ASSERT_EQ(second->size(), first->size()) << source << "\n" << printed;
    for (std::size_t i = 0; i < first->size(); ++i) {
      const Token& a = first->tokens[i];
      const Token& b = second->tokens[i];
      // Spacing is left out on purpose: printing puts spaces between joint characters, so `::`
      // comes back as two that are alone. Spans differ as well, because the second pass has no
      // table.
      ASSERT_TRUE(a.kind == b.kind && a.text == b.text && a.punct == b.punct &&
                  a.delimiter == b.delimiter && a.match == b.match)
          << i << "\n"
          << source << "\n"
          << printed;
    }
  }
  EXPECT_GT(lexed, 2000);  // the generator must exercise the success path too
}

TEST(Lexer, DeepNestingNeedsNoRecursion) {
  // Deep enough that using a stack frame per group, in the lexer or the printer, would risk
  // overflowing the stack.
  constexpr std::size_t kDepth = 100000;
  std::string source(kDepth, '(');
  source += 'x';
  source.append(kDepth, ')');
  SpanTable spans;
  auto tokens = lex(source, &spans);
  ASSERT_TRUE(tokens);
  ASSERT_EQ(tokens->size(), 2 * kDepth + 1);
  EXPECT_EQ(tokens->tokens.front().match, 2 * kDepth);
  // The innermost parenthesis, at index kDepth - 1, has just `x` between it and its partner at
  // kDepth + 1, hence a distance of 2.
  EXPECT_EQ(tokens->tokens[kDepth - 1].match, 2U);
  const auto* whole = spans.find(tokens->tokens.front().span);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->end, source.size());
  // Each of the 2 * kDepth + 1 tokens is one character, and a single space separates neighbours,
  // so n tokens print as 2n - 1 characters.
  EXPECT_EQ(syntax::to_string(*tokens).size(), 2 * (2 * kDepth + 1) - 1);

  std::string unclosed(kDepth, '[');
  auto bad = lex(unclosed, &spans);
  ASSERT_FALSE(bad);
  // None of the brackets is closed, and the innermost, which is the last character of the line, is
  // the one reported.
  EXPECT_EQ(at(spans, bad.error().start), "1:100000");
}

}  // namespace

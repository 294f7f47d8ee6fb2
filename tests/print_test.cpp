#include "syntax/print.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "syntax/lexer.h"
#include "test_support/pretty.h"
#include "tests/support.h"

namespace {

using syntax::Delimiter;
using syntax::pretty;
using syntax::Spacing;
using syntax::Span;
using syntax::to_string;
using syntax::Token;
using syntax::TokenKind;
using syntax::TokenStream;
using testing_support::canon;
using testing_support::tokens;

// Operators come out as separate characters, so `>>=` prints as `> > =`, while lifetimes, raw
// identifiers and literals stay whole.
TEST(ToString, CanonicalForm) {
  struct Case {
    const char* source;
    const char* printed;
  };
  const Case cases[] = {
      {"impl<T> X for Y<T> where T: 'a {}", "impl < T > X for Y < T > where T : 'a { }"},
      {"a::b->c>>=d", "a : : b - > c > > = d"},
      {"f(x)[0]{}", "f ( x ) [ 0 ] { }"},
      {"&'static str", "& 'static str"},
      {"r#type \"s\\n\" 1.5f32 'c'", "r#type \"s\\n\" 1.5f32 'c'"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(canon(c.source), c.printed) << c.source;
}

// The stream is built with a first colon marked Alone and with spans out of order (4, 9, 1), yet
// it must print the same as lexed text.
TEST(ToString, SpacingAndSpansPlayNoPart) {
  TokenStream built;
  built.push_punct(':', Spacing::Alone, Span{4});
  built.push_punct(':', Spacing::Joint, Span{9});
  built.push_lifetime("a", Span{1});
  EXPECT_EQ(to_string(built), canon("::'a"));
}

// The inner group is empty, so a printer that emitted a separator for an invisible delimiter would
// show up here as a doubled space.
TEST(ToString, InvisibleGroupsPrintTheirContentsOnly) {
  TokenStream s;
  s.push_punct('&', Spacing::Alone, Span::call_site());
  const std::size_t outer = s.open_group(Delimiter::None, Span::call_site());
  s.push_ident("a", Span::call_site());
  const std::size_t inner = s.open_group(Delimiter::None, Span::call_site());
  s.close_group(inner);
  s.push_punct('+', Spacing::Alone, Span::call_site());
  s.push_ident("b", Span::call_site());
  s.close_group(outer);
  s.push_punct(';', Spacing::Alone, Span::call_site());
  EXPECT_EQ(to_string(s), "& a + b ;");
}

// The first apostrophe joins the identifier to form `'a`; the second precedes a literal and keeps
// the ordinary space, giving `' 1`.
TEST(ToString, ApostropheGluesOnlyToAnIdentifier) {
  TokenStream s;
  s.push_punct('\'', Spacing::Joint, Span::call_site());
  s.push_ident("a", Span::call_site());
  s.push_punct('\'', Spacing::Joint, Span::call_site());
  s.push_literal("1", Span::call_site());
  EXPECT_EQ(to_string(s), "'a ' 1");
}

// Braces are not all treated alike: function, match and impl bodies break into indented lines,
// while the pattern `E::A { source, .. }` stays on its line.
TEST(Pretty, ReadsLikeRust) {
  const std::string source =
      "#[allow(unused_qualifications)] impl<'a, T: ::core::fmt::Debug> std::error::Error for "
      "E<'a, T> where T: 'static { fn source(&self) -> ::core::option::Option<&(dyn "
      "std::error::Error + 'static)> { match self { E::A { source, .. } => "
      "::core::option::Option::Some(source.as_dyn_error()), _ => ::core::option::Option::None, "
      "} } }";
  EXPECT_EQ(
      pretty(tokens(source)),
      "#[allow(unused_qualifications)]\n"
      "impl<'a, T: ::core::fmt::Debug> std::error::Error for E<'a, T> where T: 'static {\n"
      "    fn source(&self) -> ::core::option::Option<&(dyn std::error::Error + 'static)> {\n"
      "        match self {\n"
      "            E::A { source, .. } => ::core::option::Option::Some(source.as_dyn_error()),\n"
      "            _ => ::core::option::Option::None,\n"
      "        }\n"
      "    }\n"
      "}\n");
}

// A short `if a { b } else { c }` stays on one line, but the `for` body holding a statement with a
// semicolon is broken up.
TEST(Pretty, StatementsAndMacros) {
  EXPECT_EQ(pretty(tokens(
                "fn f(x: &mut [u8; 4]) { let y = -x[0]; ::core::write!(f, \"{}\", "
                "y)?; if a { b } else { c } for x in y { z; } } impl<T> ::core::fmt::Display for "
                "&mut ::X<T> {}")),
            "fn f(x: &mut [u8; 4]) {\n"
            "    let y = -x[0];\n"
            "    ::core::write!(f, \"{}\", y)?;\n"
            "    if a { b } else { c }\n"
            "    for x in y {\n"
            "        z;\n"
            "    }\n"
            "}\n"
            "impl<T> ::core::fmt::Display for &mut ::X<T> {}\n");
  // The space in `1 .max(2)` has to survive, since a dot directly after a digit can be read as
  // part of a number.
  EXPECT_EQ(pretty(tokens("x.0.1 + 1 .max(2) + Vec::<u8>::new()")),
            "x.0.1 + 1 .max(2) + Vec::<u8>::new()\n");
  // Empty input yields no final newline, unlike the other expected results.
  EXPECT_EQ(pretty(TokenStream()), "");
}

// Pairs of punctuation that the lexer reads as one operator (or a comment)
// when written together.
bool joins(char a, char b) {
  // Longer operators are covered by overlapping pairs: `..=` is checked as `..` and then `.=`, and
  // `>>=` as `>>` and then `>=`.
  static constexpr const char* kPairs[] = {"::", "->", "=>", "==", "!=", "<=", ">=", "&&",
                                           "||", "+=", "-=", "*=", "/=", "%=", "^=", "&=",
                                           "|=", "<<", ">>", "..", "<-", "//", "/*", ".="};
  for (const char* pair : kPairs) {
    if (pair[0] == a && pair[1] == b) return true;
  }
  return false;
}

// The relation a printed form must keep: the same tokens come back, and
// two characters that can form an operator keep their spacing (joint ones
// stay together, alone ones are not glued into an operator).
void expect_relexes_to(const TokenStream& original, const std::string& printed) {
  auto relexed = syntax::lex(printed, nullptr);
  ASSERT_TRUE(relexed) << relexed.error().message << "\n" << printed;
  std::vector<const Token*> want;
  for (const Token& t : original.tokens) {
    // Invisible delimiters leave no text behind, so they cannot come back from the lexer and are
    // dropped before comparing.
    if ((t.is_open() || t.is_close()) && t.delimiter == Delimiter::None) continue;
    want.push_back(&t);
  }
  // Must stay ahead of the loop, which indexes both sequences with the same counter.
  ASSERT_EQ(relexed->size(), want.size()) << printed;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const Token& a = *want[i];
    const Token& b = relexed->tokens[i];
    ASSERT_EQ(a.kind, b.kind) << i << "\n" << printed;
    ASSERT_EQ(a.text, b.text) << i << "\n" << printed;
    ASSERT_EQ(a.punct, b.punct) << i << "\n" << printed;
    if (a.is_open() || a.is_close()) {
      ASSERT_EQ(a.delimiter, b.delimiter) << i;
    }
    // Spacing is compared just for pairs that could form an operator. For `,` followed by `;` the
    // printer may choose either, and a difference is not a failure.
    const bool punct_next = i + 1 < want.size() && want[i + 1]->kind == TokenKind::Punct;
    if (a.kind == TokenKind::Punct && punct_next && joins(a.punct, want[i + 1]->punct)) {
      ASSERT_EQ(a.spacing, b.spacing) << i << " `" << a.punct << want[i + 1]->punct << "`\n"
                                      << printed;
    }
  }
}

TEST(Pretty, RealCodeRelexesToTheSameTokens) {
  // Several inputs rely on spaces that must not vanish: `r "s"` is an identifier and a string, but
  // `r"s"` is one raw string. Likewise a leading `#!` can be taken for a shebang line.
  const char* sources[] = {
      "impl<T> ::core::convert::From<T> for E { fn from(source: T) -> Self { E::A { source } } }",
      "let x = a..=b; let y = 1..2; let z = ..; x >>= 1; y <<= 2; a -> b => c <- d",
      "#![inner] #[doc = \"x\"] /// doc\n struct S<'a>(&'a str, [u8; 2], *const T, !);",
      "x.0.1 . 2. .max() 1.0 . abs() a.b?.c",
      "match x { 0 | 1 => {} _ if a && !b || c != d => (), }",
      "r#type r \"s\" b 'c' br \"x\" c\"y\" r#\"raw\"# 1u8 \"sfx\"z 'a' 'b",
      "f::<T>() Vec::<Vec<T>>::new() <T as Tr>::X a<b>c",
      "$x @ y ~ z # [a] #! x % y ^ z",
      "# ! (not a shebang)",
      "#![inner] fn f() {}",
  };
  for (const char* source : sources) {
    const TokenStream t = tokens(source);
    expect_relexes_to(t, pretty(t));
  }
}

// A small deterministic generator, so any failure reproduces.
struct Rng {
  std::uint64_t state;
  std::uint32_t next() {
    // Unsigned overflow wraps, which the generator depends on. The shift keeps the upper 31 bits,
    // as the low bits of such a generator repeat with short periods.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33);
  }
  // Returns 0 to n - 1; n must not be zero.
  std::size_t below(std::size_t n) { return next() % n; }
};

// Length counts draws, not tokens: a close drawn with no open group adds nothing, and groups left
// open are closed at the end. Changing the number or order of draws changes the streams of later
// rounds too.
TokenStream random_stream(Rng& rng, std::size_t length) {
  // Chosen to collide with neighbours: `br` before `"s"` would become a string prefix, and `E3`
  // after `1` an exponent.
  static constexpr const char* kIdents[] = {"a", "r",      "b",  "br",   "c", "cr", "e",    "E3",
                                            "_", "r#type", "if", "self", "é", "x1", "await"};
  static constexpr const char* kLiterals[] = {"1",      "1.0",   "2.",       "1e3",    "0x1f",
                                              "1u8",    "\"s\"", "r#\"r\"#", "'c'",    "b'x'",
                                              "\"z\"q", "0.1",   "b\"y\"",   "c\"w\"", "1_0"};
  static constexpr char kPuncts[] = "=<>!~+-*/%^&|@.,;:#$?";
  static constexpr Delimiter kDelims[] = {Delimiter::Parenthesis, Delimiter::Bracket,
                                          Delimiter::Brace, Delimiter::None};
  TokenStream s;
  std::vector<std::size_t> open;
  const Span cs = Span::call_site();
  for (std::size_t n = 0; n < length; ++n) {
    const std::size_t pick = rng.below(20);
    if (pick < 4) {
      s.push_ident(kIdents[rng.below(std::size(kIdents))], cs);
    } else if (pick < 7) {
      s.push_literal(kLiterals[rng.below(std::size(kLiterals))], cs);
    } else if (pick < 14) {
      // The subtraction keeps the string's terminating null out of the draw.
      const char c = kPuncts[rng.below(sizeof(kPuncts) - 1)];
      s.push_punct(c, rng.below(2) == 0 ? Spacing::Joint : Spacing::Alone, cs);
    } else if (pick < 15) {
      s.push_lifetime(rng.below(2) == 0 ? "a" : "static", cs);
    } else if (pick < 17) {
      open.push_back(s.open_group(kDelims[rng.below(4)], cs));
    } else if (!open.empty()) {
      // Groups close innermost first, so the delimiters nest properly.
      s.close_group(open.back());
      open.pop_back();
    }
  }
  while (!open.empty()) {
    s.close_group(open.back());
    open.pop_back();
  }
  // A joint punct means "glued to the next punct"; the lexer can only give
  // that back when a punct follows (and never as the start of a comment).
  std::vector<Token*> leaves;
  // These pointers into the token vector hold because nothing is pushed from here on.
  for (Token& t : s.tokens) {
    // Skipping invisible delimiters makes the puncts on either side neighbours, matching how
    // expect_relexes_to pairs them.
    if ((t.is_open() || t.is_close()) && t.delimiter == Delimiter::None) continue;
    leaves.push_back(&t);
  }
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    Token& t = *leaves[i];
    if (t.kind != TokenKind::Punct || t.punct == '\'') continue;
    const Token* next = i + 1 < leaves.size() ? leaves[i + 1] : nullptr;
    const bool punct_next =
        next != nullptr && next->kind == TokenKind::Punct && next->punct != '\'';
    const bool comment = t.punct == '/' && punct_next && (next->punct == '/' || next->punct == '*');
    // For example, a Joint `/` before `*` becomes Alone, as does a Joint `+` before an identifier
    // or a lifetime.
    if (!punct_next || comment) t.spacing = Spacing::Alone;
  }
  return s;
}

TEST(Pretty, RandomStreamsRelexToTheSameTokens) {
  Rng rng{12345};
  for (int round = 0; round < 20000; ++round) {
    const TokenStream s = random_stream(rng, 1 + rng.below(40));
    const std::string printed = pretty(s);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + to_string(s));
    expect_relexes_to(s, printed);
    // A failed ASSERT inside expect_relexes_to returns from that helper alone, so the loop has to
    // stop itself.
    if (HasFatalFailure()) return;
  }
}

// At this depth, one stack frame per nested group could exhaust the stack. The expected text also
// shows that nested brackets gain no line breaks or indentation.
TEST(Pretty, DeepNestingNeedsNoRecursion) {
  constexpr std::size_t kDepth = 100000;
  std::string source(kDepth, '[');
  source.append(kDepth, ']');
  const TokenStream t = tokens(source);
  const std::string printed = pretty(t);
  EXPECT_EQ(printed, source + "\n");
}

}  // namespace

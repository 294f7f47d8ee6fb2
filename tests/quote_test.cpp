#include "syntax/quote.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/failure.h"
#include "syntax/diagnostic.h"
#include "syntax/lexer.h"
#include "syntax/print.h"
#include "tests/support.h"

namespace {

using syntax::Span;
using syntax::Template;
using syntax::Token;
using syntax::TokenKind;
using syntax::TokenStream;
using testing_support::canon;

// Checks every group's match distances in both directions, walking with an
// explicit stack.
void expect_balanced(const TokenStream& stream) {
  // Holds the indices of groups still open, innermost last, so a close token pairs with the back
  // entry.
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    const Token& t = stream.tokens[i];
    if (t.is_open()) open.push_back(i);
    if (t.is_close()) {
      // This must come before back(), which is undefined on an empty vector. A fatal assertion
      // returns from this helper alone; the calling test carries on.
      ASSERT_FALSE(open.empty()) << "stray close at " << i;
      const std::size_t o = open.back();
      open.pop_back();
      // Both ends of a group store the same relative distance, not an index: with `(` at 1 and `)`
      // at 3, each holds 2.
      EXPECT_EQ(stream.tokens[o].match, i - o) << "open at " << o;
      EXPECT_EQ(t.match, i - o) << "close at " << i;
      // Without this, a `(` closed by `]` would pass, since the distances can agree while the
      // delimiters differ.
      EXPECT_EQ(stream.tokens[o].delimiter, t.delimiter);
    }
  }
  // Catches a group that is never closed, which the loop alone would let through.
  EXPECT_TRUE(open.empty());
}

TEST(Template, TemplateTokensTakeTheGivenSpanAndInsertionsKeepTheirs) {
  syntax::SpanTable spans;
  auto user = syntax::lex("Thing < T >", &spans);
  ASSERT_TRUE(user);
  // Gives the four user tokens the distinct origins 100 to 103, so the loop below can tell a
  // copied origin from the kNoOrigin expected on template tokens.
  for (std::size_t i = 0; i < user->size(); ++i) {
    user->tokens[i].origin = static_cast<std::uint32_t>(100 + i);
  }
  const Span given{7};
  static const Template t("impl std::fmt::Display for $ty { fn f(&self) {} }");
  TokenStream out;
  // A token already in the stream shows that expansion appends: it must keep its own span 3 and
  // shifts what follows by one.
  out.push_ident("before", Span{3});
  t.expand(out, given, {{"ty", *user}});

  EXPECT_EQ(syntax::to_string(out),
            "before impl std : : fmt : : Display for Thing < T > { fn f ( & self ) { } }");
  expect_balanced(out);
  ASSERT_EQ(out.tokens[0].span, Span{3});
  // Each `::` is two punctuation tokens, which makes nine template tokens before `$ty`. The
  // insertion therefore fills indices 10 to 13.
  const std::size_t first_inserted = 1 + 9;  // `before`, then `impl std :: fmt :: Display for`
  for (std::size_t i = 1; i < out.size(); ++i) {
    const Token& tok = out.tokens[i];
    const bool inserted = i >= first_inserted && i < first_inserted + user->size();
    if (inserted) {
      const Token& src = user->tokens[i - first_inserted];
      EXPECT_EQ(tok.span, src.span) << i;
      EXPECT_EQ(tok.origin, src.origin) << i;
      EXPECT_EQ(tok.text, src.text) << i;
    } else {
      EXPECT_EQ(tok.span, given) << i;
      EXPECT_EQ(tok.origin, syntax::kNoOrigin) << i;
      // An opening token carries a second span, span_open, which has to take the given span as
      // well.
      if (tok.is_open()) {
        EXPECT_EQ(tok.span_open, given) << i;
      }
    }
  }
}

// Distances around a hole depend on what fills it, so they cannot be copied from the template.
// With all holes empty the outer `(` at 1 closes at 6, distance 5; in the second case the
// nine-token piece and two `x` move the close to 17, distance 16. The trailing `{ }` contains no
// hole and keeps distance 1.
TEST(Template, GroupsAroundInsertionsGetFreshDistances) {
  const TokenStream empty;
  const TokenStream long_piece = testing_support::tokens("a ( b [ c ] ) , d");
  const TokenStream one = testing_support::tokens("x");
  static const Template t("( $a [ $b { $c } $a ] ) { }");
  struct Fill {
    const TokenStream* a;
    const TokenStream* b;
    const TokenStream* c;
    const char* printed;
  };
  const Fill fills[] = {
      {&empty, &empty, &empty, "( [ { } ] ) { }"},
      {&one, &empty, &long_piece, "( x [ { a ( b [ c ] ) , d } x ] ) { }"},
      {&long_piece, &one, &one, "( a ( b [ c ] ) , d [ x { x } a ( b [ c ] ) , d ] ) { }"},
  };
  for (const Fill& f : fills) {
    TokenStream out;
    out.push_ident("lead", Span::call_site());
    t.expand(out, Span::call_site(), {{"a", *f.a}, {"b", *f.b}, {"c", *f.c}});
    EXPECT_EQ(syntax::to_string(out), std::string("lead ") + f.printed);
    expect_balanced(out);
  }
}

// A writer appends in place, in the order the names stand, and may expand
// templates itself; groups around it get the distances of what it wrote, even
// when the output grows (and moves) while it writes.
TEST(Template, WritersAppendInPlaceInTemplateOrder) {
  static const Template outer("( $first [ $second ] ) $first");
  static const Template inner("{ $x }");
  const TokenStream x = testing_support::tokens("x");
  std::string order;
  const auto first = [&](TokenStream& o) {
    order += "1";
    o.push_ident("a", Span::call_site());
  };
  // Forty expansions of three tokens put 120 tokens between the brackets, so `[` at index 2 closes
  // at 123 and has distance 121.
  const auto second = [&](TokenStream& o) {
    order += "2";
    for (int i = 0; i < 40; ++i) inner.expand(o, Span::call_site(), {{"x", x}});
  };
  TokenStream out;
  outer.expand(out, Span{7},
               {{"second", syntax::Writer::of(second)}, {"first", syntax::Writer::of(first)}});
  // The insertions are listed with `second` ahead of `first`, yet the calls follow the template,
  // and a name used twice runs its writer twice.
  EXPECT_EQ(order, "121");
  std::string nested;
  for (int i = 0; i < 40; ++i) nested += " { x }";
  EXPECT_EQ(syntax::to_string(out), "( a [" + nested + " ] ) a");
  expect_balanced(out);
  // The template's own tokens take the given span; written ones keep theirs.
  EXPECT_EQ(out.tokens[0].span, Span{7});
  EXPECT_EQ(out.tokens[1].span, Span::call_site());
  EXPECT_EQ(out.tokens[2].span, Span{7});
  EXPECT_EQ(out.tokens[2].span_open, Span{7});
}

TEST(Template, SameTemplateExpandsRepeatedly) {
  static const Template t("$x + 'a");
  TokenStream out;
  const TokenStream one = testing_support::tokens("1");
  const TokenStream two = testing_support::tokens("(2)");
  t.expand(out, Span{1}, {{"x", one}});
  t.expand(out, Span{2}, {{"x", two}});
  // The second expansion starts at index 4, right after the first one's `1`, `+`, apostrophe and
  // `a`, and leaves those tokens as they were.
  EXPECT_EQ(syntax::to_string(out), "1 + 'a ( 2 ) + 'a");
  expect_balanced(out);
  EXPECT_EQ(out.tokens[2].spacing, syntax::Spacing::Joint);  // the lifetime's apostrophe
}

// A `$` with no identifier after it, whether before another `$` or at the end, stays an ordinary
// token. The insertion here is a single Token instead of a stream.
TEST(Template, SingleTokenInsertionAndDollarWithoutName) {
  static const Template t("$ $name $");
  const TokenStream lit = testing_support::tokens("\"msg\"");
  TokenStream out;
  t.expand(out, Span::call_site(), {{"name", lit.tokens[0]}});
  EXPECT_EQ(syntax::to_string(out), "$ \"msg\" $");
}

TEST(Template, MissingInsertionIsAnInternalError) {
  static const Template t("fn $name() {}");
  TokenStream out;
  EXPECT_THROW(t.expand(out, Span::call_site(), {{"other", TokenStream()}}), base::InternalError);
}

// A fixed template's own tokens stand for its expansion at the call site:
// every byte of each token the same, groups and their distances included.
TEST(Template, CallSiteTokensAreWhatExpandingAtTheCallSiteAppends) {
  static const Template t("::core::fmt::Debug + f(a, [b]) <'x>");
  TokenStream expanded;
  t.expand(expanded, Span::call_site(), {});
  const syntax::Tokens fixed = t.call_site_tokens();
  ASSERT_EQ(fixed.size(), expanded.size());
  for (std::size_t i = 0; i < fixed.size(); ++i) {
    const Token& a = fixed[i];
    const Token& b = expanded.tokens[i];
    EXPECT_EQ(a.kind, b.kind) << i;
    EXPECT_EQ(a.delimiter, b.delimiter) << i;
    EXPECT_EQ(a.spacing, b.spacing) << i;
    EXPECT_EQ(a.punct, b.punct) << i;
    EXPECT_EQ(a.match, b.match) << i;
    EXPECT_EQ(base::Str(a.text), base::Str(b.text)) << i;
    EXPECT_EQ(a.span, b.span) << i;
    EXPECT_EQ(a.span_open, b.span_open) << i;
    EXPECT_EQ(a.origin, b.origin) << i;
  }
  expect_balanced(TokenStream(fixed));
  // Appended again (as insertions are), the view stays as it was.
  TokenStream copy(fixed);
  EXPECT_EQ(syntax::to_string(copy), syntax::to_string(expanded));
}

TEST(Template, CallSiteTokensOfATemplateWithInsertionsIsAnInternalError) {
  static const Template named("fn $name() {}");
  static const Template only("$name");
  EXPECT_THROW(static_cast<void>(named.call_site_tokens()), base::InternalError);
  EXPECT_THROW(static_cast<void>(only.call_site_tokens()), base::InternalError);
}

// Expansions keep the groups around insertions that are still open in a
// fixed array: a template may nest them 32 deep, and one deeper is refused
// when it is built, not overrun when it is expanded.
TEST(Template, InsertionsNestThirtyTwoGroupsDeepAndNoDeeper) {
  const auto nested = [](int depth, const std::string& inside) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "( ";
    text += inside;
    for (int i = 0; i < depth; ++i) text += " )";
    return text;
  };
  const std::string deepest = nested(32, "$x");
  const Template t(deepest);
  const TokenStream x = testing_support::tokens("a b");
  TokenStream out;
  out.push_ident("lead", Span::call_site());
  t.expand(out, Span::call_site(), {{"x", x}});
  EXPECT_EQ(syntax::to_string(out), "lead " + nested(32, "a b"));
  expect_balanced(out);

  EXPECT_THROW(Template(nested(33, "$x")), base::InternalError);
}

TEST(Template, SourceThatDoesNotLexIsAnInternalError) {
  EXPECT_THROW(Template("fn ("), base::InternalError);
}

TEST(Template, ReadsLikeTheCodeItProduces) {
  // `$ty` and `$ty_generics` share a prefix, so names must match as whole identifiers; a keyword
  // such as `where` also serves as a name.
  static const Template t(
      "impl $impl_generics std::error::Error for $ty $ty_generics $where { $body }");
  const TokenStream ig = testing_support::tokens("<'a, T>");
  const TokenStream ty = testing_support::tokens("E");
  const TokenStream tg = testing_support::tokens("<'a, T>");
  const TokenStream where = testing_support::tokens("where T: Debug");
  TokenStream out;
  t.expand(out, Span::call_site(),
           {{"impl_generics", ig},
            {"ty", ty},
            {"ty_generics", tg},
            {"where", where},
            {"body", TokenStream()}});
  // The empty body leaves `{ }` in place. canon brings the readable expected code to the token
  // spacing that to_string prints.
  EXPECT_EQ(syntax::to_string(out),
            canon("impl<'a, T> std::error::Error for E<'a, T> where T: Debug {}"));
}

// A shared template expands as the same source lexed into a Template of
// its own, on its first use (which lexes and publishes it) and on every
// use after, at the call site and at a span.
TEST(SharedTemplate, ExpandsAsItsSourceLexed) {
  static constexpr const char* kSource = "impl $x std::error::Error for $z $y { fn f(&self) {} }";
  static constinit syntax::SharedTemplate shared(kSource);
  const Template lexed(kSource);
  const TokenStream a = testing_support::tokens("a::b<'c>");
  const TokenStream empty;
  for (int use = 0; use < 2; ++use) {
    for (const Span span : {Span::call_site(), Span{7}}) {
      SCOPED_TRACE(use);
      TokenStream from_shared;
      TokenStream from_lexed;
      const std::initializer_list<syntax::Insertion> insertions = {
          {"x", a}, {"y", empty}, {"z", a.tokens[0]}};
      shared.expand(from_shared, span, insertions);
      lexed.expand(from_lexed, span, insertions);
      ASSERT_EQ(from_shared.size(), from_lexed.size());
      for (std::size_t i = 0; i < from_shared.size(); ++i) {
        EXPECT_EQ(from_shared.tokens[i].text, from_lexed.tokens[i].text) << i;
        EXPECT_EQ(from_shared.tokens[i].span, from_lexed.tokens[i].span) << i;
        EXPECT_EQ(from_shared.tokens[i].match, from_lexed.tokens[i].match) << i;
      }
      expect_balanced(from_shared);
    }
  }
  static constinit syntax::SharedTemplate fixed("::core::option::Option::Some(source)");
  EXPECT_EQ(syntax::to_string(fixed.call_site_tokens()),
            canon("::core::option::Option::Some(source)"));
}

// Invocations on several threads that reach a template's first use
// together each get the whole template; one lexing is kept, the others'
// are freed (the sanitizer layers check both the races and the leaks).
TEST(SharedTemplate, ThreadsThatReachItsFirstUseTogetherEachGetItWhole) {
  static constinit syntax::SharedTemplate shared(
      "fn $name(&self) -> ::core::option::Option<$ty> { None }");
  const std::string expected = canon("fn f(&self) -> ::core::option::Option<u8> { None }");
  constexpr int kThreads = 8;
  std::atomic<int> waiting{kThreads};
  std::vector<std::string> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      syntax::Failure failure;
      const syntax::FailureScope scope(failure);
      const TokenStream name = testing_support::tokens("f");
      const TokenStream ty = testing_support::tokens("u8");
      waiting.fetch_sub(1);
      while (waiting.load() > 0) {
      }
      TokenStream out;
      shared.expand(out, Span::call_site(), {{"name", name}, {"ty", ty}});
      seen[t] = failure.failed() ? "failed" : syntax::to_string(out);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], expected) << t;
}

// A source that does not lex is an internal error at each use: nothing is
// published, and each invocation that uses it fails on its own.
TEST(SharedTemplate, ASourceThatDoesNotLexFailsEveryInvocationThatUsesIt) {
  static constinit syntax::SharedTemplate broken("a ) b");
  for (int use = 0; use < 2; ++use) {
    SCOPED_TRACE(use);
    syntax::Failure failure;
    TokenStream out;
    {
      const syntax::FailureScope scope(failure);
      broken.expand(out, Span::call_site(), {});
    }
    EXPECT_NE(failure.internal_error, nullptr);
    EXPECT_EQ(out.size(), 0U);
  }
}

// What is published depends only on the lexing: an invocation that failed
// before its first use still lexes and publishes the whole template, and a
// clean invocation after it sees that template and no failure.
TEST(SharedTemplate, AnInvocationThatFailedEarlierStillPublishesItWhole) {
  static constinit syntax::SharedTemplate shared("where $ty: ::core::fmt::Debug");
  const TokenStream ty = testing_support::tokens("T");
  for (const bool failed_before : {true, false}) {
    SCOPED_TRACE(failed_before);
    syntax::Failure failure;
    failure.out_of_memory = failed_before;
    TokenStream out;
    {
      const syntax::FailureScope scope(failure);
      shared.expand(out, Span::call_site(), {{"ty", ty}});
    }
    EXPECT_EQ(failure.out_of_memory, failed_before);
    EXPECT_EQ(failure.internal_error, nullptr);
    EXPECT_EQ(syntax::to_string(out), canon("where T: ::core::fmt::Debug"));
  }
}

}  // namespace

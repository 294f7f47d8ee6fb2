// The expander's cfg evaluation: predicates against a set, malformed
// predicates and SPECs, and what configuring a file keeps.
#include "tools/cfg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syntax/lexer.h"
#include "syntax/print.h"
#include "tests/support.h"

namespace {

using expand_tool::CfgSet;
using testing_support::canon;

// Builds a set from SPEC texts by way of add_cfg_spec, so the rows below depend on that parser as
// well as on the evaluator. A refused SPEC is a non-fatal failure: gtest's ASSERT macros need a
// void function, and this one returns the set.
CfgSet make_set(const std::vector<std::string>& specs) {
  CfgSet set;
  for (const std::string& spec : specs) {
    // An empty optional means the SPEC was accepted; otherwise it holds the message to print.
    const auto refused = expand_tool::add_cfg_spec(set, spec);
    EXPECT_FALSE(refused) << spec << ": " << refused.value_or("");
  }
  return set;
}

// One row of the evaluation table. The entries of `set` are SPEC texts for make_set, so a pair
// carries its quotes, as in `feature="x"`, while a bare word is a name.
struct PredicateCase {
  const char* predicate;
  std::vector<std::string> set;
  bool holds;
};

// The rows fix the corner values: `all()` holds and `any()` does not, whatever the set. Values
// compare after unescaping, so `"a\x62"` matches a set holding `ab`. The nested row is an
// exclusive or: with `a` alone the first `all` holds, with both `a` and `b` each `not` fails.
// `false` stays false even when the set has a name `false`.
TEST(CfgEval, PredicatesAgainstTheSet) {
  const std::vector<PredicateCase> cases = {
      {"unix", {"unix"}, true},
      {"unix", {}, false},
      {"unix", {"windows"}, false},
      // A name and a pair are different entries.
      {"feature", {"feature=\"x\""}, false},
      {"feature = \"x\"", {"feature"}, false},
      {"feature = \"x\"", {"feature=\"x\""}, true},
      {"feature = \"x\"", {"feature = \"y\""}, false},
      {"feature = \"x\"", {"feature=\"y\"", "feature=\"x\""}, true},
      {"feature = r\"x\"", {"feature=\"x\""}, true},
      {"feature = \"a\\x62\"", {"feature=\"ab\""}, true},
      {"all()", {}, true},
      {"any()", {}, false},
      {"not(any())", {}, true},
      {"all(unix, feature = \"x\")", {"unix", "feature=\"x\""}, true},
      {"all(unix, feature = \"x\")", {"unix"}, false},
      {"all(unix, feature = \"x\",)", {"unix", "feature=\"x\""}, true},
      {"any(windows, feature = \"y\")", {"feature=\"y\""}, true},
      {"any(windows, feature = \"y\")", {"unix"}, false},
      {"not(unix)", {"unix"}, false},
      {"not(unix)", {}, true},
      {"not(not(unix),)", {"unix"}, true},
      {"any(all(a, not(b)), all(b, not(a)))", {"a"}, true},
      {"any(all(a, not(b)), all(b, not(a)))", {"a", "b"}, false},
      {"unix,", {"unix"}, true},
      {"true", {}, true},
      {"false", {"false"}, false},
      // A raw identifier is a name like any other, not the boolean.
      {"r#true", {}, false},
      {"r#not", {"not"}, true},
      {"not(r#not)", {"not"}, false},
      // Operators are names when they stand alone.
      {"all", {"all"}, true},
  };
  for (const PredicateCase& c : cases) {
    const auto value = expand_tool::eval_cfg(testing_support::tokens(c.predicate), make_set(c.set));
    // Must be fatal, because the next line dereferences the result. The streamed error is
    // evaluated on failure only, when there is an error to read.
    ASSERT_TRUE(value) << c.predicate << ": " << value.error().message;
    EXPECT_EQ(*value, c.holds) << c.predicate;
  }
}

// One refused predicate with the position its diagnostic must point at. Where the faulty part is
// absent, the position falls on a neighbour: `feature =` reports the `=` at column 9, and `not()`
// its parenthesis at column 4. An empty predicate has no token to point at, hence `call-site`.
struct MalformedCase {
  const char* predicate;
  const char* message;  // its start
  const char* at;       // line:column, with the predicate at 1:1
};

TEST(CfgEval, MalformedPredicatesAreDiagnostics) {
  const std::vector<MalformedCase> cases = {
      {"", "`cfg` takes exactly one cfg predicate", "call-site"},
      {"a, b", "`cfg` takes exactly one cfg predicate", "1:1"},
      {"not()", "`not` takes exactly one cfg predicate", "1:4"},
      {"not(a, b)", "`not` takes exactly one cfg predicate", "1:4"},
      {"foo(a)", "invalid cfg predicate `foo(...)`", "1:1"},
      // A raw identifier names no operator, `not` included: `r#not(a)` is
      // neither `not(a)` nor the name `not`.
      {"r#all(a)", "invalid cfg predicate `r#all(...)`: a raw identifier is no operator", "1:1"},
      {"r#not(a)", "invalid cfg predicate `r#not(...)`: a raw identifier is no operator", "1:1"},
      {"any(b, r#not(a))", "invalid cfg predicate `r#not(...)`: a raw identifier", "1:8"},
      {"r#any()", "invalid cfg predicate `r#any(...)`: a raw identifier", "1:1"},
      {"a::b", "a cfg predicate's name is an identifier, not a path", "1:1"},
      {"feature = 3", "the value of `feature = ...` must be a string", "1:11"},
      {"feature = b\"x\"", "the value of `feature = ...` must be a string", "1:11"},
      {"feature =", "the value of `feature = ...` must be a string", "1:9"},
      {"feature = \"x\" y", "expected `,` between cfg predicates", "1:15"},
      {"a b", "expected `,` between cfg predicates", "1:3"},
      {"all(a,,b)", "expected a cfg predicate", "1:7"},
      {"\"x\"", "expected a cfg predicate", "1:1"},
      {"any(a, [b])", "expected a cfg predicate", "1:8"},
  };
  for (const MalformedCase& c : cases) {
    // Lexed here with a span table, which is needed below to turn the error's start into line and
    // column.
    syntax::SpanTable spans;
    auto tokens = syntax::lex(c.predicate, &spans);
    ASSERT_TRUE(tokens) << c.predicate;
    // With an empty set the name `a` is false, yet `all(a,,b)` must still report the second comma
    // at column 7: a false operand does not end the checking of the rest.
    const auto value = expand_tool::eval_cfg(*tokens, CfgSet{});
    ASSERT_FALSE(value) << c.predicate;
    // A search backwards from position 0 can match at 0 alone, so this tests for a prefix. It lets
    // a row give just the start of a long message.
    EXPECT_EQ(std::string(value.error().message).rfind(c.message, 0), 0U)
        << c.predicate << ": " << value.error().message;
    EXPECT_EQ(testing_support::at(spans, value.error().start), c.at) << c.predicate;
  }
}

// The predicate is balanced and well formed, so depth is the sole reason to refuse it. An
// evaluator that recursed without a limit would take a stack frame or more per `not` and could
// overflow the stack instead of returning an error.
TEST(CfgEval, DeepNestingIsADiagnosticNotACrash) {
  std::string predicate;
  for (int i = 0; i < 100000; ++i) predicate += "not(";
  predicate += "a";
  predicate.append(100000, ')');
  const auto value = expand_tool::eval_cfg(testing_support::tokens(predicate), CfgSet{});
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().message, "cfg predicate nested too deeply");
}

// Names and pairs are kept apart: one name and three pairs go in, and `names` must hold the one
// name. Two pairs with the same key both stay, so `feature` can be `x` and `y` at once.
TEST(CfgSpec, AcceptsNamesAndPairsOnly) {
  CfgSet set;
  for (const char* spec : {"unix", "feature=\"x\"", "feature = \"y\"", "target_os=r\"linux\""}) {
    EXPECT_FALSE(expand_tool::add_cfg_spec(set, spec)) << spec;
  }
  EXPECT_EQ(set.names, std::vector<std::string>{"unix"});
  EXPECT_TRUE(set.has("feature", "x"));
  EXPECT_TRUE(set.has("feature", "y"));
  // The raw string is stored by its value, without the `r` and the quotes.
  EXPECT_TRUE(set.has("target_os", "linux"));
  // Having pairs under `feature` does not make the bare name `feature` present.
  EXPECT_FALSE(set.has("feature"));
  // The refused forms include text that does not lex, such as the unclosed string in `a="x`; that
  // too must come back as a message.
  for (const char* spec : {"", "   ", "=\"x\"", "\"x\"", "feature=x", "feature=", "feature=3",
                           "a b", "a::b", "a=\"x\" b", "a=\"x", "r#a", "feature=b\"x\""}) {
    const auto refused = expand_tool::add_cfg_spec(set, spec);
    ASSERT_TRUE(refused) << spec;
    // The message quotes the SPEC exactly as given, blanks included: three spaces give `--cfg '
    // ': ` and then the reason.
    EXPECT_EQ(refused->rfind("--cfg '" + std::string(spec) + "': ", 0), 0U) << *refused;
  }
}

// One source text, the SPECs to configure it with, and the text expected to remain.
struct ConfigureCase {
  const char* source;
  std::vector<std::string> set;
  const char* configured;
};

// A removed field, parameter or arm takes its own trailing comma along, but the comma before it
// stays: `A(u8, #[cfg(b)] u16)` leaves `A(u8, )`. Finding the end of a part means telling the `<`
// of `Map<K, V>`, whose comma separates nothing outside it, from the operator in `1 < 2`. A match
// arm with a block body may end without a comma.
TEST(CfgConfigure, KeepsWhatTheConfigurationHas) {
  const std::vector<ConfigureCase> cases = {
      // Items, true cfg attributes removed.
      {"#[cfg(a)] struct A; #[cfg(not(a))] struct B;", {"a"}, "struct A;"},
      {"#[cfg(a)] struct A; #[cfg(not(a))] struct B;", {}, "struct B;"},
      {"#[cfg(any())] #[derive(Error)] #[error(\"x\")] struct A; struct B;", {}, "struct B;"},
      // Removed items end where they end, whatever they hold.
      {"#[cfg(x)] const A: bool = 1 < 2; struct B;", {}, "struct B;"},
      {"#[cfg(x)] static A: Map<K, V> = Map::new(); struct B;", {}, "struct B;"},
      {"#[cfg(x)] a < b; struct B;", {}, "struct B;"},
      {"fn f(#[cfg(x)] a: Map<K, V>, b: u8) {}", {}, "fn f(b: u8) {}"},
      {"match x { #[cfg(x)] A => { 1 } B => 2, #[cfg(x)] C => 3, }", {}, "match x { B => 2, }"},
      {"#[cfg(x)] fn f<T: Into<u8>>(t: T) -> u8 where T: Fn(u8) -> u8 { t.into() } struct B;",
       {},
       "struct B;"},
      {"#[cfg(x)] impl<T> Tr for S<T> where T: A<B = C>, U: D {} struct B;", {}, "struct B;"},
      {"#[cfg(x)] use a::{b, c}; struct B;", {}, "struct B;"},
      {"#[cfg(x)] mod m { struct A; } struct B;", {}, "struct B;"},
      {"#[cfg(x)] struct A<T = Vec<u8>>(T) where T: Clone; struct B;", {}, "struct B;"},
      // Nested items, in modules and function bodies.
      {"mod m { #[cfg(x)] struct A; struct B; }", {}, "mod m { struct B; }"},
      {"fn f() { #[cfg(x)] let a = 1; #[cfg(x)] struct A; struct B; }", {}, "fn f() { struct B; }"},
      // Inner attributes empty their module or file.
      {"mod m { #![cfg(x)] struct A; } struct B;", {}, "mod m { } struct B;"},
      {"mod m { #![cfg(x)] struct A; } struct B;", {"x"}, "mod m { struct A; } struct B;"},
      {"#![cfg(x)] struct A;", {}, ""},
      {"#![cfg_attr(x, allow(dead_code))] struct A;", {"x"}, "#![allow(dead_code)] struct A;"},
      // Fields, named and positional, with and without a trailing comma.
      {"struct S { #[cfg(a)] x: u8, y: Map<K, V>, #[cfg(not(a))] z: u8 }",
       {"a"},
       "struct S { x: u8, y: Map<K, V>, }"},
      {"struct S { #[cfg(a)] x: Map<K, V>, #[cfg(a)] y: fn(u8) -> u8 }", {}, "struct S { }"},
      {"struct S(#[cfg(a)] String, u8);", {}, "struct S(u8);"},
      {"struct S(#[cfg(a)] String, u8);", {"a"}, "struct S(String, u8);"},
      {"pub(crate) struct S<T> where T: Fn(u8) -> u8 { #[cfg(a)] x: T, y: T }",
       {},
       "pub(crate) struct S<T> where T: Fn(u8) -> u8 { y: T }"},
      {"union U { #[cfg(a)] x: u8, y: u16 }", {}, "union U { y: u16 }"},
      // Variants and their fields.
      {"enum E { #[cfg(a)] A(u8), #[cfg(not(a))] B { x: u8, #[cfg(a)] y: u8 }, C = 1 << 2, D }",
       {},
       "enum E { B { x: u8, }, C = 1 << 2, D }"},
      {"enum E { #[cfg(a)] A(#[cfg(a)] u8, #[cfg(b)] u16), B }", {"a"}, "enum E { A(u8, ), B }"},
      // cfg_attr: its attributes, several, nested, or none.
      {"#[cfg_attr(a, error(\"x\"))] struct S;", {"a"}, "#[error(\"x\")] struct S;"},
      {"#[cfg_attr(a, error(\"x\"))] struct S;", {}, "struct S;"},
      {"#[cfg_attr(a, derive(Debug, Error), error(\"x\"),)] struct S;",
       {"a"},
       "#[derive(Debug, Error)] #[error(\"x\")] struct S;"},
      {"#[cfg_attr(a, cfg_attr(b, doc = \"b\"), doc = \"a\")] struct S;",
       {"a", "b"},
       "#[doc = \"b\"] #[doc = \"a\"] struct S;"},
      {"#[cfg_attr(a, cfg_attr(b, doc = \"b\"), doc = \"a\")] struct S;",
       {"a"},
       "#[doc = \"a\"] struct S;"},
      {"#[cfg_attr(a,)] struct S;", {"a"}, "struct S;"},
      // A cfg that cfg_attr gives is evaluated too.
      {"#[cfg_attr(a, cfg(b))] struct S; struct T;", {"a"}, "struct T;"},
      {"#[cfg_attr(a, cfg(b))] struct S;", {}, "struct S;"},
      {"enum E { #[cfg_attr(a, error(\"x\"))] A }", {"a"}, "enum E { #[error(\"x\")] A }"},
      // Attributes and paths that merely look like cfg stay.
      {"#[cfg::x] #[cfgs(a)] struct S;", {}, "#[cfg::x] #[cfgs(a)] struct S;"},
  };
  for (const ConfigureCase& c : cases) {
    const auto out = expand_tool::configure(testing_support::tokens(c.source), make_set(c.set));
    ASSERT_TRUE(out) << c.source << ": " << out.error().message;
    // The expected text passes through canon before it is compared with the printed tokens.
    EXPECT_EQ(std::string(syntax::to_string(*out)), canon(c.configured)) << c.source;
  }
}

// These run against an empty set, so the errors come from the form of the attributes and not from
// what is configured. They must also surface from inside fields and variants.
TEST(CfgConfigure, MalformedAttributesAreDiagnostics) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"#[cfg] struct S;", "malformed `cfg` attribute"},
      {"#[cfg = \"a\"] struct S;", "malformed `cfg` attribute"},
      {"#[cfg(a)(b)] struct S;", "malformed `cfg` attribute"},
      {"#[cfg_attr] struct S;", "malformed `cfg_attr` attribute"},
      {"#[cfg_attr()] struct S;", "malformed `cfg_attr` attribute"},
      {"#[cfg_attr(, doc)] struct S;", "malformed `cfg_attr` attribute"},
      {"#[cfg_attr(a,, doc)] struct S;", "expected an attribute after `,` in `cfg_attr`"},
      {"#[cfg_attr(a b, doc)] struct S;", "expected `,` between cfg predicates"},
      // Checked even where an earlier predicate is false.
      {"#[cfg(any())] #[cfg(a = 1)] struct S;", "the value of `a = ...` must be a string"},
      {"struct S { #[cfg(foo(x))] a: u8 }", "invalid cfg predicate `foo(...)`"},
      {"enum E { A(#[cfg(a::b)] u8) }", "a cfg predicate's name is an identifier"},
  };
  for (const auto& [source, message] : cases) {
    const auto out = expand_tool::configure(testing_support::tokens(source), CfgSet{});
    ASSERT_FALSE(out) << source;
    EXPECT_EQ(std::string(out.error().message).rfind(message, 0), 0U)
        << source << ": " << out.error().message;
  }
}

// Two separate kinds of depth are tried: modules inside modules, and cfg_attr inside cfg_attr.
// Just the refusal is checked, not its wording.
TEST(CfgConfigure, DeepNestingIsADiagnosticNotACrash) {
  std::string source;
  for (int i = 0; i < 100000; ++i) source += "mod m { ";
  for (int i = 0; i < 100000; ++i) source += "}";
  EXPECT_FALSE(expand_tool::configure(testing_support::tokens(source), CfgSet{}));

  std::string attribute = "doc";
  // Wraps from the inside out: the first pass gives `cfg_attr(a, doc)`, the second `cfg_attr(a,
  // cfg_attr(a, doc))`.
  for (int i = 0; i < 1000; ++i) attribute = "cfg_attr(a, " + attribute + ")";
  // `a` is set so that the predicate of each layer holds and the layer's content has to be
  // unwrapped in turn.
  EXPECT_FALSE(expand_tool::configure(testing_support::tokens("#[" + attribute + "] struct S;"),
                                      make_set({"a"})));
}

// The tokens gated in `source`, one letter per token: g gated, . not.
std::string gated(const char* source) {
  const syntax::TokenStream tokens = testing_support::tokens(source);
  std::string flags;
  // No set is passed: a token counts as gated because a cfg stands over it, whether or not that
  // cfg would hold.
  for (const bool g : expand_tool::cfg_gated(tokens)) flags += g ? 'g' : '.';
  return flags;
}

// The strings line up with the tokens. In the first, seven attribute tokens and three of `struct
// A;` make ten `g`, then three dots for `struct B;`. An inner attribute gates its module's body
// with both braces, but not `mod m` before them.
TEST(CfgGated, MarksPartsUnderCfgAndTheirAttributes) {
  // #  [  cfg ( a )  ]  struct A ;  struct B ;
  EXPECT_EQ(gated("#[cfg(a)] struct A; struct B;"), "gggggggggg...");
  // struct S {  x : u8 ,  #  [  cfg_attr ( a ,  doc )  ]  y : u8  }
  EXPECT_EQ(gated("struct S { x: u8, #[cfg_attr(a, doc)] y: u8 }"), ".......gggggggggggg.");
  // mod m {  #  !  [  cfg ( a )  ]  struct A ;  }  struct B ;
  EXPECT_EQ(gated("mod m { #![cfg(a)] struct A; } struct B;"), "..ggggggggggggg...");
  // An attribute other than cfg or cfg_attr gates nothing, not even its own tokens.
  EXPECT_EQ(gated("#[derive(Error)] struct S;"), "..........");
}

}  // namespace

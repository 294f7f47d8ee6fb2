/*
 * Parses derive inputs and single types from small texts and checks the resulting trees in several
 * independent ways. A table of items is flattened by dump() and compared with lines put through
 * expected(); SourceOf then walks the same items and holds their nodes against the characters
 * their spans name. Types are rendered to a compact string by describe(). Streams with the
 * invisible groups of macro fragments are assembled by hand and compared with their plain
 * counterparts. The remaining tests pin error messages, their places and the nesting limit. A
 * stream given to the parser is moved in, so whatever a test needs from it is taken beforehand.
 */
#include "syntax/parse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "src/valid.h"
#include "syntax/impl_generics.h"
#include "test_support/parse_type.h"
#include "tests/support.h"

namespace parse_test {

using syntax::DeriveInput;
using syntax::GenericArgument;
using syntax::PathSegment;
using syntax::to_string;
using syntax::Tokens;
using syntax::Type;
using testing_support::canon;

// ---------------------------------------------------------------------------
// The tree, as lines of "label text" with every text printed canonically.

void line(std::string& out, std::string_view label, Tokens tokens) {
  // expected() splits its lines at the first space, so a label has to be a single word. Empty
  // tokens still leave the label and its space.
  out += label;
  out += ' ';
  out += to_string(tokens);
  out += '\n';
}

// Flattens the tree in a fixed order that the expected lists must follow: attributes, visibility,
// name, parameters, where clause, fields, variants. A where clause therefore comes before the
// fields even for a tuple struct, whose source has it after them. The input must come from a
// successful parse, as `keyword` and `ident` are dereferenced unchecked.
std::string dump(const DeriveInput& in) {
  std::string out;
  for (const auto& a : in.attrs) line(out, "attr", a.tokens);
  if (!in.vis.empty()) line(out, "vis", in.vis);
  // Built from the token texts and not printed through to_string(); expected() leaves its
  // `struct`, `enum` and `union` lines alone to match.
  out += in.keyword->text + " " + in.ident->text + "\n";
  for (const auto& p : in.generics.params) line(out, "param", p.tokens);
  if (in.generics.where_clause) {
    const auto& w = *in.generics.where_clause;
    // The comma in the label shows the flag and the one in the tokens shows the text, so `where T:
    // Copy,` reads `where, where T: Copy,`. A clause without predicates still gives its `where
    // where` line.
    line(out, w.trailing_comma ? "where," : "where", w.tokens);
    for (const auto& p : w.predicates) line(out, "pred", p.tokens);
  }
  auto fields = [&out](const syntax::Fields& f) {
    // A unit kind writes nothing, and this is how the three empty structs differ: `struct E {}`
    // adds `named`, `struct E();` adds `unnamed`, and `struct E;` stops after its name.
    if (f.kind == syntax::Fields::Kind::Named) out += "named\n";
    if (f.kind == syntax::Fields::Kind::Unnamed) out += "unnamed\n";
    for (const auto& field : f.fields) {
      // The field's own tokens take in attributes, visibility and name, the type's tokens just the
      // type. With both lines a border drawn in the wrong place between them shows up.
      line(out, "field", field.tokens);
      line(out, "ty", field.ty.tokens);
    }
  };
  // For an enum this writes nothing, as its fields hang on the variants; `enum Empty {}` therefore
  // dumps as one line.
  fields(in.fields);
  for (const auto& v : in.variants) {
    line(out, "variant", v.tokens);
    fields(v.fields);
    // The discriminant keeps its `=`, so `C { x: u8, } = 3` gives `disc = 3`.
    if (!v.discriminant.empty()) line(out, "disc", v.discriminant);
  }
  return out;
}

// The expected dump, written as Rust text after each label.
std::string expected(std::initializer_list<std::string_view> lines) {
  // Turns handwritten lines into what dump() writes. Running the text after the label through
  // canon() lets the tables use ordinary Rust spacing, whatever spacing to_string() puts between
  // tokens.
  std::string out;
  for (std::string_view l : lines) {
    const auto space = l.find(' ');
    // Bare markers such as `named` have no text to print canonically.
    if (space == std::string_view::npos) {
      out += std::string(l) + "\n";
      continue;
    }
    const std::string_view label = l.substr(0, space);
    const std::string_view text = l.substr(space + 1);
    // dump() writes these lines from token texts with one space between, so they have to be
    // spelled that way in the tables, as in `struct r#S`.
    if (label == "struct" || label == "enum" || label == "union") {
      out += std::string(l) + "\n";
    } else {
      out += std::string(label) + " " + canon(text) + "\n";
    }
  }
  return out;
}

// Each row serves two tests: the dump is compared with `expected`, and the span walk further down
// uses `source` alone.
struct CorpusCase {
  std::string_view source;
  std::string expected;
};

// clang-format off
const CorpusCase kCorpus[] = {
    {R"(#[derive(Error)] #[error("bad {0}")]
        pub struct Wrapper<'a, 'b: 'a + 'static, T: ?Sized + Clone = u8, const N: usize = 3,>(
            pub &'a T, [u8; N + 1]) where T: Debug;)",
     expected({"attr #[derive(Error)]", "attr #[error(\"bad {0}\")]", "vis pub", "struct Wrapper",
               "param 'a", "param 'b: 'a + 'static", "param T: ?Sized + Clone = u8",
               "param const N: usize = 3", "where where T: Debug", "pred T: Debug", "unnamed",
               "field pub &'a T", "ty &'a T", "field [u8; N + 1]", "ty [u8; N + 1]"})},
    {"struct S<T> where T: Copy, { a: T }",
     expected({"struct S", "param T", "where, where T: Copy,", "pred T: Copy", "named",
               "field a: T", "ty T"})},
    {"struct S<'a, 'b, T> where for<'c> T: Tr<'c>, 'a: 'b, T:, Vec<T>: Clone + 'a {}",
     expected({"struct S", "param 'a", "param 'b", "param T",
               "where where for<'c> T: Tr<'c>, 'a: 'b, T:, Vec<T>: Clone + 'a",
               "pred for<'c> T: Tr<'c>", "pred 'a: 'b", "pred T:", "pred Vec<T>: Clone + 'a",
               "named"})},
    {"enum E<T> where { A, B(T,), C { x: u8, } = 3, D = f::<A, B>(), }",
     expected({"enum E", "param T", "where where", "variant A", "variant B(T,)", "unnamed",
               "field T", "ty T", "variant C { x: u8, } = 3", "named", "field x: u8", "ty u8",
               "disc = 3", "variant D = f::<A, B>()", "disc = f::<A, B>()"})},
    {"enum E { A = <Map<K, V> as Tr>::N, B = x as Map<K, V>, C = 1 << 2 < 3, D = a < b, E }",
     expected({"enum E", "variant A = <Map<K, V> as Tr>::N", "disc = <Map<K, V> as Tr>::N",
               "variant B = x as Map<K, V>", "disc = x as Map<K, V>",
               "variant C = 1 << 2 < 3", "disc = 1 << 2 < 3", "variant D = a < b",
               "disc = a < b", "variant E"})},
    {"union U { a: u32, pub b: f32 }",
     expected({"union U", "named", "field a: u32", "ty u32", "field pub b: f32", "ty f32"})},
    {"enum Empty {}", expected({"enum Empty"})},
    {"struct E {}", expected({"struct E", "named"})},
    {"struct E();", expected({"struct E", "unnamed"})},
    {"struct E;", expected({"struct E"})},
    {"/// The doc.\n/** More. */\nstruct S {\n  /// Field doc.\n  a: u8,\n}",
     expected({"attr #[doc = \" The doc.\"]", "attr #[doc = \" More. \"]", "struct S", "named",
               "field #[doc = \" Field doc.\"] a: u8", "ty u8"})},
    {"struct r#S { r#type: r#u8, r#async: r#Self }",
     expected({"struct r#S", "named", "field r#type: r#u8", "ty r#u8",
               "field r#async: r#Self", "ty r#Self"})},
    {"struct S(pub (u8,), pub(crate) u16, pub (crate::A), pub (self) B, pub(super) (C));",
     expected({"struct S", "unnamed", "field pub (u8,)", "ty (u8,)", "field pub(crate) u16",
               "ty u16", "field pub (crate::A)", "ty (crate::A)", "field pub (self) B", "ty B",
               "field pub(super) (C)", "ty (C)"})},
    {"pub(in crate::a) struct S { pub(in super::b) a: <T as Trait>::Assoc, "
     "b: Box<dyn Fn(A) -> B + Send + 'static>, c: [u8; {N * 2}] }",
     expected({"vis pub(in crate::a)", "struct S", "named",
               "field pub(in super::b) a: <T as Trait>::Assoc", "ty <T as Trait>::Assoc",
               "field b: Box<dyn Fn(A) -> B + Send + 'static>",
               "ty Box<dyn Fn(A) -> B + Send + 'static>", "field c: [u8; {N * 2}]",
               "ty [u8; {N * 2}]"})},
    {"struct S<const N: usize = {1 + 2}, const M: bool = true, const K: i8 = -1, "
     "const J: u8 = a::MAX>;",
     expected({"struct S", "param const N: usize = {1 + 2}", "param const M: bool = true",
               "param const K: i8 = -1", "param const J: u8 = a::MAX"})},
    {"#[a] enum E<#[b] 'a, #[c] T: Tr<'a>> { #[d] A(#[e] &'a T), #[f] B { #[g] pub x: T } }",
     expected({"attr #[a]", "enum E", "param #[b] 'a", "param #[c] T: Tr<'a>",
               "variant #[d] A(#[e] &'a T)", "unnamed", "field #[e] &'a T", "ty &'a T",
               "variant #[f] B { #[g] pub x: T }", "named", "field #[g] pub x: T", "ty T"})},
    {"struct S<T>(T) where T: X, U: Y<Item = T>;",
     expected({"struct S", "param T", "where where T: X, U: Y<Item = T>", "pred T: X",
               "pred U: Y<Item = T>", "unnamed", "field T", "ty T"})},
    {"struct S<T> where T: Fn(&u8) -> bool { f: T }",
     expected({"struct S", "param T", "where where T: Fn(&u8) -> bool",
               "pred T: Fn(&u8) -> bool", "named", "field f: T", "ty T"})},
    {"struct S<F: for<'a> Fn(&'a u8) -> &'a u8, I: Iterator<Item: Clone> + use<'static>>(F, I);",
     expected({"struct S", "param F: for<'a> Fn(&'a u8) -> &'a u8",
               "param I: Iterator<Item: Clone> + use<'static>", "unnamed", "field F", "ty F",
               "field I", "ty I"})},
    {"struct S { a: fn(u8) -> !, b: Box<Error + Send>, c: m!(x, y), d: *const [u8], }",
     expected({"struct S", "named", "field a: fn(u8) -> !", "ty fn(u8) -> !",
               "field b: Box<Error + Send>", "ty Box<Error + Send>", "field c: m!(x, y)",
               "ty m!(x, y)", "field d: *const [u8]", "ty *const [u8]"})},
};
// clang-format on

TEST(ParseCorpus, TreeOfEachInput) {
  // A source that does not parse ends the test at that row, since there is no tree to go on with;
  // differences in a tree are reported and the loop continues.
  for (const auto& c : kCorpus) {
    auto p = testing_support::parse(c.source);
    ASSERT_NE(p, nullptr) << c.source;
    EXPECT_EQ(dump(p->input), c.expected) << c.source;
    // The input as a whole still has every token of the source in order, so parsing may not drop
    // commas, attributes or doc comments that the tree gives no node of their own.
    EXPECT_EQ(to_string(p->input.tokens), canon(c.source)) << c.source;
  }
}

// ---------------------------------------------------------------------------
// Every node's tokens are exactly the source text it was parsed from.

class SourceOf {
 public:
  // Keeps a view of the text and a reference to the table, so both must outlive this object. The
  // tests use it as a temporary within one statement.
  SourceOf(std::string_view source, const syntax::SpanTable& spans)
      : source_(source), spans_(spans) {}

  // The canonical print of the source between a node's first and last token.
  std::string text(Tokens t) const {
    // Spans are looked up for the first and last token only, so `t` must not be empty; check()
    // makes sure of that before it calls here.
    const auto* first = spans_.find(t.front().span);
    const auto* last = spans_.find(t.back().span);
    // A token whose span is not in the table has no place in the text. The marker then enters the
    // comparison instead of a null pointer being read.
    if (first == nullptr || last == nullptr) return "<no span>";
    // `end` is exclusive, so the difference is the length. The range comes from the node's own
    // ends, which proves that its tokens are one unbroken run of source; where a node ought to
    // begin and end is fixed by the expected dumps and structures.
    return canon(source_.substr(first->begin, last->end - first->begin));
  }

  void check(Tokens t, std::string_view what) const {
    // The assertion leaves check() alone and not its caller, so the walk goes on to the other
    // nodes after an empty one is reported. Parts that may rightly be empty are tested by the
    // caller first.
    ASSERT_FALSE(t.empty()) << what << " in " << source_;
    EXPECT_EQ(to_string(t), text(t)) << what << " in " << source_;
  }

  // Walks a type depth first: its own tokens, the self type in front of a qualified path, the
  // segments with their arguments, then the element types. Recursion reaches nested types at any
  // of these places, such as the inner `X` of `<<X as A>::B as C>::D`.
  void type(const Type& ty) const {
    check(ty.tokens, "type");
    if (ty.qself) {
      check(ty.qself->tokens, "qself");
      type(*ty.qself->type);
    }
    if (ty.kind == Type::Kind::Path) {
      check(ty.path.tokens, "path");
      for (const auto& seg : ty.path.segments) {
        check(seg.tokens, "segment");
        // For `Fn(A, B) -> C` this run takes in the parentheses and the return type. The types
        // inside are not nodes here, so they are checked as text alone.
        if (seg.args == PathSegment::Args::Parenthesized) check(seg.parenthesized, "fn args");
        for (const auto& arg : seg.angle_args) {
          check(arg.tokens, "generic argument");
          // Arguments that carry no type end with the check of their tokens.
          if (arg.type) type(*arg.type);
        }
      }
    }
    // References, pointers, slices, arrays, tuples, parentheses and invisible groups all keep
    // their inner types in `elems`, so one loop serves them. For the remaining kinds it has
    // nothing to do or finds what the parser put there.
    for (const auto& e : ty.elems) type(e);
    // Asked by kind, because check() reports empty tokens as a failure and other kinds have no
    // length to show.
    if (ty.kind == Type::Kind::Array) check(ty.len, "array length");
  }

  void fields(const syntax::Fields& f) const {
    for (const auto& field : f.fields) {
      check(field.tokens, "field");
      for (const auto& a : field.attrs) check(a.tokens, "attribute");
      // No visibility is the ordinary case and leaves the run empty.
      if (!field.vis.empty()) check(field.vis, "visibility");
      type(field.ty);
    }
  }

  // Visits the item from the outside in and uses the same helpers for the fields of a struct and
  // those of a variant. Optional parts are guarded by empty(), while names, predicates and
  // variants are checked unconditionally: for these an empty run is an error.
  void input(const DeriveInput& in) const {
    check(in.tokens, "input");
    for (const auto& a : in.attrs) check(a.tokens, "attribute");
    if (!in.generics.params_tokens.empty()) check(in.generics.params_tokens, "generics");
    for (const auto& p : in.generics.params) {
      check(p.tokens, "param");
      check(p.name, "param name");
      if (!p.attrs.empty()) check(p.attrs, "param attributes");
      // The colon belongs to the bounds, so `T:` has a run of one token and is checked, whereas a
      // plain `T` is skipped.
      if (!p.bounds.empty()) check(p.bounds, "param bounds");
      if (!p.default_value.empty()) check(p.default_value, "param default");
    }
    if (in.generics.where_clause) {
      check(in.generics.where_clause->tokens, "where clause");
      for (const auto& p : in.generics.where_clause->predicates) check(p.tokens, "predicate");
    }
    fields(in.fields);
    for (const auto& v : in.variants) {
      check(v.tokens, "variant");
      for (const auto& a : v.attrs) check(a.tokens, "attribute");
      fields(v.fields);
      if (!v.discriminant.empty()) check(v.discriminant, "discriminant");
    }
  }

 private:
  std::string_view source_;
  const syntax::SpanTable& spans_;
};

// Uses the spans recorded while lexing, so it also notices tokens that print right but carry the
// place of some other token.
TEST(ParseCorpus, EveryNodePrintsItsSource) {
  for (const auto& c : kCorpus) {
    auto p = testing_support::parse(c.source);
    ASSERT_NE(p, nullptr) << c.source;
    SourceOf(c.source, p->spans).input(p->input);
  }
}

// ---------------------------------------------------------------------------
// Attributes

TEST(ParseAttribute, PathListAndNameValue) {
  using Meta = syntax::Attribute::Meta;
  struct Case {
    std::string_view attr;
    std::string_view path;
    // Whether the path is one identifier without any `::`, in which case the parser also has to
    // offer it as `path_ident`.
    bool single_ident;
    Meta meta;
    std::string_view rest;  // the list group or the value
  };
  const Case cases[] = {
      {"#[source]", "source", true, Meta::Path, ""},
      {"#[error(\"x\", y)]", "error", true, Meta::List, "(\"x\", y)"},
      {"#[error[a]]", "error", true, Meta::List, "[a]"},
      {"#[error{a}]", "error", true, Meta::List, "{a}"},
      {"#[doc = \"x\" \"y\"]", "doc", true, Meta::NameValue, "\"x\" \"y\""},
      {"#[a::error]", "a::error", false, Meta::Path, ""},
      {"#[::error(x)]", "::error", false, Meta::List, "(x)"},
      {"#[r#error]", "r#error", true, Meta::Path, ""},
      {"#[unsafe(no_mangle)]", "unsafe", true, Meta::List, "(no_mangle)"},
  };
  for (const auto& c : cases) {
    // An attribute is parsed as part of an item, so the smallest struct follows it.
    const std::string source = std::string(c.attr) + " struct S;";
    auto p = testing_support::parse(source);
    ASSERT_NE(p, nullptr) << source;
    ASSERT_EQ(p->input.attrs.size(), 1u) << source;
    const auto& a = p->input.attrs[0];
    EXPECT_EQ(to_string(a.tokens), canon(c.attr)) << source;
    EXPECT_EQ(to_string(a.path), canon(c.path)) << source;
    // `path_ident` is null for `a::error` and also for `::error`, so code that looks for an
    // attribute by name has to test the pointer first.
    EXPECT_EQ(a.path_ident != nullptr, c.single_ident) << source;
    if (a.path_ident != nullptr) {
      // The text keeps a raw prefix: `r#error` is a single identifier but does not compare equal
      // to `error`.
      EXPECT_EQ(a.path_ident->text, c.path) << source;
    }
    EXPECT_EQ(a.meta, c.meta) << source;
    if (c.meta == Meta::List) {
      ASSERT_NE(a.list, nullptr);
      // `list` points at the opening delimiter, and tree_size() counts from there through the
      // matching close. For `[a]` that makes three tokens.
      EXPECT_EQ(to_string(Tokens(a.list, syntax::tree_size(*a.list))), canon(c.rest)) << source;
    }
    if (c.meta == Meta::NameValue) {
      // The `=` is held apart from the value, unlike a discriminant or a parameter default, whose
      // tokens begin with it. A value may be several tokens, as `"x" "y"` shows.
      ASSERT_NE(a.eq, nullptr);
      EXPECT_TRUE(a.eq->is_punct('='));
      EXPECT_EQ(to_string(a.value), canon(c.rest)) << source;
    }
  }
}

TEST(ParseInput, KindNameAndBody) {
  auto s = testing_support::parse("struct S { a: u8 }");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->input.kind, DeriveInput::Kind::Struct);
  EXPECT_TRUE(s->input.keyword->is_ident("struct"));
  ASSERT_NE(s->input.body, nullptr);
  // With braces, the body and the field group are the same token, not two equal ones.
  EXPECT_EQ(s->input.body, s->input.fields.group);
  EXPECT_TRUE(s->input.body->is_open(syntax::Delimiter::Brace));
  ASSERT_EQ(s->input.fields.fields.size(), 1u);
  EXPECT_EQ(s->input.fields.fields[0].ident->text, "a");

  auto t = testing_support::parse("struct T(u8);");
  ASSERT_NE(t, nullptr);
  // A tuple struct has no `body` and its parentheses are found through `fields.group`. Code that
  // needs the delimiters of either form has to go by the group.
  EXPECT_EQ(t->input.body, nullptr);
  ASSERT_NE(t->input.fields.group, nullptr);
  EXPECT_TRUE(t->input.fields.group->is_open(syntax::Delimiter::Parenthesis));
  // Fields of a tuple struct have no name token, so `ident` must be tested before it is read.
  EXPECT_EQ(t->input.fields.fields[0].ident, nullptr);

  auto u = testing_support::parse("struct U;");
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->input.fields.kind, syntax::Fields::Kind::Unit);
  // A unit struct has neither delimiters nor fields; its semicolon is not taken for a group.
  EXPECT_EQ(u->input.fields.group, nullptr);

  auto e = testing_support::parse("enum E { A }");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->input.kind, DeriveInput::Kind::Enum);
  // The braces of an enum are its `body`, and each variant has a Fields of its own, here of the
  // unit kind.
  EXPECT_TRUE(e->input.body->is_open(syntax::Delimiter::Brace));
  EXPECT_EQ(e->input.variants[0].fields.kind, syntax::Fields::Kind::Unit);

  auto n = testing_support::parse("union N { a: u8 }");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->input.kind, DeriveInput::Kind::Union);
  // A union is laid out like a struct with braces, its fields directly on the input.
  EXPECT_EQ(n->input.body, n->input.fields.group);
}

TEST(ParseInput, GenericParamPieces) {
  // Five parameters cover the pieces in turn: an attribute with a lifetime bound, a bound with a
  // default, a const with its type, a colon with nothing after it, and a bare name.
  auto p =
      testing_support::parse("struct S<#[x] 'a: 'b, T: Clone = u8, const N: usize = 3, U:, V>(T);");
  ASSERT_NE(p, nullptr);
  const auto& params = p->input.generics.params;
  ASSERT_EQ(params.size(), 5u);
  using Kind = syntax::GenericParam::Kind;
  EXPECT_EQ(params[0].kind, Kind::Lifetime);
  EXPECT_EQ(to_string(params[0].attrs), canon("#[x]"));
  EXPECT_EQ(to_string(params[0].name), canon("'a"));
  // Bounds include their colon and defaults their `=`, so the name, bounds and default of a
  // parameter can be put together again without adding punctuation.
  EXPECT_EQ(to_string(params[0].bounds), canon(": 'b"));
  EXPECT_EQ(params[1].kind, Kind::Type);
  EXPECT_EQ(to_string(params[1].name), "T");
  EXPECT_EQ(to_string(params[1].bounds), canon(": Clone"));
  EXPECT_EQ(to_string(params[1].default_value), canon("= u8"));
  EXPECT_EQ(params[2].kind, Kind::Const);
  ASSERT_NE(params[2].const_keyword, nullptr);
  EXPECT_TRUE(params[2].const_keyword->is_ident("const"));
  EXPECT_EQ(to_string(params[2].name), "N");
  // For a const parameter the type stands in `bounds`, after the colon like a bound; the kind
  // tells the two readings apart.
  EXPECT_EQ(to_string(params[2].bounds), canon(": usize"));
  EXPECT_EQ(to_string(params[2].default_value), canon("= 3"));
  // `U:` is legal and keeps its colon as the whole of its bounds, while `V` has none at all.
  // Testing empty() thus asks for a colon, not for an actual bound.
  EXPECT_EQ(to_string(params[3].bounds), ":");
  EXPECT_TRUE(params[4].bounds.empty());
  EXPECT_TRUE(params[4].default_value.empty());
  // These tokens include both angle brackets, the commas and the attributes.
  EXPECT_EQ(to_string(p->input.generics.params_tokens),
            canon("<#[x] 'a: 'b, T: Clone = u8, const N: usize = 3, U:, V>"));
}

// ---------------------------------------------------------------------------
// Type structure

std::string describe(const Type& t);

// Renders the arguments of one segment, with a prefix for each kind that could be mistaken for
// another: `T` gives `path(T)`, `3` gives `const 3`, and `Item = T` gives `assoc path(T)`. A
// segment without arguments gives an empty string, so its name stands alone.
std::string describe_args(const PathSegment& seg) {
  std::string out;
  // The run holds the return type as well, so `Fn(A, B) -> C` is told from a call without one. It
  // is printed as tokens, with the printer's spaces.
  if (seg.args == PathSegment::Args::Parenthesized) return to_string(seg.parenthesized);
  if (seg.args != PathSegment::Args::Angle) return out;
  out += "<";
  bool first = true;
  for (const auto& a : seg.angle_args) {
    if (!first) out += ", ";
    first = false;
    switch (a.kind) {
      case GenericArgument::Kind::Lifetime:
        // The pointer leads to the apostrophe, and lifetime_name() gives the name without it, so
        // the apostrophe is added back here.
        out += "'" + std::string(syntax::lifetime_name(a.lifetime));
        break;
      case GenericArgument::Kind::Type:
        out += describe(*a.type);
        break;
      case GenericArgument::Kind::Const:
        out += "const " + to_string(a.tokens);
        break;
      case GenericArgument::Kind::AssocType:
        // Shows the type alone; that the name `Item` is still there is proved by the comparison of
        // the type's whole tokens.
        out += "assoc " + describe(*a.type);
        break;
      case GenericArgument::Kind::AssocConst:
        out += "assoc_const " + to_string(a.tokens);
        break;
      case GenericArgument::Kind::Constraint:
        out += "constraint " + to_string(a.tokens);
        break;
    }
  }
  return out + ">";
}

// Renders a type as nested words, one for each node, so that a difference in structure is seen
// even where the tokens print alike: `(T)` is `paren(path(T))` and `(T,)` is `tuple(path(T))`.
// Mutual recursion with describe_args() covers types inside path arguments.
std::string describe(const Type& t) {
  // A missing element prints as `?`, so a tree with too few elements gives a readable difference
  // instead of a read past the end.
  auto elem = [&t](std::size_t i) { return i < t.elems.size() ? describe(t.elems[i]) : "?"; };
  switch (t.kind) {
    case Type::Kind::Path: {
      std::string out = "path(";
      if (t.qself) {
        // The position counts the segments that belong to the trait. `<X as a::Tr<u8>>::B::C` has
        // `@2` for `a` and `Tr`, and `<X>::A` has `@0` as no trait is named.
        out += "<" + describe(*t.qself->type) + " @" + std::to_string(t.qself->position) + "> ";
      }
      if (t.path.leading_colon) out += "::";
      bool first = true;
      for (const auto& seg : t.path.segments) {
        if (!first) out += "::";
        first = false;
        out += seg.ident->text + describe_args(seg);
      }
      return out + ")";
    }
    case Type::Kind::Reference: {
      std::string out = "ref(";
      // A reference may lack both lifetime and `mut`, and each is a null pointer then.
      if (t.lifetime != nullptr) out += "'" + std::string(syntax::lifetime_name(t.lifetime)) + " ";
      if (t.mutability != nullptr) out += "mut ";
      return out + elem(0) + ")";
    }
    case Type::Kind::Ptr:
      // Read without a null test: a pointer type has to say `const` or `mut`, and `*u8` is among
      // the parse errors below.
      return "ptr(" + t.mutability->text + " " + elem(0) + ")";
    case Type::Kind::Slice:
      return "slice(" + elem(0) + ")";
    case Type::Kind::Array:
      return "array(" + elem(0) + "; " + to_string(t.len) + ")";
    case Type::Kind::Tuple: {
      std::string out = "tuple(";
      for (std::size_t i = 0; i < t.elems.size(); ++i) out += (i ? ", " : "") + elem(i);
      return out + ")";
    }
    case Type::Kind::Paren:
      return "paren(" + elem(0) + ")";
    case Type::Kind::Group:
      return "group(" + elem(0) + ")";
    case Type::Kind::Never:
      return "never";
    case Type::Kind::Infer:
      return "infer";
    // From here on one word is enough. These kinds are recognised but their insides are not
    // rendered, so bounds and function parameters are covered by the printed tokens alone.
    case Type::Kind::BareFn:
      return "fn";
    case Type::Kind::TraitObject:
      return "dyn";
    case Type::Kind::ImplTrait:
      return "impl";
    case Type::Kind::Macro:
      return "macro";
  }
  // Reached only if `kind` holds none of the values listed above, since all the cases return.
  return "?";
}

// `structure` is the output of describe(). Where it quotes tokens they carry the printer's
// spacing, hence `- 1` and `- >` in the rows.
struct TypeCase {
  std::string_view source;
  std::string_view structure;
};

// clang-format off
const TypeCase kTypes[] = {
    {"u8", "path(u8)"},
    {"::std::io::Error", "path(::std::io::Error)"},
    {"crate::a::B", "path(crate::a::B)"},
    {"Self", "path(Self)"},
    {"self::E", "path(self::E)"},
    {"super::super::E", "path(super::super::E)"},
    {"<X as Trait>::A", "path(<path(X) @1> Trait::A)"},
    {"<X as a::Tr<u8>>::B::C", "path(<path(X) @2> a::Tr<path(u8)>::B::C)"},
    {"<X as ::a::Tr>::B", "path(<path(X) @2> ::a::Tr::B)"},
    {"<X>::A", "path(<path(X) @0> A)"},
    {"<<X as A>::B as C>::D", "path(<path(<path(X) @1> A::B) @1> C::D)"},
    {"<&'a [T]>::Output", "path(<ref('a slice(path(T))) @0> Output)"},
    {"Option::<T>", "path(Option<path(T)>)"},
    {"Vec<Vec<u8>>", "path(Vec<path(Vec<path(u8)>)>)"},
    {"a::b<T>::c", "path(a::b<path(T)>::c)"},
    {"Foo<'a, 'static, T, 3, -1, {N + 1}, true, 'c'>",
     "path(Foo<'a, 'static, path(T), const 3, const - 1, const { N + 1 }, const true, const 'c'>)"},
    {"Iterator<Item = T>", "path(Iterator<assoc path(T)>)"},
    {"Tr<N = 3>", "path(Tr<assoc_const N = 3>)"},
    {"Tr<Item: Clone + 'a>", "path(Tr<constraint Item : Clone + 'a>)"},
    {"Tr<Item<'a> = &'a T>", "path(Tr<assoc ref('a path(T))>)"},
    {"Tr<Item = Vec<T>, U>", "path(Tr<assoc path(Vec<path(T)>), path(U)>)"},
    {"Fn(A, B) -> C", "path(Fn( A , B ) - > C)"},
    {"FnMut()", "path(FnMut( ))"},
    {"Box<dyn Fn(&u8) -> Result<(), E> + Send>", "path(Box<dyn>)"},
    {"&'a mut T", "ref('a mut path(T))"},
    {"&T", "ref(path(T))"},
    {"&&mut T", "ref(ref(mut path(T)))"},
    {"*const T", "ptr(const path(T))"},
    {"*mut *const T", "ptr(mut ptr(const path(T)))"},
    {"[T]", "slice(path(T))"},
    {"[T; N]", "array(path(T); N)"},
    {"[u8; 4 * size_of::<u32>()]", "array(path(u8); 4 * size_of : : < u32 > ( ))"},
    {"()", "tuple()"},
    {"(A,)", "tuple(path(A))"},
    {"(A, B<C, D>, [E])", "tuple(path(A), path(B<path(C), path(D)>), slice(path(E)))"},
    {"(T)", "paren(path(T))"},
    {"((T,))", "paren(tuple(path(T)))"},
    {"!", "never"},
    {"_", "infer"},
    {"Vec<_>", "path(Vec<infer>)"},
    {"fn()", "fn"},
    {"for<'a> unsafe extern \"C\" fn(a: &'a u8, _: u16, ...) -> &'a u8", "fn"},
    {"extern fn(u8)", "fn"},
    {"unsafe fn(#[attr] x: u8, y: a::B) -> !", "fn"},
    {"dyn A + B + 'a", "dyn"},
    {"dyn ?Sized + for<'a> Tr<'a> + (Send)", "dyn"},
    {"dyn 'a + Tr", "dyn"},
    {"impl A + B", "impl"},
    {"impl Iterator<Item = u8> + use<'a, T>", "impl"},
    {"Box<Error + Send>", "path(Box<dyn>)"},
    {"Box<Error + 'static>", "path(Box<dyn>)"},
    {"Box<(Tr) + Send>", "path(Box<dyn>)"},
    {"Box<for<'a> Fn(&'a u8) + Send>", "path(Box<dyn>)"},
    {"dyn", "path(dyn)"},
    {"dyn::Tr", "path(dyn::Tr)"},
    {"m!(a, b)", "macro"},
    {"a::m![x]", "macro"},
    {"m! {}", "macro"},
    {"Vec<m!()>", "path(Vec<macro>)"},
    {"r#type::r#u8", "path(r#type::r#u8)"},
};
// clang-format on

TEST(ParseType, Structure) {
  for (const auto& c : kTypes) {
    auto parsed = syntax::parse_type(testing_support::tokens(c.source));
    ASSERT_TRUE(parsed.ok()) << c.source << ": " << parsed.error().message;
    EXPECT_EQ(describe(parsed->type), c.structure) << c.source;
    // Adds what the structure leaves out: `Option::<T>` is rendered without its `::`, and only
    // this comparison shows that the tokens still have it.
    EXPECT_EQ(to_string(parsed->type.tokens), canon(c.source)) << c.source;
  }
}

TEST(ParseType, EveryNodePrintsItsSource) {
  for (const auto& c : kTypes) {
    syntax::SpanTable spans;
    // Lexed here with a span table, which the walk below needs. Spans stay valid as keys into the
    // table after the stream has moved into the parser.
    auto lexed = syntax::lex(c.source, &spans);
    ASSERT_TRUE(lexed.ok()) << c.source;
    auto parsed = syntax::parse_type(std::move(*lexed));
    ASSERT_TRUE(parsed.ok()) << c.source;
    SourceOf(c.source, spans).type(parsed->type);
  }
}

// An invisible group is what a macro hands over for a `$t:ty` fragment.
TEST(ParseType, InvisibleGroup) {
  syntax::TokenStream ts;
  // close_group() takes the value open_group() returned, which pairs the two ends. The finished
  // stream reads `Option<Vec<u8>, u8>` with an invisible group around `Vec<u8>`.
  const auto open = ts.open_group(syntax::Delimiter::None, syntax::Span::call_site());
  ts.append(testing_support::tokens("Vec<u8>"));
  ts.close_group(open);
  ts.append(testing_support::tokens(", u8"));
  syntax::TokenStream wrapped;
  wrapped.append(testing_support::tokens("Option"));
  wrapped.push_punct('<', syntax::Spacing::Alone, syntax::Span::call_site());
  wrapped.append(ts);
  wrapped.push_punct('>', syntax::Spacing::Alone, syntax::Span::call_site());

  auto parsed = syntax::parse_type(std::move(wrapped));
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  // The group is a node of its own around the type it holds, and it ends before the comma, so `u8`
  // is the second argument and not part of the group.
  EXPECT_EQ(describe(parsed->type), "path(Option<group(path(Vec<path(u8)>)), path(u8)>)");

  // The group's contents must be exactly one type.
  syntax::TokenStream bad;
  // `u8` parses and `u16` is left over inside the group. The leftover has to be refused there and
  // not be read as something following the group.
  const auto o = bad.open_group(syntax::Delimiter::None, syntax::Span::call_site());
  bad.append(testing_support::tokens("u8 u16"));
  bad.close_group(o);
  auto failed = syntax::parse_type(std::move(bad));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "unexpected token");
}

// Token streams with invisible groups cannot be written as text; these build them.
syntax::TokenStream wrap(syntax::Delimiter d, const syntax::TokenStream& inner) {
  syntax::TokenStream out;
  const auto open = out.open_group(d, syntax::Span::call_site());
  out.append(inner);
  out.close_group(open);
  return out;
}

// Joins pieces in order. Every piece brings its delimiters in whole pairs, so the result stays
// balanced; angle brackets are plain punctuation and may be split between pieces, as in `struct
// A<` and `>;`.
syntax::TokenStream cat(std::initializer_list<syntax::TokenStream> pieces) {
  syntax::TokenStream out;
  for (const auto& p : pieces) out.append(p);
  return out;
}

syntax::TokenStream text(std::string_view source) { return testing_support::tokens(source); }

// What macro_rules fragments (`$vis`, `$m:meta`, `$p:path`) look like once
// the compiler hands them over.
TEST(ParseInput, FragmentsInInvisibleGroups) {
  using syntax::Delimiter;
  {
    auto r = syntax::parse_derive_input(
        cat({wrap(Delimiter::None, text("pub(crate)")), text("struct S;")}));
    ASSERT_TRUE(r.ok()) << r.error().message;
    // Invisible delimiters print as nothing, so the visibility reads the same as one written
    // directly.
    EXPECT_EQ(to_string(r->vis), canon("pub(crate)"));
  }
  {
    // An empty `$vis`, before the item and before a tuple field's type.
    syntax::TokenStream body =
        wrap(Delimiter::Parenthesis,
             cat({wrap(Delimiter::None, {}), text("u8, "), wrap(Delimiter::None, text("u16"))}));
    auto r = syntax::parse_derive_input(
        cat({wrap(Delimiter::None, {}), text("struct S"), body, text(";")}));
    ASSERT_TRUE(r.ok()) << r.error().message;
    // The two tokens are the open and close of the empty group. A visibility from an empty
    // fragment is thus not empty() although it grants nothing.
    EXPECT_EQ(r->vis.size(), 2u);
    ASSERT_EQ(r->fields.fields.size(), 2u);
    EXPECT_EQ(r->fields.fields[0].vis.size(), 2u);
    EXPECT_EQ(describe(r->fields.fields[0].ty), "path(u8)");
    // The group in front of the second field holds a type. It must be left to the type parser and
    // not be swallowed as a visibility.
    EXPECT_TRUE(r->fields.fields[1].vis.empty());
    EXPECT_EQ(describe(r->fields.fields[1].ty), "group(path(u16))");
  }
  {
    auto attr =
        cat({text("#"), wrap(Delimiter::Bracket, wrap(Delimiter::None, text("error(\"x\")")))});
    auto r = syntax::parse_derive_input(cat({attr, text("struct S;")}));
    ASSERT_TRUE(r.ok()) << r.error().message;
    ASSERT_EQ(r->attrs.size(), 1u);
    ASSERT_NE(r->attrs[0].path_ident, nullptr);
    // The whole meta lies in a group inside the brackets, and the parser has to look through it to
    // find the path and its kind.
    EXPECT_EQ(r->attrs[0].path_ident->text, "error");
    EXPECT_EQ(r->attrs[0].meta, syntax::Attribute::Meta::List);
    EXPECT_EQ(to_string(r->attrs[0].tokens), canon("#[error(\"x\")]"));
  }
  {
    auto r = syntax::parse_derive_input(
        cat({text("struct S<T:"), wrap(Delimiter::None, text("a::Tr<u8>")), text("+ Send>(T);")}));
    ASSERT_TRUE(r.ok()) << r.error().message;
    // A bound from a fragment may be followed by more bounds outside the group.
    EXPECT_EQ(to_string(r->generics.params[0].bounds), canon(": a::Tr<u8> + Send"));
  }
  {
    // `pub(in $p)`, and `$n:literal` as a const default and as const arguments.
    auto three = [] { return wrap(Delimiter::None, text("3")); };
    // The same literal fragment is used as an array length and as a const argument, next to a
    // negative number, a bool and a type, all in groups.
    syntax::TokenStream body =
        wrap(Delimiter::Parenthesis,
             cat({wrap(Delimiter::Bracket, cat({text("u8;"), three()})), text(", Foo<"), three(),
                  text(", "), wrap(Delimiter::None, text("-1")), text(", "),
                  wrap(Delimiter::None, text("true")), text(", "),
                  wrap(Delimiter::None, text("u8")), text(">")}));
    auto r = syntax::parse_derive_input(cat(
        {text("pub"),
         wrap(Delimiter::Parenthesis, cat({text("in"), wrap(Delimiter::None, text("crate::m"))})),
         text("struct A<const N: usize ="), three(), text(">"), body, text(";")}));
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(to_string(r->vis), canon("pub(in crate::m)"));
    EXPECT_EQ(to_string(r->generics.params[0].default_value), canon("= 3"));
    ASSERT_EQ(r->fields.fields.size(), 2u);
    // Groups with `3`, `-1` and `true` are read as const arguments, while the one with `u8` stays
    // a type wrapped in its group. What the group contains decides, not the group itself.
    EXPECT_EQ(describe(r->fields.fields[1].ty),
              "path(Foo<const 3, const - 1, const true, group(path(u8))>)");
  }
}

// ---------------------------------------------------------------------------
// Lifetimes from a macro's `lifetime` fragment

// Lexes `source` and wraps every `$name` into the invisible group a macro
// hands over for a `lifetime` fragment: `'name` inside it. `$$name` nests two
// groups, as forwarding a fragment through a token tree can.
syntax::TokenStream with_lifetime_fragments(std::string_view source) {
  // The `$` and the name after it are lexed as ordinary punctuation and an identifier, then
  // replaced below. This works for `$static` too.
  const syntax::TokenStream lexed = testing_support::tokens(source);
  syntax::TokenStream out;
  std::vector<std::size_t> opens;
  const auto& t = lexed.tokens;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i].is_punct('$')) {
      std::size_t depth = 0;
      // Counts the run of `$` and leaves `i` on the name. The run must be followed by an
      // identifier, as the loop does not test for the end of the tokens.
      while (t[i].is_punct('$')) {
        ++depth;
        ++i;
      }
      std::vector<std::size_t> groups;
      for (std::size_t d = 0; d < depth; ++d) {
        groups.push_back(out.open_group(syntax::Delimiter::None, t[i].span));
      }
      out.push_lifetime(t[i].text, t[i].span);
      // Closed from the inside out. `$$a` becomes two opens, the apostrophe, the name and two
      // closes, six tokens in all.
      while (!groups.empty()) {
        out.close_group(groups.back());
        groups.pop_back();
      }
    } else if (t[i].is_open()) {
      // Ordinary groups are opened anew and not copied, because an open and its close know each
      // other by their distance, and the tokens inserted between them change it.
      opens.push_back(out.open_group(t[i].delimiter, t[i].span));
    } else if (t[i].is_close()) {
      // The last group opened is the one to close. The lexed source is balanced, so `opens` has an
      // entry here.
      out.close_group(opens.back(), t[i].span);
      opens.pop_back();
    } else {
      out.push(t[i]);
    }
  }
  return out;
}

// The same source with plain lifetimes where the fragments were.
std::string bare_lifetimes(std::string_view source) {
  std::string out;
  for (std::size_t i = 0; i < source.size(); ++i) {
    // A whole run of `$` turns into one apostrophe, so both `$a` and `$$a` become `'a`.
    if (source[i] != '$') {
      out += source[i];
      continue;
    }
    while (i + 1 < source.size() && source[i + 1] == '$') ++i;
    out += '\'';
  }
  return out;
}

// Counts opening tokens alone, so a group counts once, and nested groups count separately: two for
// `$$a`.
std::size_t invisible_groups(Tokens tokens) {
  std::size_t n = 0;
  for (const auto& t : tokens) n += t.is_open(syntax::Delimiter::None) ? 1 : 0;
  return n;
}

// with_lifetime_fragments() makes one group for each `$`, which makes this the number of groups a
// tree has to keep.
std::size_t dollars(std::string_view source) {
  return static_cast<std::size_t>(std::count(source.begin(), source.end(), '$'));
}

// Every position a lifetime may stand in an item. Each fragment lies inside a
// generic parameter, a where predicate or a field, so the groups those nodes
// keep can be counted.
constexpr std::string_view kItemsWithLifetimeFragments[] = {
    "struct A<$a>(&$a str);",
    "struct A<$a, 'b: $a>(&'b str, &$a mut u8);",
    "struct A<$a: 'b + $c, #[x] $d: $$a>(Cow<$a, str>);",
    "struct A<$a: , T: $a + Clone>(Foo<$a, T, 3>);",
    "struct A<'a, T> where $a: 'static + $b, T: $a, for<$c> &$c T: Tr<$c> { f: &$$a T }",
    "struct A<T>(T) where T: ?Sized + $a + Tr<$b>, ;",
    "enum E<$a, T> where T: $a { V(&$a T), W { f: &$a mut [u8] } }",
    "union U<$a> { f: &$a u8, g: *const &$a () }",
    "struct A { f: Box<dyn Tr + $a>, g: &$a (dyn Error + $b), h: Box<dyn for<$a, $b: $a> Fn(&$a "
    "u8) + $b> }",
    "struct A { f: for<$a> fn(&$a u8) -> &$a u8, g: <T as Tr<$a>>::Out, h: Foo<Item<$a> = &$a u8> "
    "}",
    "struct A { f: impl Tr + use<$a, T>, g: &$$$a u8 }",
    "enum E { A = f::<$a>(), B = <X<$a>>::N }",
};

// A grouped lifetime parses to the tree a bare one gives, and every node that
// holds it keeps the group among its tokens.
TEST(ParseLifetimeFragments, SameTreeAsBareLifetimesAndGroupsKept) {
  for (std::string_view source : kItemsWithLifetimeFragments) {
    auto grouped = syntax::parse_derive_input(with_lifetime_fragments(source));
    ASSERT_TRUE(grouped.ok()) << source << ": " << grouped.error().message;
    const auto bare_source = bare_lifetimes(source);
    auto bare = syntax::parse_derive_input(testing_support::tokens(bare_source));
    ASSERT_TRUE(bare.ok()) << bare_source;
    // Invisible groups leave no trace in print, so equal dumps mean that both parses cut the item
    // into the same nodes.
    EXPECT_EQ(dump(*grouped), dump(*bare)) << source;

    // Gathers the fields of the item itself and of its variants into one list, in the same order
    // for both trees, so that they can be compared by index.
    std::vector<const syntax::Field*> fields;
    for (const auto& f : grouped->fields.fields) fields.push_back(&f);
    for (const auto& v : grouped->variants)
      for (const auto& f : v.fields.fields) fields.push_back(&f);
    std::vector<const syntax::Field*> bare_fields;
    for (const auto& f : bare->fields.fields) bare_fields.push_back(&f);
    for (const auto& v : bare->variants)
      for (const auto& f : v.fields.fields) bare_fields.push_back(&f);
    // The loop below indexes both lists with one counter, so it must not start with lists of
    // different length.
    ASSERT_EQ(fields.size(), bare_fields.size()) << source;

    // Parameters, predicates, fields and discriminants do not overlap, so no group is counted
    // twice. In `struct A<$a>(&$a str);` the parameter keeps one group and the field the other,
    // matching the two `$` of the source.
    std::size_t kept = 0;
    for (const auto& p : grouped->generics.params) kept += invisible_groups(p.tokens);
    if (grouped->generics.where_clause) {
      for (const auto& p : grouped->generics.where_clause->predicates) {
        kept += invisible_groups(p.tokens);
      }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // The lifetimes the tree points at read the same names.
      EXPECT_EQ(describe(fields[i]->ty), describe(bare_fields[i]->ty)) << source;
      kept += invisible_groups(fields[i]->tokens);
    }
    // A discriminant lies outside the variant's fields and has to be added separately; in `A =
    // f::<$a>()` it holds the only group of that variant.
    for (const auto& v : grouped->variants) kept += invisible_groups(v.discriminant);
    EXPECT_EQ(kept, dollars(source)) << source;
  }
}

TEST(ParseLifetimeFragments, NodesPointIntoTheGroup) {
  auto r = syntax::parse_derive_input(
      with_lifetime_fragments("struct A<$a: $b>(&$a mut u8, Cow<$$a, str>);"));
  ASSERT_TRUE(r.ok()) << r.error().message;
  const auto& param = r->generics.params[0];
  EXPECT_EQ(param.kind, syntax::GenericParam::Kind::Lifetime);
  // A lifetime is two tokens, the apostrophe and the name, and the group adds its two ends.
  ASSERT_EQ(param.name.size(), 4u);  // the group and the lifetime inside it
  EXPECT_TRUE(param.name.front().is_open(syntax::Delimiter::None));
  EXPECT_EQ(to_string(param.name), canon("'a"));
  // One for the colon and four for the grouped lifetime.
  EXPECT_EQ(param.bounds.size(), 5u);  // `:` and the group

  const Type& reference = r->fields.fields[0].ty;
  ASSERT_NE(reference.lifetime, nullptr);
  // The pointer goes past the group's opening token to the apostrophe, so lifetime_name() works on
  // it just as for a lifetime without a group.
  EXPECT_TRUE(reference.lifetime->is_punct('\''));
  EXPECT_EQ(syntax::lifetime_name(reference.lifetime), "a");
  ASSERT_NE(reference.mutability, nullptr);

  const auto& arg = r->fields.fields[1].ty.path.segments[0].angle_args[0];
  EXPECT_EQ(arg.kind, GenericArgument::Kind::Lifetime);
  EXPECT_TRUE(arg.lifetime->is_punct('\''));
  EXPECT_EQ(syntax::lifetime_name(arg.lifetime), "a");
  EXPECT_EQ(arg.tokens.size(), 6u);  // two groups around `'a`
}

// The same types through the type parser, where the bounds of trait objects
// and `for<..>` binders stand.
TEST(ParseLifetimeFragments, Types) {
  for (std::string_view source : {
           "&$a mut T",
           "Foo<$a, $b, T>",
           "dyn Tr + $a",
           "Tr + $a",
           "(Tr) + $a",
           "for<$a> fn(&$a u8)",
           "for<$a> Fn(&$a u8) + $b",
           "impl Tr + use<$a>",
           "Box<dyn Tr<$a> + Send + $$b>",
       }) {
    // Both forms are parsed and then compared by structure, by print and by number of groups. The
    // first two would also pass if the parser dropped the groups; the count is what notices it.
    auto grouped = syntax::parse_type(with_lifetime_fragments(source));
    ASSERT_TRUE(grouped.ok()) << source << ": " << grouped.error().message;
    auto bare = syntax::parse_type(testing_support::tokens(bare_lifetimes(source)));
    ASSERT_TRUE(bare.ok()) << source;
    EXPECT_EQ(describe(grouped->type), describe(bare->type)) << source;
    EXPECT_EQ(to_string(grouped->type.tokens), to_string(bare->type.tokens)) << source;
    EXPECT_EQ(invisible_groups(grouped->type.tokens), dollars(source)) << source;
  }
}

// The stages after the parser see a grouped lifetime as the bare one: impl
// generics copy it with its group, and the rule on lifetimes in a source reads
// its name.
TEST(ParseLifetimeFragments, LaterStagesReadThemAsBare) {
  auto r = syntax::parse_derive_input(
      with_lifetime_fragments("struct A<$a, 'b: $a, T: $a>(&$a T, &$static T, Cow<$a, str>, "
                              "Cow<$static, str>, Cow<$$a, T>);"));
  ASSERT_TRUE(r.ok()) << r.error().message;
  const syntax::TokenStream impl = syntax::impl_generics(r->generics);
  EXPECT_EQ(to_string(impl), canon("<'a, 'b: 'a, T: 'a>"));
  // One group for the parameter `$a` and one for each of the two bounds that name it.
  EXPECT_EQ(invisible_groups(impl), 3u);
  const syntax::TokenStream ty = syntax::ty_generics(r->generics);
  EXPECT_EQ(to_string(ty), canon("<'a, 'b, T>"));
  // Bounds are left out of the type's arguments, and their groups go with them, leaving that of
  // the first parameter.
  EXPECT_EQ(invisible_groups(ty), 1u);

  // In field order: `'static` alone does not count, neither behind `&` nor as an argument, while
  // `'a` does in both places and inside two groups.
  const bool non_static[] = {true, false, true, false, true};
  ASSERT_EQ(r->fields.fields.size(), std::size(non_static));
  for (std::size_t i = 0; i < std::size(non_static); ++i) {
    EXPECT_EQ(mishapkit::contains_non_static_lifetime(r->fields.fields[i].ty), non_static[i])
        << to_string(r->fields.fields[i].ty.tokens);
  }
}

// A group counts as a lifetime only when it holds one lifetime and nothing
// else; anything more in it is still refused.
TEST(ParseLifetimeFragments, GroupsHoldingMoreThanALifetime) {
  using syntax::Delimiter;
  // The stream is held by value and not const, because the loop moves it into the parser.
  struct Case {
    syntax::TokenStream tokens;
    std::string_view message;
  };
  auto tuple_struct = [](const syntax::TokenStream& field) {
    return cat({text("struct A"), wrap(Delimiter::Parenthesis, field), text(";")});
  };
  // The message tells where the parser gave up. A group with two lifetimes is no parameter, so an
  // identifier is asked for; one lifetime in a group is still no type; and in the last row the
  // group is accepted as the subject of a predicate, whose `:` is then missing.
  Case cases[] = {
      {cat({text("struct A<"), wrap(Delimiter::None, text("'a 'b")), text(">;")}),
       "expected identifier"},
      {cat({text("struct A<"), wrap(Delimiter::None, text("'a: 'b")), text(">;")}),
       "expected identifier"},
      {tuple_struct(cat({text("&"), wrap(Delimiter::None, text("'a u8"))})), "expected type"},
      {tuple_struct(cat({text("X<"), wrap(Delimiter::None, text("'a, 'b")), text(">")})),
       "expected type"},
      {tuple_struct(cat(
           {text("X<"), wrap(Delimiter::None, cat({wrap(Delimiter::None, text("'a")), text("u8")})),
            text(">")})),
       "expected type"},
      {tuple_struct(wrap(Delimiter::None, text("'a"))), "expected type"},
      {cat({text("struct A where"), wrap(Delimiter::None, text("'a")), text("'b;")}),
       "expected `:`"},
  };
  for (auto& c : cases) {
    // Printed before the parse, as the stream is moved from on the next line and the text is
    // needed for the failure output.
    const std::string shown = to_string(c.tokens);
    auto r = syntax::parse_derive_input(std::move(c.tokens));
    ASSERT_FALSE(r.ok()) << shown;
    EXPECT_EQ(r.error().message, c.message) << shown;
  }
}

TEST(ParseType, ReferenceAndPointerPieces) {
  auto r = syntax::parse_type(testing_support::tokens("&'a mut T"));
  ASSERT_TRUE(r.ok());
  ASSERT_NE(r->type.lifetime, nullptr);
  // Without any group the pointer leads to the same kind of token, the apostrophe, so users need
  // not know which form they have.
  EXPECT_TRUE(r->type.lifetime->is_punct('\''));
  EXPECT_EQ(syntax::lifetime_name(r->type.lifetime), "a");
  ASSERT_NE(r->type.mutability, nullptr);
  EXPECT_TRUE(r->type.mutability->is_ident("mut"));

  auto lt = syntax::parse_type(testing_support::tokens("Wrapper<'static>"));
  ASSERT_TRUE(lt.ok());
  const auto& arg = lt->type.path.segments[0].angle_args[0];
  // `'static` is an ordinary lifetime argument here and is recognised by its name.
  EXPECT_EQ(syntax::lifetime_name(arg.lifetime), "static");
}

// `&dyn A + B` is ambiguous and not a type; the `+` is left over.
TEST(ParseType, PlusOnlyWhereAllowed) {
  // In all four the type before the `+` parses, so the complaint is the general one about leftover
  // tokens.
  for (std::string_view source : {"&dyn A + B", "&A + B", "*const A + B", "fn() -> A + B"}) {
    auto parsed = syntax::parse_type(testing_support::tokens(source));
    ASSERT_FALSE(parsed.ok()) << source;
    EXPECT_EQ(parsed.error().message, "unexpected token") << source;
  }
  // Inside parentheses the bounds may go on after `+`, which settles what the reference applies
  // to.
  auto ok = syntax::parse_type(testing_support::tokens("&(dyn A + B)"));
  EXPECT_TRUE(ok.ok());
}

// ---------------------------------------------------------------------------
// Errors

struct ErrorCase {
  std::string_view source;
  std::string_view message;
  // Lines and columns from 1, the end exclusive: the `3` of `struct 3;` is 1:8-1:9. Running out of
  // input altogether gives `call-site`, as no token is left to point at. Running out inside a
  // group points at its closing delimiter, so `struct S { a: }` gives 1:15-1:16, and an unexpected
  // group is marked as a whole, as the `{}` at 1:18-1:20.
  std::string_view range;
};

// clang-format off
const ErrorCase kErrors[] = {
    {"", "expected one of `struct`, `enum` or `union`", "call-site"},
    {"fn f() {}", "expected one of `struct`, `enum` or `union`", "1:1-1:3"},
    {"pub(crate) trait T {}", "expected one of `struct`, `enum` or `union`", "1:12-1:17"},
    {"struct", "expected identifier", "call-site"},
    {"struct 3;", "expected identifier", "1:8-1:9"},
    {"struct Self;", "expected identifier", "1:8-1:12"},
    {"struct S", "expected one of `where`, `{`, `(` or `;`", "call-site"},
    {"struct S = 3;", "expected one of `where`, `{`, `(` or `;`", "1:10-1:11"},
    {"struct S;;", "unexpected token", "1:10-1:11"},
    {"struct S {} x", "unexpected token", "1:13-1:14"},
    {"struct S(u8)", "expected `;`", "call-site"},
    {"struct S(u8) where T: X", "expected `;`", "call-site"},
    {"struct S where T: X", "expected `{` or `;`", "call-site"},
    {"struct S where T {}", "expected `:`", "1:18-1:20"},
    {"struct S {\n    a u8\n}", "expected `:`", "2:7-2:9"},
    {"struct S {\n    a: u8\n    b: u8,\n}", "expected `,`", "3:5-3:6"},
    {"struct S { a: }", "expected type", "1:15-1:16"},
    {"struct S { a: 3 }", "expected type", "1:15-1:16"},
    {"struct S { pub(crate) type: u8 }", "expected identifier", "1:23-1:27"},
    {"struct S(u8 u16);", "expected `,`", "1:13-1:16"},
    {"struct S<T {}", "expected `,` or `>`", "1:12-1:14"},
    {"struct S<T", "expected `,` or `>`", "call-site"},
    {"struct S<T,,> {}", "expected identifier", "1:12-1:13"},
    {"struct S<'a = 'b> {}", "expected `,` or `>`", "1:13-1:14"},
    {"struct S<const N> {}", "expected `:`", "1:17-1:18"},
    {"struct S { a: Vec<u8 }", "expected `,` or `>`", "1:22-1:23"},
    {"struct S { a: Vec<u8 u16> }", "expected `,` or `>`", "1:22-1:25"},
    {"struct S { a: *u8 }", "expected `const` or `mut`", "1:16-1:18"},
    {"struct S { a: [u8; ] }", "expected expression", "1:20-1:21"},
    {"struct S { a: [u8 u8] }", "expected `;` or `]`", "1:19-1:21"},
    {"struct S { a: (u8 u8) }", "expected `,`", "1:19-1:21"},
    {"struct S { a: <T as Tr> }", "expected `::`", "1:25-1:26"},
    {"struct S { a: <T Tr>::X }", "expected `>`", "1:18-1:20"},
    {"struct S { a: a:: }", "expected identifier", "1:19-1:20"},
    {"struct S { a: impl }", "expected trait bound", "1:20-1:21"},
    {"struct S { a: m! }", "expected `(`, `[` or `{`", "1:18-1:19"},
    {"struct S { a: fn }", "expected `(`", "1:18-1:19"},
    {"struct S { a: unsafe u8 }", "expected `fn`", "1:22-1:24"},
    {"struct S { a: for<T> fn() }", "expected lifetime", "1:19-1:20"},
    {"struct S { a: dyn A + 3 }", "expected `,`", "1:23-1:24"},
    {"# struct S;", "expected `[`", "1:3-1:9"},
    {"#![x] struct S;", "expected `[`", "1:2-1:3"},
    {"#[] struct S;", "expected identifier", "1:3-1:4"},
    {"#[a b] struct S;", "unexpected token", "1:5-1:6"},
    {"#[a = ] struct S;", "expected expression", "1:7-1:8"},
    {"#[a(x) y] struct S;", "unexpected token", "1:8-1:9"},
    {"pub(in) struct S;", "expected identifier", "1:7-1:8"},
    {"pub(in a b) struct S;", "unexpected token", "1:10-1:11"},
    {"enum E;", "expected `{`", "1:7-1:8"},
    {"enum E { A = , B }", "expected expression", "1:14-1:15"},
    {"enum E { A B }", "expected `,`", "1:12-1:13"},
    {"enum E { pub A }", "expected identifier", "1:10-1:13"},
    {"enum E { A = f::<u8 }", "expected `,` or `>`", "1:21-1:22"},
    {"union U(u8);", "expected `{`", "1:8-1:12"},
    {"struct S<T> where T: Tr<, {}", "expected type", "1:25-1:26"},
};
// clang-format on

TEST(ParseErrors, MessageAndPlace) {
  for (const auto& c : kErrors) {
    syntax::SpanTable spans;
    auto lexed = syntax::lex(c.source, &spans);
    // The rows are meant to reach the parser, so a lexer error here is a mistake in the table.
    ASSERT_TRUE(lexed.ok()) << c.source << ": " << lexed.error().message;
    auto parsed = syntax::parse_derive_input(std::move(*lexed));
    ASSERT_FALSE(parsed.ok()) << c.source;
    EXPECT_EQ(parsed.error().message, c.message) << c.source;
    // Both ends of the error are compared, so one that starts right but covers too little or too
    // much is noticed.
    EXPECT_EQ(testing_support::range(spans, parsed.error()), c.range) << c.source;
  }
}

TEST(ParseErrors, TrailingTokensAfterType) {
  auto parsed = syntax::parse_type(testing_support::tokens("u8 u16"));
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().message, "unexpected token");
  auto empty = syntax::parse_type(syntax::TokenStream{});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message, "expected type");
  // With no tokens at all there is no place in the source, and the error falls back to the call
  // site.
  EXPECT_TRUE(empty.error().start.is_call_site());
}

// ---------------------------------------------------------------------------
// Depth

struct DepthResult {
  // Outcome of one parse; `message` and `at` stay empty when it succeeds.
  bool ok = false;
  std::string message;
  std::string at;
};

DepthResult parse_with_spans(const std::string& source) {
  syntax::SpanTable spans;
  auto lexed = syntax::lex(source, &spans);
  // The prefix keeps a lexer error from passing for the parser's message about depth.
  if (!lexed.ok()) return {false, "lex: " + lexed.error().message, ""};
  auto parsed = syntax::parse_derive_input(std::move(*lexed));
  if (parsed.ok()) return {true, "", ""};
  return {false, parsed.error().message, testing_support::at(spans, parsed.error().start)};
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  // Reserved up front because the deep tests repeat their text a hundred thousand times.
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Groups and types share this limit and wording: 256 levels pass, the next one fails.
constexpr std::string_view kTooDeep = "nesting deeper than 256 levels is not supported";

TEST(ParseDepth, GroupsAtTheLimit) {
  // The tuple body is the first group, so 255 parentheses inside it reach 256.
  auto ok = parse_with_spans("struct S(" + repeat("(", 255) + "u8" + repeat(")", 255) + ");");
  EXPECT_TRUE(ok.ok) << ok.message;
  auto deep = parse_with_spans("struct S(" + repeat("(", 256) + "u8" + repeat(")", 256) + ");");
  EXPECT_FALSE(deep.ok);
  EXPECT_EQ(deep.message, kTooDeep);
  EXPECT_EQ(deep.at, "1:265");  // the 257th opening delimiter
}

TEST(ParseDepth, GroupsHundredThousandDeep) {
  constexpr std::size_t kDeep = 100000;
  // The column is the same as just past the limit, which shows that parsing stops at the 257th
  // opening delimiter however many follow. Without a limit such input could use up the stack.
  auto r = parse_with_spans("struct S(" + repeat("(", kDeep) + "u8" + repeat(")", kDeep) + ");");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, kTooDeep);
  EXPECT_EQ(r.at, "1:265");
  // Groups nobody would parse as types count just the same.
  auto attr = parse_with_spans("#[a" + repeat("[", kDeep) + repeat("]", kDeep) + "] struct S;");
  EXPECT_EQ(attr.message, kTooDeep);
}

TEST(ParseDepth, ReferencesAtTheLimit) {
  // Each `&` is a type around the next, so 255 of them and the `u8` make 256 types. One more `&`
  // pushes the `u8` over the limit.
  auto ok = parse_with_spans("struct S(" + repeat("&", 255) + "u8);");
  EXPECT_TRUE(ok.ok) << ok.message;
  auto deep = parse_with_spans("struct S(" + repeat("&", 256) + "u8);");
  EXPECT_FALSE(deep.ok);
  EXPECT_EQ(deep.message, kTooDeep);
  EXPECT_EQ(deep.at, "1:266");  // `u8`, the 257th type
}

TEST(ParseDepth, TypesHundredThousandDeepWithoutGroups) {
  constexpr std::size_t kDeep = 100000;
  // Not one of these nests by delimiters, apart from the tuple body, so counting groups would not
  // stop them; the depth of types has to be counted as well. They go through references, pointers,
  // path arguments, trait objects and qualified paths.
  for (const std::string& ty : {repeat("&", kDeep) + "u8", repeat("*const ", kDeep) + "u8",
                                repeat("Box<", kDeep) + "u8" + repeat(">", kDeep),
                                repeat("Box<dyn Tr<", kDeep) + "u8" + repeat(">>", kDeep),
                                repeat("<", kDeep) + "T" + repeat(">::A", kDeep)}) {
    auto r = parse_with_spans("struct S(" + ty + ");");
    // The texts are longer than a hundred thousand characters, and the first twenty are enough to
    // tell them apart in a failure.
    EXPECT_FALSE(r.ok) << ty.substr(0, 20);
    EXPECT_EQ(r.message, kTooDeep) << ty.substr(0, 20);
  }
  // Bounds and discriminants nest through the same rules.
  auto bound =
      parse_with_spans("struct S<T: " + repeat("Tr<dyn ", kDeep) + "X" + repeat(">", kDeep) + ">;");
  EXPECT_EQ(bound.message, kTooDeep);
  auto disc = parse_with_spans("enum E { A = f::<" + repeat("Box<", kDeep) + "u8" +
                               repeat(">", kDeep) + ">() }");
  // A discriminant is an expression, yet the types in its `::<..>` are held to the same limit.
  EXPECT_EQ(disc.message, kTooDeep);
}

TEST(ParseDepth, ModerateNestingParses) {
  // Nesting far below the limit has to work, and the hundred `>` in a row must close one argument
  // list each instead of being read as shifts.
  auto r = parse_with_spans("struct S(" + repeat("Vec<", 100) + "u8" + repeat(">", 100) + ");");
  EXPECT_TRUE(r.ok) << r.message;
}

}  // namespace parse_test

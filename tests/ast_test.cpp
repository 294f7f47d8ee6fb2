/*
 * Parses Rust items from source text and checks the records that the `src/ast.h` types build from
 * them: which fields and variants exist, where their spans lie, and how an enum's `#[error(...)]`
 * settings pass to its variants. The tests start with `parse`, whose result owns the syntax and
 * the span table, then call `from_syntax`, directly or through `struct_of` and `enum_of`. The
 * records hold pointers into that result, so it has to outlive them. `members` condenses fields
 * and spans into one string.
 */
#include "src/ast.h"

#include <set>
#include <string>
#include <vector>

#include "test_support/print_member.h"
#include "tests/support.h"

namespace {

using mishapkit::Enum;
using mishapkit::FieldBound;
using mishapkit::Input;
using mishapkit::Member;
using mishapkit::Struct;
using mishapkit::Trait;
using testing_support::at;
using testing_support::covered;
using testing_support::parse;
using testing_support::Parsed;

// Unwraps the result for tests that expect success. `ADD_FAILURE` records the message without
// stopping the test, and the empty `Struct` lets the caller run on, so a caller that indexes
// `fields` relies on valid input.
Struct struct_of(const Parsed& parsed) {
  auto s = Struct::from_syntax(parsed.input);
  if (!s) ADD_FAILURE() << s.error().message;
  return s ? std::move(*s) : Struct{};
}

Enum enum_of(const Parsed& parsed) {
  auto e = Enum::from_syntax(parsed.input);
  if (!e) ADD_FAILURE() << e.error().message;
  return e ? std::move(*e) : Enum{};
}

// "0@1:9 1@1:9" for unnamed members, "a@2:5" for named ones.
std::string members(const Parsed& parsed, const base::Vec<mishapkit::Field>& fields) {
  std::string out;
  for (const auto& field : fields) {
    if (!out.empty()) out += ' ';
    const Member& m = field.member;
    out += m.kind == Member::Kind::Named ? std::string(m.ident.text) : std::to_string(m.index);
    out += '@' + at(parsed.spans, m.kind == Member::Kind::Named ? m.ident.span : m.span);
  }
  return out;
}

using Bounds = base::Vec<FieldBound>;

TEST(InputTest, UnitStructAndUnitVariantsHaveNoFields) {
  auto unit = parse("struct Unit;");
  ASSERT_NE(unit, nullptr);
  EXPECT_TRUE(struct_of(*unit).fields.empty());

  auto variants = parse("enum E { A, B {}, C(), D = 3 }");
  ASSERT_NE(variants, nullptr);
  const Enum e = enum_of(*variants);
  ASSERT_EQ(e.variants.size(), 4u);
  for (const auto& v : e.variants) EXPECT_TRUE(v.fields.empty()) << v.name.text;
}

TEST(InputTest, StructRecordsPointIntoTheInput) {
  auto parsed = parse("struct Oops<T> where T: Clone { #[source] cause: T, r#type: String }");
  ASSERT_NE(parsed, nullptr);
  auto input = Input::from_syntax(parsed->input);
  ASSERT_TRUE(input) << input.error().message;
  const auto* s = input->as_struct();
  ASSERT_NE(s, nullptr);
  // Comparing addresses, not contents, shows that the records refer to the caller's syntax tree
  // and do not copy it.
  EXPECT_EQ(s->syntax, &parsed->input);
  EXPECT_EQ(s->name.text, "Oops");
  EXPECT_EQ(s->generics, &parsed->input.generics);
  ASSERT_EQ(s->fields.size(), 2u);
  EXPECT_EQ(s->fields[0].syntax, &parsed->input.fields.fields[0]);
  EXPECT_EQ(s->fields[0].field_type, &parsed->input.fields.fields[0].ty);
  EXPECT_NE(s->fields[0].attrs.source, nullptr);
  EXPECT_EQ(s->fields[1].attrs.source, nullptr);
  // `#[source]` fills columns 33 to 41, so `cause` starts at 43. The raw identifier keeps its
  // `r#`, and its column is that of the `r`.
  EXPECT_EQ(members(*parsed, s->fields), "cause@1:43 r#type@1:53");
}

// An unnamed member is spanned at its own item's message literal, else at its
// own `transparent` keyword, else (in a variant) at the enum's, else at the
// call site.
TEST(InputTest, UnnamedMembersTakeTheSpanOfTheirOwnAttributes) {
  struct Case {
    const char* source;
    const char* members;
  };
  const Case cases[] = {
      {"struct Oops(A, B);", "0@call-site 1@call-site"},
      {"#[error(\"{0}\")]\nstruct Oops(A, B);", "0@1:9 1@1:9"},
      {"#[error(transparent)]\nstruct Oops(A);", "0@1:9"},
      {"#[error(transparent)]\n#[error(\"x\")]\nstruct Oops(A);", "0@2:9"},
      {"#[doc = \"x\"]\n#[source]\nstruct Oops(A);", "0@call-site"},
      {"#[error(\"x\")]\nstruct Oops { a: A }", "a@2:15"},
  };
  for (const Case& c : cases) {
    auto parsed = parse(c.source);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(members(*parsed, struct_of(*parsed).fields), c.members) << c.source;
  }
}

TEST(InputTest, PrintMemberKeepsTheMemberSpan) {
  auto parsed = parse("#[error(\"{1}\")]\nstruct Oops(A, B);");
  ASSERT_NE(parsed, nullptr);
  const Struct s = struct_of(*parsed);
  syntax::TokenStream out;
  mishapkit::print_member(s.fields[1].member, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out.tokens[0].is_literal());
  EXPECT_EQ(out.tokens[0].text, "1");
  EXPECT_EQ(at(parsed->spans, out.tokens[0].span), "1:9");

  auto named = parse("struct Named { r#a: A }");
  ASSERT_NE(named, nullptr);
  // Emptying the stream is needed because `print_member` appends; the size of 1 below would
  // otherwise count the first member as well.
  out = {};
  mishapkit::print_member(struct_of(*named).fields[0].member, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out.tokens[0].is_ident("r#a"));
  EXPECT_EQ(at(named->spans, out.tokens[0].span), "1:16");
}

TEST(InputTest, FieldsKnowWhetherTheyMentionATypeParameter) {
  auto parsed = parse("enum E<'a, T> { A { a: T, b: &'a T, c: Vec<T> }, B(String, Option<T>) }");
  ASSERT_NE(parsed, nullptr);
  const Enum e = enum_of(*parsed);
  std::vector<bool> mentions;
  for (const auto& v : e.variants) {
    for (const auto& f : v.fields) mentions.push_back(f.mentions_type_param);
  }
  // The flags are flattened in order, three from `A` and two from `B`. The entry for `&'a T` is
  // false: a parameter behind a reference does not set the flag, while one inside `Vec<T>` or
  // `Option<T>` does.
  EXPECT_EQ(mentions, (std::vector<bool>{true, false, true, false, true}));
}

TEST(InputTest, StructMessageIsRewrittenAgainstItsFieldsAndFieldMessagesAreNot) {
  auto parsed = parse("#[error(\"{x:?}\")]\nstruct S { #[error(\"{x}\")] x: i32 }");
  ASSERT_NE(parsed, nullptr);
  const Struct s = struct_of(*parsed);
  ASSERT_TRUE(s.attrs.display);
  EXPECT_EQ(s.attrs.display->field_bounds, (Bounds{{0, Trait::Debug}}));
  EXPECT_TRUE(s.attrs.display->needs_write_macro);
  // A message on a field is recorded as written: `{x}` stays in the literal and no bound comes of
  // it, although the struct does have a field `x`.
  const auto& misplaced = s.fields[0].attrs.display;
  ASSERT_TRUE(misplaced);
  EXPECT_TRUE(misplaced->field_bounds.empty());
  EXPECT_TRUE(misplaced->args.empty());
  EXPECT_EQ(misplaced->format.text, "\"{x}\"");
}

// One enum message, rewritten once per variant against that variant's own
// fields; the enum keeps the record as written.
TEST(EnumTest, VariantsInheritACopyOfTheEnumMessage) {
  // Positions expected below count in this text: `#[error(` at the start of a line puts its
  // argument at column 9, and four spaces of indentation move it to 13.
  const char* source =
      "#[error(\"failed {0}\")]\n"
      "enum E {\n"
      "    A(i32, i32),\n"
      "    B { code: i32 },\n"
      "    #[error(\"own {0:x}\")]\n"
      "    C(i32),\n"
      "    #[error(transparent)]\n"
      "    D(Box<dyn Error>),\n"
      "}";
  auto parsed = parse(source);
  ASSERT_NE(parsed, nullptr);
  const Enum e = enum_of(*parsed);
  ASSERT_EQ(e.variants.size(), 4u);

  ASSERT_TRUE(e.attrs.display);
  // The enum has no fields of its own for `{0}` to refer to, so its record must show no arguments,
  // flags or bounds.
  const auto& own = *e.attrs.display;
  EXPECT_EQ(own.format.text, "\"failed {0}\"");
  EXPECT_TRUE(own.args.empty());
  EXPECT_FALSE(own.needs_write_macro);
  EXPECT_FALSE(own.uses_as_display);
  EXPECT_TRUE(own.field_bounds.empty());

  const auto& a = e.variants[0];
  ASSERT_TRUE(a.attrs.display);
  // Equal `attribute` pointers mean that the copy still names the enum's attribute as its origin,
  // which sets it apart from a message of the variant's own.
  EXPECT_EQ(a.attrs.display->attribute, own.attribute);
  // `A` has a field 0 and `{0}` carries no format spec, which gives `Display`; field 1 is not
  // mentioned and gets no bound.
  EXPECT_EQ(a.attrs.display->field_bounds, (Bounds{{0, Trait::Display}}));
  EXPECT_EQ(at(parsed->spans, a.attrs.display->format.span), "1:9");
  EXPECT_FALSE(a.attrs.transparent);
  // The enum literal's span reaches the variant's fields as the default.
  EXPECT_EQ(members(*parsed, a.fields), "0@1:9 1@1:9");

  const auto& b = e.variants[1];
  ASSERT_TRUE(b.attrs.display);
  EXPECT_EQ(b.attrs.display->attribute, own.attribute);
  EXPECT_TRUE(b.attrs.display->field_bounds.empty());  // B has no field 0

  const auto& c = e.variants[2];
  ASSERT_TRUE(c.attrs.display);
  // The variant's own message takes the place of the enum's altogether: `:x` gives `LowerHex`, and
  // no `Display` bound is left over from `failed {0}`.
  EXPECT_NE(c.attrs.display->attribute, own.attribute);
  EXPECT_EQ(c.attrs.display->field_bounds, (Bounds{{0, Trait::LowerHex}}));
  EXPECT_EQ(members(*parsed, c.fields), "0@5:13");

  // Its own `transparent` does not keep the enum message away; validation
  // reports the conflict. Its members stay at its own keyword.
  const auto& d = e.variants[3];
  ASSERT_TRUE(d.attrs.display);
  EXPECT_EQ(d.attrs.display->attribute, own.attribute);
  ASSERT_TRUE(d.attrs.transparent);
  EXPECT_EQ(at(parsed->spans, d.attrs.transparent->span), "7:13");
  EXPECT_EQ(members(*parsed, d.fields), "0@7:13");
}

TEST(EnumTest, VariantsWithoutAMessageInheritTransparent) {
  const char* source =
      "#[error(transparent)]\n"
      "enum E {\n"
      "    A(X),\n"
      "    #[error(\"own\")]\n"
      "    B(Y),\n"
      "    #[error(transparent)]\n"
      "    C(Z),\n"
      "}";
  auto parsed = parse(source);
  ASSERT_NE(parsed, nullptr);
  const Enum e = enum_of(*parsed);
  ASSERT_EQ(e.variants.size(), 3u);
  ASSERT_TRUE(e.attrs.transparent);

  // `A` has neither form itself, so it receives the enum's keyword with the enum's attribute and
  // span, and its field is placed there too.
  const auto& a = e.variants[0];
  ASSERT_TRUE(a.attrs.transparent);
  EXPECT_EQ(a.attrs.transparent->attribute, e.attrs.transparent->attribute);
  EXPECT_EQ(at(parsed->spans, a.attrs.transparent->span), "1:9");
  EXPECT_FALSE(a.attrs.display);
  EXPECT_EQ(members(*parsed, a.fields), "0@1:9");

  // A message of its own is enough to keep the inherited keyword out, so `B` does not end up with
  // both.
  const auto& b = e.variants[1];
  EXPECT_TRUE(b.attrs.display);
  EXPECT_FALSE(b.attrs.transparent);
  EXPECT_EQ(members(*parsed, b.fields), "0@4:13");

  const auto& c = e.variants[2];
  ASSERT_TRUE(c.attrs.transparent);
  EXPECT_NE(c.attrs.transparent->attribute, e.attrs.transparent->attribute);
  EXPECT_EQ(at(parsed->spans, c.attrs.transparent->span), "6:13");
}

TEST(EnumTest, AnInheritedMessageKeepsTheEnumTransparentAway) {
  auto parsed = parse("#[error(\"m\")]\n#[error(transparent)]\nenum E { A(X), B }");
  ASSERT_NE(parsed, nullptr);
  const Enum e = enum_of(*parsed);
  ASSERT_TRUE(e.attrs.display);
  ASSERT_TRUE(e.attrs.transparent);
  // A variant that holds a message, even an inherited one, takes no keyword from the enum. With
  // both on the enum, `A` and the unit variant `B` end up with the message alone.
  for (const auto& v : e.variants) {
    EXPECT_TRUE(v.attrs.display) << v.name.text;
    EXPECT_FALSE(v.attrs.transparent) << v.name.text;
  }
  // The enum's own attributes decide the default span: its message.
  EXPECT_EQ(members(*parsed, e.variants[0].fields), "0@1:9");
}

TEST(EnumTest, WithoutEnumAttributesVariantsKeepTheirOwn) {
  auto parsed = parse("enum E { A(X), #[error(transparent)] B(Y) }");
  ASSERT_NE(parsed, nullptr);
  const Enum e = enum_of(*parsed);
  EXPECT_FALSE(e.variants[0].attrs.display);
  EXPECT_FALSE(e.variants[0].attrs.transparent);
  EXPECT_EQ(members(*parsed, e.variants[0].fields), "0@call-site");
  EXPECT_TRUE(e.variants[1].attrs.transparent);
  EXPECT_EQ(members(*parsed, e.variants[1].fields), "0@1:24");
}

// The first malformed attribute in the order of work is the one reported.
TEST(InputTest, ReportsTheFirstMalformedAttributeInOrderOfWork) {
  struct Case {
    const char* what;
    const char* source;
    const char* message;
    const char* covered;
  };
  // Each source holds two malformed attributes whose messages differ, so the message alone tells
  // which one was reached first. In the last case the field of `A` is read before `B`, so the walk
  // finishes one variant, fields included, before the next.
  const Case cases[] = {
      {"second variant before the third", "enum E { A, #[error = \"x\"] B, #[error] C }",
       "expected parentheses: #[error(...)]", "="},
      {"the item before its fields", "#[error]\nstruct S { #[source(x)] a: A }",
       "expected attribute arguments in parentheses: #[error(...)]", "error"},
      {"the item before its variants", "#[source = x]\nenum E { #[error] A }",
       "unexpected token in attribute", "="},
      {"fields in order", "struct S(#[source] #[source] A, #[backtrace(x)] B);",
       "duplicate #[source] attribute", "#[source]"},
      {"a variant before its fields", "enum E { #[error()] A(#[from] #[from] X) }",
       "unexpected end of input, expected string literal", ")"},
      {"a variant's fields before the next variant",
       "enum E { A(#[backtrace] #[backtrace] X), #[error] B }", "duplicate #[backtrace] attribute",
       "#[backtrace]"},
  };
  for (const Case& c : cases) {
    auto parsed = parse(c.source);
    ASSERT_NE(parsed, nullptr);
    auto input = Input::from_syntax(parsed->input);
    ASSERT_FALSE(input) << c.what;
    EXPECT_EQ(input.error().message, c.message) << c.what;
    EXPECT_EQ(covered(c.source, parsed->spans, input.error()), c.covered) << c.what;
  }
}

TEST(InputTest, RejectsAUnionOverTheWholeDefinition) {
  // Attributes on a union are not even read.
  const char* source = "#[error]\n#[repr(C)]\npub union U {\n    a: u8,\n    b: u16,\n}";
  auto parsed = parse(source);
  ASSERT_NE(parsed, nullptr);
  auto input = Input::from_syntax(parsed->input);
  ASSERT_FALSE(input);
  // `#[error]` without arguments would be an error in its own right, so this message shows that
  // the union is turned down earlier.
  EXPECT_EQ(input.error().message, "union as errors are not supported");
  EXPECT_EQ(covered(source, parsed->spans, input.error()), source);
}

}  // namespace

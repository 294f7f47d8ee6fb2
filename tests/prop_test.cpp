// Field roles: which field is the source, the backtrace, the from field, and
// the spans generated code attaches to a field.
#include "src/prop.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "src/ast.h"
#include "src/span.h"
#include "tests/support.h"

namespace prop_test {

using mishapkit::Enum;
using mishapkit::Field;
using mishapkit::Input;
using mishapkit::Member;
using mishapkit::Struct;
using mishapkit::Variant;
using testing_support::Parsed;

// The member a query answered with ("cause", "0"), or "-" for nothing.
std::string name_of(const Field* field) {
  if (field == nullptr) return "-";
  if (field->member.kind == Member::Kind::Named) return field->member.ident.text;
  return std::to_string(field->member.index);
}

struct Model {
  std::unique_ptr<Parsed> parsed;
  std::optional<Input> input;
};

Model build(std::string_view source) {
  Model m;
  m.parsed = testing_support::parse(source);
  if (m.parsed == nullptr) return m;
  auto input = Input::from_syntax(m.parsed->input);
  if (!input) {
    ADD_FAILURE() << "model failed: " << input.error().message << "\n" << source;
    return m;
  }
  m.input = std::move(*input);
  return m;
}

// ---------------------------------------------------------------------------
// Struct and variant queries. Every body is tried both as a struct and as the
// single variant of an enum, since both must answer by the same rules.

struct RoleCase {
  const char* body;  // `{ ... }` or `( ... )`
  const char* source;
  const char* from;
  const char* backtrace;
  const char* distinct_backtrace;
};

const RoleCase kRoleCases[] = {
    // An attribute beats a field named `source`, whichever comes first.
    {"{ #[source] cause: A, source: B }", "cause", "-", "-", "-"},
    {"{ source: B, #[source] cause: A }", "cause", "-", "-", "-"},
    {"{ source: B, #[from] cause: A }", "cause", "cause", "-", "-"},
    // The first field with either attribute wins.
    {"{ #[source] a: A, #[from] b: B }", "a", "b", "-", "-"},
    {"{ #[from] b: B, #[source] a: A }", "b", "b", "-", "-"},
    {"{ #[from] source: Inner }", "source", "source", "-", "-"},
    // By name only as written, and never for positions.
    {"{ source: Inner }", "source", "-", "-", "-"},
    {"{ r#source: Inner }", "-", "-", "-", "-"},
    {"(Inner)", "-", "-", "-", "-"},
    {"()", "-", "-", "-", "-"},
    // Backtrace: the attribute first, then the first field of backtrace type.
    {"{ bt1: Backtrace, #[backtrace] bt2: Backtrace }", "-", "-", "bt2", "bt2"},
    {"{ bt1: Backtrace, bt2: Backtrace }", "-", "-", "bt1", "bt1"},
    {"{ a: u8, #[backtrace] t: Option<Backtrace> }", "-", "-", "t", "t"},
    {"{ t: Option<Backtrace> }", "-", "-", "-", "-"},
    // The from field that also holds the backtrace is not a distinct one.
    {"{ #[from] #[backtrace] inner: Inner }", "inner", "inner", "inner", "-"},
    {"{ #[from] inner: Inner, trace: std::backtrace::Backtrace }", "inner", "inner", "trace",
     "trace"},
    {"(#[from] Inner, Backtrace)", "0", "0", "1", "1"},
    {"(#[from] #[backtrace] Inner, Backtrace)", "0", "0", "0", "-"},
    {"{ #[source] #[backtrace] inner: Inner, trace: Backtrace }", "inner", "-", "inner", "inner"},
};

class RoleTest : public testing::TestWithParam<RoleCase> {};

TEST_P(RoleTest, Struct) {
  const RoleCase& c = GetParam();
  std::string body = c.body;
  const std::string source = "struct E " + body + (body[0] == '(' ? ";" : "");
  Model m = build(source);
  ASSERT_TRUE(m.input.has_value());
  const auto& s = m.input->struct_item;
  EXPECT_EQ(name_of(source_field(s)), c.source) << source;
  EXPECT_EQ(name_of(from_field(s)), c.from) << source;
  EXPECT_EQ(name_of(backtrace_field(s)), c.backtrace) << source;
  EXPECT_EQ(name_of(distinct_backtrace_field(s)), c.distinct_backtrace) << source;
  // The answer is an element of the list asked about, never a copy.
  if (const Field* f = source_field(s)) {
    EXPECT_TRUE(f >= s.fields.data() && f < s.fields.data() + s.fields.size());
  }
}

TEST_P(RoleTest, Variant) {
  const RoleCase& c = GetParam();
  const std::string source = std::string("enum E { V ") + c.body + " }";
  Model m = build(source);
  ASSERT_TRUE(m.input.has_value());
  const Variant& v = m.input->enum_item.variants.at(0);
  EXPECT_EQ(name_of(source_field(v)), c.source) << source;
  EXPECT_EQ(name_of(from_field(v)), c.from) << source;
  EXPECT_EQ(name_of(backtrace_field(v)), c.backtrace) << source;
  EXPECT_EQ(name_of(distinct_backtrace_field(v)), c.distinct_backtrace) << source;
}

INSTANTIATE_TEST_SUITE_P(Fields, RoleTest, testing::ValuesIn(kRoleCases),
                         testing_support::NamedBy<&RoleCase::body>{});

// ---------------------------------------------------------------------------
// Which types are backtrace types: purely by the written path.

struct TypeCase {
  const char* type;
  bool backtrace;
};

const TypeCase kTypeCases[] = {
    {"Backtrace", true},
    {"std::backtrace::Backtrace", true},
    {"::std::backtrace::Backtrace", true},
    {"my::Backtrace", true},
    {"Backtrace<>", true},
    {"Backtrace::<>", true},
    {"<X as Y>::Backtrace", true},
    {"<X>::Backtrace", true},
    {"Option<Backtrace>", false},
    {"&Backtrace", false},
    {"&'static Backtrace", false},
    {"(Backtrace)", false},
    {"(Backtrace,)", false},
    {"[Backtrace; 1]", false},
    {"Backtrace<T>", false},
    {"Backtrace<'a>", false},
    {"Backtrace()", false},
    {"MyBacktrace", false},
    {"backtrace", false},
    {"r#Backtrace", false},
    {"Backtrace::Frame", false},
    {"dyn Backtrace", false},
    {"impl Backtrace", false},
};

class TypeIsBacktraceTest : public testing::TestWithParam<TypeCase> {};

TEST_P(TypeIsBacktraceTest, ByPath) {
  const TypeCase& c = GetParam();
  const std::string source = std::string("struct E<'a, T> { f: ") + c.type + " }";
  Model m = build(source);
  ASSERT_TRUE(m.input.has_value());
  const Field& f = m.input->struct_item.fields.at(0);
  EXPECT_EQ(mishapkit::type_is_backtrace(*f.field_type), c.backtrace) << c.type;
  EXPECT_EQ(is_backtrace(f), c.backtrace) << c.type;
}

INSTANTIATE_TEST_SUITE_P(Types, TypeIsBacktraceTest, testing::ValuesIn(kTypeCases),
                         testing_support::NamedBy<&TypeCase::type>{});

// ---------------------------------------------------------------------------
// Whole-enum questions.

struct EnumCase {
  const char* source;
  bool has_source;
  bool has_backtrace;
  bool has_display;
};

const EnumCase kEnumCases[] = {
    // No variants: displayable (the match has no arms), nothing else.
    {"enum E {}", false, false, true},
    {"enum E { A, B }", false, false, false},
    {"enum E { #[error(\"a\")] A, B }", false, false, true},
    {"#[error(\"e\")] enum E { A, B }", false, false, true},
    // Every variant transparent: displayable through the fields.
    {"enum E { #[error(transparent)] A(X), #[error(transparent)] B(Y) }", true, false, true},
    {"enum E { #[error(transparent)] A(X), B(Y) }", true, false, false},
    {"#[error(transparent)] enum E { A(X), B(Y) }", true, false, true},
    // Source by attribute or by name; backtrace by attribute or by type.
    {"enum E { A { source: X }, B }", true, false, false},
    {"enum E { A(#[from] X), B }", true, false, false},
    {"enum E { A(X), B { r#source: X } }", false, false, false},
    {"enum E { A, B(Backtrace) }", false, true, false},
    {"enum E { A { #[backtrace] t: Option<Backtrace> } }", false, true, false},
    {"enum E { A(Option<Backtrace>) }", false, false, false},
    // A backtrace that is also the from field still counts for the enum.
    {"enum E { A(#[from] #[backtrace] X) }", true, true, false},
};

class EnumRoleTest : public testing::TestWithParam<EnumCase> {};

TEST_P(EnumRoleTest, Answers) {
  const EnumCase& c = GetParam();
  Model m = build(c.source);
  ASSERT_TRUE(m.input.has_value());
  const auto& e = m.input->enum_item;
  EXPECT_EQ(has_source(e), c.has_source) << c.source;
  EXPECT_EQ(has_backtrace(e), c.has_backtrace) << c.source;
  EXPECT_EQ(has_display(e), c.has_display) << c.source;
}

INSTANTIATE_TEST_SUITE_P(Enums, EnumRoleTest, testing::ValuesIn(kEnumCases),
                         testing_support::NamedBy<&EnumCase::source>{});

// ---------------------------------------------------------------------------
// Spans: `source_span` points at the identifier inside the attribute, or at
// the member.

struct SpanCase {
  const char* source;  // one line; the first field is the one asked about
  // The text the span must start at (its first occurrence), or nullptr for
  // the call site.
  const char* at;
  const char* member_at;
};

const SpanCase kSpanCases[] = {
    {"struct E { #[from] #[source] cause: A }", "source]", "cause"},
    {"struct E { #[source] #[from] cause: A }", "source]", "cause"},
    {"struct E { #[from] cause: A }", "from]", "cause"},
    {"struct E { cause: A }", "cause", "cause"},
    // A field named `source` is placed at its name, not at an attribute.
    {"struct E { source: A }", "source", "source"},
    {"struct E(A);", nullptr, nullptr},
    {"struct E(#[source] A);", "source]", nullptr},
    {"#[error(\"{0}\")] struct E(A);", "\"{0}\"", "\"{0}\""},
    {"#[error(transparent)] struct E(A);", "transparent", "transparent"},
    {"#[error(\"e\")] enum E { V(A) }", "\"e\"", "\"e\""},
};

std::string expected_at(std::string_view source, const char* needle) {
  if (needle == nullptr) return "call-site";
  const auto pos = source.find(needle);
  EXPECT_NE(pos, std::string_view::npos) << needle;
  return "1:" + std::to_string(pos + 1);
}

class SourceSpanTest : public testing::TestWithParam<SpanCase> {};

TEST_P(SourceSpanTest, Points) {
  const SpanCase& c = GetParam();
  Model m = build(c.source);
  ASSERT_TRUE(m.input.has_value());
  const Field* f = nullptr;
  if (const auto* s = m.input->as_struct()) {
    f = &s->fields.at(0);
  } else {
    f = &m.input->enum_item.variants.at(0).fields.at(0);
  }
  const auto& spans = m.parsed->spans;
  EXPECT_EQ(testing_support::at(spans, source_span(*f)), expected_at(c.source, c.at)) << c.source;
  EXPECT_EQ(testing_support::at(spans, mishapkit::member_span(f->member)),
            expected_at(c.source, c.member_at))
      << c.source;
}

INSTANTIATE_TEST_SUITE_P(Spans, SourceSpanTest, testing::ValuesIn(kSpanCases),
                         testing_support::NamedBy<&SpanCase::source>{});

// ---------------------------------------------------------------------------
// The free function compares members, not addresses or spans.

TEST(DistinctBacktraceField, ComparesMembersNotSpans) {
  Field backtrace;
  backtrace.member.kind = Member::Kind::Unnamed;
  backtrace.member.index = 1;
  backtrace.member.span = syntax::Span{7};
  Field from = backtrace;
  from.member.span = syntax::Span{9};
  EXPECT_EQ(mishapkit::distinct_backtrace_field(backtrace, &from), nullptr);
  from.member.index = 0;
  EXPECT_EQ(mishapkit::distinct_backtrace_field(backtrace, &from), &backtrace);
  EXPECT_EQ(mishapkit::distinct_backtrace_field(backtrace, nullptr), &backtrace);

  Field named;
  named.member.ident.kind = syntax::TokenKind::Ident;
  named.member.ident.text = "bt";
  Field named_from = named;
  named_from.member.ident.span = syntax::Span{3};
  EXPECT_EQ(mishapkit::distinct_backtrace_field(named, &named_from), nullptr);
  named_from.member.ident.text = "inner";
  EXPECT_EQ(mishapkit::distinct_backtrace_field(named, &named_from), &named);
}

}  // namespace prop_test

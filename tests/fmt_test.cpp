// Message shorthand: placeholders naming fields become named arguments, with
// the traits they use recorded as field bounds.
#include "src/fmt.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "support.h"
#include "syntax/literal.h"
#include "test_support/shorthand_pieces.h"
#include "tools/std_interop.h"

namespace {

using mishapkit::Display;
using mishapkit::Field;
using mishapkit::FieldBound;
using mishapkit::Member;
using mishapkit::Trait;
using testing_support::canon;

base::Vec<Field> named(std::initializer_list<const char*> names) {
  base::Vec<Field> fields;
  for (const char* name : names) {
    Field f;
    f.member.kind = Member::Kind::Named;
    f.member.ident.kind = syntax::TokenKind::Ident;
    f.member.ident.text = name;
    fields.push_back(std::move(f));
  }
  return fields;
}

base::Vec<Field> unnamed(std::uint32_t count) {
  base::Vec<Field> fields(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    fields[i].member.kind = Member::Kind::Unnamed;
    fields[i].member.index = i;
  }
  return fields;
}

// The display record of `#[error(arguments)]`, as attribute parsing leaves it.
struct Message {
  std::unique_ptr<testing_support::Parsed> parsed;
  Display display;

  explicit Message(const std::string& arguments) {
    const std::string source = "#[error(" + arguments + ")] struct S;";
    parsed = testing_support::parse(source);
    if (!parsed) return;
    auto attrs = mishapkit::get(parsed->input.attrs);
    if (!attrs.ok()) {
      ADD_FAILURE() << attrs.error().message << "\n" << source;
      return;
    }
    display = *attrs->display;
  }
};

std::string value_of(const Display& d) {
  auto value = syntax::string_literal_value(d.format.text);
  return value ? *value : "<not a string literal: " + d.format.text + ">";
}

std::string text(const base::Vec<base::String>& names) {
  std::string out;
  for (const auto& n : names) out += n + ";";
  return out;
}

struct Case {
  base::Vec<Field> fields;
  const char* arguments;
  const char* value;  // of the new format literal
  const char* args;   // printed canonically
  bool uses_as_display;
  std::vector<FieldBound> bounds;
  bool needs_write_macro = true;
};

// True when `t` is the local a field is bound to: its name, or `_N`.
bool names_field(const base::Vec<Field>& fields, const syntax::Token& t) {
  for (const Field& f : fields) {
    const bool named = f.member.kind == Member::Kind::Named;
    if (t.text == (named ? f.member.ident.text : mishapkit::binding_name(f.member.index))) {
      return true;
    }
  }
  return false;
}

void check(const Case& c) {
  SCOPED_TRACE(c.arguments);
  Message m(c.arguments);
  ASSERT_TRUE(m.parsed);
  const std::size_t old_args = m.display.args.size();
  const syntax::Span span = m.display.format.span;
  mishapkit::expand_shorthand(m.display, c.fields);
  const Display& d = m.display;
  EXPECT_EQ(value_of(d), c.value);
  EXPECT_EQ(syntax::to_string(d.args), canon(c.args));
  EXPECT_EQ(d.uses_as_display, c.uses_as_display);
  EXPECT_EQ(std::vector<FieldBound>(d.field_bounds.begin(), d.field_bounds.end()), c.bounds);
  EXPECT_EQ(d.needs_write_macro, c.needs_write_macro);
  EXPECT_TRUE(d.format.is_literal());
  EXPECT_EQ(d.format.span, span);
  // Everything the rewrite adds is spanned at the literal, except that a
  // field's local (after `=`) is only located there: it names the binding.
  for (std::size_t i = old_args; i < d.args.size(); ++i) {
    const syntax::Token& t = d.args.tokens[i];
    const bool local = i > 0 && d.args.tokens[i - 1].is_punct('=') && names_field(c.fields, t);
    EXPECT_EQ(t.span, local ? syntax::Span::located_at(span) : span) << "token " << i;
    if (t.is_open()) {
      EXPECT_EQ(t.span_open, span);
    }
  }
}

constexpr Trait kDebug = Trait::Debug;
constexpr Trait kDisplay = Trait::Display;

TEST(ExpandShorthand, WorkedResults) {
  const Case cases[] = {
      {named({"var", "count"}),
       "\"{var} and {0:?}\"",
       "{var} and {0:?}",
       ", var = var.as_display()",
       true,
       {{0, kDisplay}}},
      {unnamed(1),
       "\"{var} and {0:?}\"",
       "{var} and {field__0:?}",
       ", var = var, field__0 = _0",
       false,
       {{0, kDebug}}},
      {unnamed(2),
       "\"{0} and {1:?}\"",
       "{field__0} and {field__1:?}",
       ", field__0 = _0.as_display(), field__1 = _1",
       true,
       {{0, kDisplay}, {1, kDebug}}},
      {unnamed(1),
       "\"{0:?} then {0}\"",
       "{field__0:?} then {field__0}",
       ", field__0 = _0",
       false,
       {{0, kDebug}, {0, kDisplay}}},
      {named({"var"}),
       "\"{var} {extra}\", extra = 5",
       "{var} {extra}",
       ", extra = 5, var = var.as_display()",
       true,
       {{0, kDisplay}}},
      {named({"r#type"}),
       "\"{r#type}\"",
       "{r_type}",
       ", r_type = r#type.as_display()",
       true,
       {{0, kDisplay}}},
      {named({"_x"}), "\"{_x:?}\"", "{field__x:?}", ", field__x = _x", false, {{0, kDebug}}},
      {named({"a"}), "\"{a} {}\", b,", "{a} {}", ", b, a = a.as_display()", true, {{0, kDisplay}}},
      {named({"a"}),
       "\"{limit} for {a}\"",
       "{limit} for {a}",
       ", limit = limit, a = a.as_display()",
       true,
       {{0, kDisplay}}},
      // Renamed placeholders among kept text, escapes and kept names: the
      // text around and between them stays as written.
      {named({"a", "_b", "r#c"}),
       "\"{{a}} {a} {0} mid {_b}{{ {r#c:?}{_b:x} end }}\"",
       "{{a}} {a} {0} mid {field__b}{{ {r_c:?}{field__b:x} end }}",
       ", a = a.as_display(), field__b = _b.as_display(), r_c = r#c",
       true,
       {{0, kDisplay}, {1, kDisplay}, {1, Trait::LowerHex}, {2, kDebug}}},
      {named({"_b"}),
       "\"{_b}\"",
       "{field__b}",
       ", field__b = _b.as_display()",
       true,
       {{0, kDisplay}}},
  };
  for (const auto& c : cases) check(c);
}

TEST(ExpandShorthand, EdgeCases) {
  const Case cases[] = {
      // Escaped braces are text.
      {named({"var"}), "\"{{var}}\"", "{{var}}", "", false, {}},
      {named({"var"}), "\"a }} b\"", "a }} b", "", false, {}},
      // No brace, no arguments: nothing needs the write macro.
      {named({"var"}), "\"plain\"", "plain", "", false, {}, false},
      {named({"var"}), "r\"plain\"", "plain", "", false, {}, false},
      // Positional placeholders stay positional.
      {named({"v"}), "\"{} {:?}\", 1, 2", "{} {:?}", ", 1, 2", false, {}},
      {named({"a"}), "\"{0}\"", "{0}", "", false, {}},
      {unnamed(1), "\"{4294967295}\"", "{4294967295}", "", false, {}},
      {unnamed(1), "\"x {1\"", "x {1", "", false, {}},
      // A name that is no field still becomes an argument, without adapter or bound.
      {named({"a"}), "\"{name}\"", "{name}", ", name = name", false, {}},
      {named({"a"}), "\"{n} {n:?}\"", "{n} {n:?}", ", n = n", false, {}},
      {named({"a"}), "\"{var\"", "{var", ", var = var", false, {}},
      {named({"a"}), "\"{r#type}\"", "{r_type}", ", r_type = r#type", false, {}},
      // Names compare as written: `r#x` is not the field `x`, nor `x` the field `r#x`
      // (keywords aside, below).
      {named({"x"}), "\"{r#x}\"", "{r_x}", ", r_x = r#x", false, {}},
      {named({"r#x"}), "\"{x}\"", "{x}", ", x = x", false, {}},
      // One argument per name; every use adds its bound.
      {named({"v"}),
       "\"{v} {v:?}\"",
       "{v} {v:?}",
       ", v = v.as_display()",
       true,
       {{0, kDebug}, {0, kDisplay}}},
      {unnamed(1),
       "\"{0:x} {0}\"",
       "{field__0:x} {field__0}",
       ", field__0 = _0",
       false,
       {{0, kDisplay}, {0, Trait::LowerHex}}},
      // An explicit argument serves the placeholder; the bound is still recorded.
      {named({"v"}), "\"{v}\", v = 1", "{v}", ", v = 1", false, {{0, kDisplay}}},
      {unnamed(1), "\"{0}\", field__0 = 1", "{field__0}", ", field__0 = 1", false, {{0, kDisplay}}},
      // Formatting options mean no adapter.
      {named({"v"}), "\"{v:>8}\"", "{v:>8}", ", v = v", false, {{0, kDisplay}}},
      // The name ends at the first character that cannot continue it.
      {named({"v"}), "\"{v-1}\"", "{v-1}", ", v = v", false, {{0, kDisplay}}},
      {named({"v"}), "\"{v-1:?}\"", "{v-1:?}", ", v = v", false, {{0, kDebug}}},
      // A non-ASCII name that is no field is an argument like any other.
      {named({"a"}), "\"{ñame}\"", "{ñame}", ", ñame = ñame", false, {}},
      // A comma inside a group is no trailing comma.
      {named({"a"}), "\"{a}\", f(x,)", "{a}", ", f(x,), a = a.as_display()", true, {{0, kDisplay}}},
      // A brace written as an escape is a brace of the format string.
      {unnamed(1),
       "\"\\x7b0}\"",
       "{field__0}",
       ", field__0 = _0.as_display()",
       true,
       {{0, kDisplay}}},
  };
  for (const auto& c : cases) check(c);
}

// `r#` with nothing after it, or before a word no raw identifier can be:
// the placeholder stays as written for the compiler's format checking.
TEST(ExpandShorthand, RawPrefixWithoutIdentifierIsLeftAlone) {
  const Case cases[] = {
      {named({"a"}), "\"{r#}\"", "{r#}", "", false, {}},
      {named({"a"}), "\"{r#self}\"", "{r#self}", "", false, {}},
      {named({"a"}), "\"{r#Self:?}\"", "{r#Self:?}", "", false, {}},
      {named({"a"}), "\"{r#super}\"", "{r#super}", "", false, {}},
      {named({"a"}), "\"{r#crate}\"", "{r#crate}", "", false, {}},
      {named({"a"}), "\"{r#_}\"", "{r#_}", "", false, {}},
      {named({"a"}), "\"{r#1}\"", "{r#1}", "", false, {}},
      {named({"a"}), "\"{r#\"", "{r#", "", false, {}},
      // The rest of the message is still rewritten.
      {named({"a"}), "\"{r#} {a}\"", "{r#} {a}", ", a = a.as_display()", true, {{0, kDisplay}}},
      // `r#_x` is a raw identifier.
      {named({"a"}), "\"{r#_x}\"", "{r__x}", ", r__x = r#_x", false, {}},
  };
  for (const auto& c : cases) check(c);
}

// Placeholder names are identifiers as the compiler reads them: `_` or an
// XID_Start character, then XID_Continue characters, in any script.
TEST(ExpandShorthand, UnicodeNames) {
  const Case cases[] = {
      {named({"größe"}),
       "\"{größe}\"",
       "{größe}",
       ", größe = größe.as_display()",
       true,
       {{0, kDisplay}}},
      {named({"a", "日本"}), "\"{日本:?}\"", "{日本:?}", ", 日本 = 日本", false, {{1, kDebug}}},
      {named({"_ü"}), "\"{_ü:?}\"", "{field__ü:?}", ", field__ü = _ü", false, {{0, kDebug}}},
      {named({"r#größe"}),
       "\"{r#größe}\"",
       "{r_größe}",
       ", r_größe = r#größe.as_display()",
       true,
       {{0, kDisplay}}},
      // An explicit argument serves a name that is no field.
      {named({"a"}), "\"{größe}\", größe = 3", "{größe}", ", größe = 3", false, {}},
      // A combining mark and a middle dot continue a name; a joiner too.
      {named({"e\u0301"}),
       "\"{e\u0301}\"",
       "{e\u0301}",
       ", e\u0301 = e\u0301.as_display()",
       true,
       {{0, kDisplay}}},
      {named({"a·b"}), "\"{a·b}\"", "{a·b}", ", a·b = a·b.as_display()", true, {{0, kDisplay}}},
      {named({"a\u200Db"}),
       "\"{a\u200Db}\"",
       "{a\u200Db}",
       ", a\u200Db = a\u200Db.as_display()",
       true,
       {{0, kDisplay}}},
      // A character no name has ends the name, as `-` does.
      {named({"v"}), "\"{v€}\"", "{v€}", ", v = v", false, {{0, kDisplay}}},
      // What cannot begin a name is left alone: a mark, a digit of another
      // script, a symbol, an emoji.
      {named({"a"}), "\"{\u0301x}\"", "{\u0301x}", "", false, {}},
      {named({"a"}), "\"{٣}\"", "{٣}", "", false, {}},
      {named({"a"}), "\"{€} {a}\"", "{€} {a}", ", a = a.as_display()", true, {{0, kDisplay}}},
      {named({"a"}), "\"{😀}\"", "{😀}", "", false, {}},
      {named({"a"}), "\"{r#\u0301}\"", "{r#\u0301}", "", false, {}},
  };
  for (const auto& c : cases) check(c);
}

// A keyword can name a field only as `r#word`; `{word}` means that field, as
// in `format!`, and gets everything a field reference gets. The argument is
// written raw, since `type = type` does not parse.
TEST(ExpandShorthand, KeywordPlaceholders) {
  const Case cases[] = {
      {named({"r#type"}),
       "\"no entry of kind {type}\"",
       "no entry of kind {type}",
       ", r#type = r#type.as_display()",
       true,
       {{0, kDisplay}}},
      {named({"r#type"}), "\"{type:?}\"", "{type:?}", ", r#type = r#type", false, {{0, kDebug}}},
      {named({"a", "r#fn", "r#match"}),
       "\"{match:x} {fn}\"",
       "{match:x} {fn}",
       ", r#match = r#match, r#fn = r#fn.as_display()",
       true,
       {{1, kDisplay}, {2, Trait::LowerHex}}},
      // One argument, every use a bound.
      {named({"r#type"}),
       "\"{type} {type:?}\"",
       "{type} {type:?}",
       ", r#type = r#type.as_display()",
       true,
       {{0, kDebug}, {0, kDisplay}}},
      // `{r#type}` keeps its own renaming beside it.
      {named({"r#type"}),
       "\"{r#type} {type}\"",
       "{r_type} {type}",
       ", r_type = r#type.as_display(), r#type = r#type.as_display()",
       true,
       {{0, kDisplay}}},
      // An explicit argument of either spelling serves it.
      {named({"r#type"}),
       "\"{type}\", r#type = 1",
       "{type}",
       ", r#type = 1",
       false,
       {{0, kDisplay}}},
      {named({"r#type"}), "\"{type}\", type = 1", "{type}", ", type = 1", false, {{0, kDisplay}}},
      // Keywords of later editions: a raw field is found, and so is a field
      // an older edition declares plainly.
      {named({"r#async"}),
       "\"{async}\"",
       "{async}",
       ", r#async = r#async.as_display()",
       true,
       {{0, kDisplay}}},
      {named({"r#gen"}), "\"{gen:?}\"", "{gen:?}", ", r#gen = r#gen", false, {{0, kDebug}}},
      {named({"async"}),
       "\"{async}\"",
       "{async}",
       ", async = async.as_display()",
       true,
       {{0, kDisplay}}},
      // No such field: no argument, so the compiler reports the placeholder.
      {named({"a"}), "\"{type}\"", "{type}", "", false, {}},
      {named({"a"}),
       "\"{type:?} {a}\"",
       "{type:?} {a}",
       ", a = a.as_display()",
       true,
       {{0, kDisplay}}},
      {unnamed(1),
       "\"{fn} {0}\"",
       "{fn} {field__0}",
       ", field__0 = _0.as_display()",
       true,
       {{0, kDisplay}}},
      {named({"a"}), "\"{async}\", r#async = 1", "{async}", ", r#async = 1", false, {}},
      // A name that is only a keyword in some places is an ordinary name.
      {named({"a"}), "\"{union}\"", "{union}", ", union = union", false, {}},
      {named({"union"}),
       "\"{union}\"",
       "{union}",
       ", union = union.as_display()",
       true,
       {{0, kDisplay}}},
  };
  for (const auto& c : cases) check(c);
}

// An abandoned rewrite keeps the record as attribute parsing made it, except
// that the write macro is now needed.
TEST(ExpandShorthand, AbandonedRewrites) {
  struct Abandoned {
    base::Vec<Field> fields;
    const char* arguments;
  };
  const Abandoned cases[] = {
      {unnamed(1), "\"{99999999999}\""}, {named({"a"}), "\"{a} {99999999999}\", x"},
      {named({"var"}), "\"error {\""},   {unnamed(1), "\"{0} and {\""},
      {named({"var"}), "\"{var\""},      {named({"var"}), "\"{var:?\", 1"},
      {named({"a"}), "r\"{a} \\n {\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    Message m(c.arguments);
    ASSERT_TRUE(m.parsed);
    const Display before = m.display;
    mishapkit::expand_shorthand(m.display, c.fields);
    EXPECT_EQ(m.display.format.text, before.format.text);
    EXPECT_EQ(m.display.format.span, before.format.span);
    EXPECT_EQ(syntax::to_string(m.display.args), syntax::to_string(before.args));
    EXPECT_FALSE(m.display.uses_as_display);
    EXPECT_TRUE(m.display.field_bounds.empty());
    EXPECT_TRUE(m.display.needs_write_macro);
  }
}

TEST(ExpandShorthand, TraitFromLastFormattingOption) {
  const std::pair<const char*, Trait> cases[] = {
      {"{v}", kDisplay},          {"{v:}", kDisplay},
      {"{v:>8}", kDisplay},       {"{v:08.3}", kDisplay},
      {"{v:?}", kDebug},          {"{v:#?}", kDebug},
      {"{v:x?}", kDebug},         {"{v:o}", Trait::Octal},
      {"{v:x}", Trait::LowerHex}, {"{v:#x}", Trait::LowerHex},
      {"{v:X}", Trait::UpperHex}, {"{v:p}", Trait::Pointer},
      {"{v:b}", Trait::Binary},   {"{v:.3e}", Trait::LowerExp},
      {"{v:E}", Trait::UpperExp},
  };
  for (const auto& [message, trait] : cases) {
    SCOPED_TRACE(message);
    Message m(std::string("\"") + message + "\"");
    ASSERT_TRUE(m.parsed);
    mishapkit::expand_shorthand(m.display, named({"other", "v"}));
    EXPECT_EQ(std::vector<FieldBound>(m.display.field_bounds.begin(), m.display.field_bounds.end()),
              (std::vector<FieldBound>{{1, trait}}));
  }
}

// The rewrite works on the literal's value; what it writes back has the same
// value apart from the renamed placeholders, whatever the literal's form.
TEST(ExpandShorthand, LiteralValueSurvives) {
  const std::pair<const char*, std::string> cases[] = {
      {R"("say \"hi\" {0}")", "say \"hi\" {field__0}"},
      {R"("back\\slash {0} \\")", "back\\slash {field__0} \\"},
      {R"("line\nnext\t{0}\r\0")", std::string("line\nnext\t{field__0}\r\0", 22)},
      {R"("\u{1F600} {0} \u{e9}")", "\xF0\x9F\x98\x80 {field__0} \xC3\xA9"},
      {R"("\x41{0}")", "A{field__0}"},
      {"r#\"raw \"q\" \\n {0}\"#", "raw \"q\" \\n {field__0}"},
      {"r##\"a \"# {0}\"##", "a \"# {field__0}"},
      {"\"déjà vu {0} 東京\"", "déjà vu {field__0} 東京"},
      {"\"a \\\n    b {0}\"", "a b {field__0}"},
      {"\"no placeholder \\\" \\u{2603}\"", "no placeholder \" \xE2\x98\x83"},
  };
  for (const auto& [literal, value] : cases) {
    SCOPED_TRACE(literal);
    Message m(literal);
    ASSERT_TRUE(m.parsed);
    mishapkit::expand_shorthand(m.display, unnamed(1));
    ASSERT_TRUE(syntax::is_string_literal(m.display.format.text)) << m.display.format.text;
    EXPECT_EQ(value_of(m.display), value);
  }
}

// Each variant rewrites its own copy of the enum's message.
TEST(ExpandShorthand, CopiesAreIndependent) {
  Message m("\"{0} {a}\"");
  ASSERT_TRUE(m.parsed);
  const Display& original = m.display;
  Display first = original;
  Display second = original;
  mishapkit::expand_shorthand(first, unnamed(1));
  mishapkit::expand_shorthand(second, named({"a"}));

  EXPECT_EQ(original.format.text, "\"{0} {a}\"");
  EXPECT_TRUE(original.args.empty());
  EXPECT_TRUE(original.field_bounds.empty());
  EXPECT_FALSE(original.needs_write_macro);
  EXPECT_FALSE(original.uses_as_display);

  EXPECT_EQ(first.attribute, original.attribute);
  EXPECT_EQ(value_of(first), "{field__0} {a}");
  EXPECT_EQ(syntax::to_string(first.args), canon(", field__0 = _0.as_display(), a = a"));
  EXPECT_EQ(value_of(second), "{0} {a}");
  EXPECT_EQ(syntax::to_string(second.args), canon(", a = a.as_display()"));
  EXPECT_EQ(second.attribute, original.attribute);
}

TEST(ExpandShorthand, ManyPlaceholders) {
  constexpr int kCount = 100000;
  {
    std::string message = "\"";
    for (int i = 0; i < kCount; ++i) message += "{0} ";
    Message m(message + "\"");
    ASSERT_TRUE(m.parsed);
    mishapkit::expand_shorthand(m.display, unnamed(1));
    std::string expected;
    for (int i = 0; i < kCount; ++i) expected += "{field__0} ";
    EXPECT_EQ(value_of(m.display), expected);
    EXPECT_EQ(syntax::to_string(m.display.args), canon(", field__0 = _0.as_display()"));
  }
  {
    // Many placeholders that all close at the one `}` at the end.
    std::string message = "\"";
    for (int i = 0; i < kCount; ++i) message += "{a";
    Message m(message + ":?}\"");
    ASSERT_TRUE(m.parsed);
    mishapkit::expand_shorthand(m.display, named({"a"}));
    EXPECT_EQ(syntax::to_string(m.display.args), canon(", a = a"));
    EXPECT_EQ(m.display.field_bounds, (base::Vec<FieldBound>{{0, kDebug}}));
  }
  {
    // Every placeholder a different name: one argument each.
    std::string message = "\"";
    for (int i = 0; i < kCount; ++i) message += "{n" + std::to_string(i) + "}";
    Message m(message + "\"");
    ASSERT_TRUE(m.parsed);
    mishapkit::expand_shorthand(m.display, named({"a"}));
    EXPECT_EQ(m.display.args.size(), 4u * kCount);
    EXPECT_EQ(value_of(m.display), message.substr(1));
  }
}

// Fields are found by a scan in short lists and through an index in long
// ones; either way a name written twice is the first field's.
TEST(ExpandShorthand, FirstFieldOfANameWinsInShortAndLongLists) {
  for (const std::uint32_t n : {3u, 8u, 9u, 40u}) {
    SCOPED_TRACE(n);
    base::Vec<Field> by_name;
    for (std::uint32_t i = 0; i < n; ++i) {
      by_name.push_back(std::move(named({("f" + std::to_string(i)).c_str()})[0]));
    }
    by_name.push_back(std::move(named({"f1"})[0]));
    Message m("\"{f1:?} {f" + std::to_string(n - 1) + "} {none}\"");
    ASSERT_TRUE(m.parsed);
    mishapkit::expand_shorthand(m.display, by_name);
    EXPECT_EQ(m.display.field_bounds, (base::Vec<FieldBound>{{1, kDebug}, {n - 1, kDisplay}}));

    Message u("\"{1:?} {" + std::to_string(n - 1) + "} {" + std::to_string(n) + "}\"");
    ASSERT_TRUE(u.parsed);
    mishapkit::expand_shorthand(u.display, unnamed(n));
    EXPECT_EQ(u.display.field_bounds, (base::Vec<FieldBound>{{1, kDebug}, {n - 1, kDisplay}}));
  }
}

// Argument names are found by a scan while a message gives a few and
// through an index past that; either way a name given (explicitly or by an
// earlier placeholder) gets no second argument, and a keyword placeholder is
// served by an explicit argument of either spelling.
TEST(ExpandShorthand, ArgumentNamesAroundTheSwitchToAnIndex) {
  for (const int n : {1, 7, 8, 9, 30}) {
    SCOPED_TRACE(n);
    std::string message = "\"";
    std::string explicit_args;
    std::string added;
    for (int i = 0; i < n; ++i)
      explicit_args += ", e" + std::to_string(i) + " = " + std::to_string(i);
    explicit_args += ", type = 0";
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < n; ++i)
        message += "{e" + std::to_string(i) + "}{a" + std::to_string(i) + "}";
      message += "{type}";
    }
    for (int i = 0; i < n; ++i) added += ", a" + std::to_string(i) + " = a" + std::to_string(i);
    Message m(message + "\"" + explicit_args);
    ASSERT_TRUE(m.parsed);
    mishapkit::expand_shorthand(m.display, named({"r#type"}));
    EXPECT_EQ(syntax::to_string(m.display.args), canon(explicit_args + added));
    EXPECT_EQ(m.display.field_bounds, (base::Vec<FieldBound>{{0, kDisplay}}));
  }
}

TEST(ExplicitNamedArgs, NamesGivenAsNameEqualsValue) {
  const std::pair<const char*, const char*> cases[] = {
      {", width = 4, extra = f(x)", "extra;width;"},
      {", value", ""},
      {", type = 1, r#x = 2", "r#x;type;"},
      {", a == b", "a;"},
      {", x = , y = 2", "x;y;"},
      {", x = [, y = 1], z = (, w = 2)", "x;z;"},
      {", f(, x = 1)", ""},
      {"x = 1", ""},
      {"extra, x = 1", "x;"},
      {", x =", "x;"},
      {", x", ""},
      {",", ""},
      {"", ""},
  };
  for (const auto& [source, names] : cases) {
    SCOPED_TRACE(source);
    EXPECT_EQ(text(mishapkit::explicit_named_args(testing_support::tokens(source))), names);
  }
}

TEST(TakeIntAndIdent, LeadingRunIsRemoved) {
  struct Case {
    const char* text;
    const char* taken;
    const char* rest;
  };
  const Case ints[] = {
      {"123abc", "123", "abc"}, {"007}", "007", "}"}, {"42", "42", ""},
      {"abc", "", "abc"},       {"", "", ""},         {"\xD9\xA1", "", "\xD9\xA1"},
  };
  for (const auto& c : ints) {
    SCOPED_TRACE(c.text);
    base::Str text = c.text;
    EXPECT_EQ(mishapkit::take_int(text), c.taken);
    EXPECT_EQ(text, c.rest);
  }
  const Case idents[] = {
      {"abc}", "abc", "}"},
      {"r#type:?}", "r#type", ":?}"},
      {"a_b9-1}", "a_b9", "-1}"},
      {"r#}", "r#", "}"},
      {"r#", "r#", ""},
      {"x", "x", ""},
      {"abcñ}", "abcñ", "}"},
      {"r", "r", ""},
      {"r#r#x", "r#r", "#x"},
      {"_0}", "_0", "}"},
      {"type", "type", ""},
      // Names are XID: marks and joiners continue one, symbols end it, and so
      // does a byte that is no well-formed UTF-8.
      {"gro\u0308\u00DFe:?}", "gro\u0308\u00DFe", ":?}"},
      {"a\xE2\x80\x8D"
       "b}",
       "a\xE2\x80\x8D"
       "b",
       "}"},
      {"v\xE2\x82\xAC}", "v", "\xE2\x82\xAC}"},
      {"x\xF0\x9F\x98\x80", "x", "\xF0\x9F\x98\x80"},
      {"a\xC3", "a", "\xC3"},
      {"a\xC3(", "a", "\xC3("},
      {"a\xED\xA0\x80", "a", "\xED\xA0\x80"},
      {"r#\xC3\xBC}", "r#\xC3\xBC", "}"},
  };
  for (const auto& c : idents) {
    SCOPED_TRACE(c.text);
    base::Str text = c.text;
    EXPECT_EQ(mishapkit::take_ident(text), c.taken);
    EXPECT_EQ(text, c.rest);
  }
}

// Attribute parsing locates `.name` and `.N` at the user's tokens with the
// bindings' hygiene; those that name no field of this struct or variant get
// their own spans back, so a complaint about them shows as on plain code.
TEST(ExpandShorthand, ExplicitReferencesToNoFieldKeepTheirOwnSpans) {
  using Kind = syntax::Span::Kind;
  struct Reference {
    const char* name;
    Kind kind;
  };
  const struct {
    base::Vec<Field> fields;
    std::vector<Reference> references;
  } cases[] = {
      {named({"code", "_1"}),
       {{"code", Kind::LocatedAt},
        {"missing", Kind::Input},
        {"_0", Kind::Input},
        {"_1", Kind::LocatedAt}}},
      {unnamed(1),
       {{"code", Kind::Input},
        {"missing", Kind::Input},
        {"_0", Kind::LocatedAt},
        {"_1", Kind::Input}}},
  };
  for (const auto& c : cases) {
    Message m("\"{} {} {} {}\", .code, f(.missing), .0, .1");
    ASSERT_TRUE(m.parsed);
    mishapkit::expand_shorthand(m.display, c.fields);
    for (const auto& r : c.references) {
      SCOPED_TRACE(r.name);
      const syntax::Token* found = nullptr;
      for (const auto& t : m.display.args.tokens) {
        if (t.is_ident(r.name)) found = &t;
      }
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->span.kind, r.kind);
    }
  }
}

}  // namespace

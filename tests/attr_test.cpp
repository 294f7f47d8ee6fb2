// Helper attributes: what `get` records, where its diagnostics point, how
// explicit format arguments are rewritten, and how messages and traits render.
#include "src/attr.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "support.h"
#include "syntax/literal.h"
#include "tools/std_interop.h"

namespace {

using mishapkit::Attrs;
using mishapkit::Display;
using mishapkit::FieldBound;
using mishapkit::Trait;
using syntax::Span;
using syntax::TokenStream;
using testing_support::at;
using testing_support::canon;
using testing_support::covered;
using testing_support::range;

// Parses `source` (attributes followed by an item) and collects the item's
// helper attributes.
struct Item {
  // Must stay declared before `parsed`: members are initialised in declaration order, and `parsed`
  // is built from `source` after `text` has been moved into it.
  std::string source;
  // Owns the syntax that the pointers in `attrs` refer to, so the two have to live together. Null
  // when the source did not parse.
  std::unique_ptr<testing_support::Parsed> parsed;
  // Begins as an error, so that after a failed parse `attrs.ok()` is false and a test stops at its
  // own assertion.
  syntax::Result<Attrs> attrs = syntax::Diagnostic{};

  explicit Item(std::string text)
      : source(std::move(text)), parsed(testing_support::parse(source)) {
    if (parsed) attrs = mishapkit::get(parsed->input.attrs);
  }
  [[nodiscard]] const syntax::SpanTable& spans() const { return parsed->spans; }
  // Returns a reference, not a copy, because the tests compare its address with the pointers that
  // `get` records.
  [[nodiscard]] const syntax::Attribute& attribute(std::size_t i) const {
    return parsed->input.attrs.at(i);
  }
  // "line:col" of the first token whose text is `text`.
  [[nodiscard]] std::string where(std::string_view text) const {
    for (const auto& t : parsed->input.stream.tokens) {
      if (!t.is_open() && !t.is_close() && t.text == text) return at(spans(), t.span);
    }
    return "not found";
  }
};

// Arguments of `#[error(...)]` written inside a struct definition, rewritten.
std::string rewritten_args(const std::string& arguments) {
  Item item("#[error(" + arguments + ")] struct S;");
  // Failures come back as text that no expected value matches, so the comparison in the caller
  // prints the reason.
  if (!item.parsed) return "<parse failed>";
  if (!item.attrs.ok()) return "error: " + item.attrs.error().message;
  return syntax::to_string(item.attrs->display->args);
}

// --- diagnostics -----------------------------------------------------------

struct DiagnosticCase {
  const char* source;
  const char* message;
  const char* covered;
  // Start and end as `line:column`, the end being one past the last character: the nine characters
  // of `#[source]` from column 11 give `1:11-1:20`.
  const char* range;
};

TEST(AttrDiagnostics, TextAndPlacement) {
  // An empty list has no token to point at, so the diagnostic sits at the closing delimiter: in
  // `#[error()]` that is `)` in column 9. A field index has to fit in 32 bits, so 4294967296 is
  // one too large, and the range 16 to 26 covers its ten digits without the dot.
  const DiagnosticCase cases[] = {
      // Repeated markers: over the later attribute, `#` to `]`.
      {"#[source] #[source] struct S;", "duplicate #[source] attribute", "#[source]", "1:11-1:20"},
      {"#[backtrace]\n#[backtrace] struct S;", "duplicate #[backtrace] attribute", "#[backtrace]",
       "2:1-2:13"},
      {"#[from] #[from] struct S;", "duplicate #[from] attribute", "#[from]", "1:9-1:16"},
      // Markers with arguments: at the opening delimiter, or at `=`.
      {"#[source(x)] struct S;", "unexpected token in attribute", "(", "1:9-1:10"},
      {"#[backtrace[x]] struct S;", "unexpected token in attribute", "[", "1:12-1:13"},
      {"#[source = x] struct S;", "unexpected token in attribute", "=", "1:10-1:11"},
      {"#[backtrace = 1] struct S;", "unexpected token in attribute", "=", "1:13-1:14"},
      // The form of a marker is checked before the duplicate.
      {"#[source] #[source(x)] struct S;", "unexpected token in attribute", "(", "1:19-1:20"},
      // `error` that is not a list.
      {"#[error] struct S;", "expected attribute arguments in parentheses: #[error(...)]", "error",
       "1:3-1:8"},
      {"#[error = \"x\"] struct S;", "expected parentheses: #[error(...)]", "=", "1:9-1:10"},
      // Keyword form.
      {"#[error(transparent)] #[error(transparent)] struct S;",
       "duplicate #[error(transparent)] attribute", "#[error(transparent)]", "1:23-1:44"},
      {"#[error(transparent, \"x\")] struct S;", "unexpected token", ",", "1:20-1:21"},
      {"#[error(transparent x)] struct S;", "unexpected token", "x", "1:21-1:22"},
      {"#[error(transparent ())] struct S;", "unexpected token", "(", "1:21-1:22"},
      // The duplicate keyword is reported before its leftover tokens.
      {"#[error(transparent)] #[error(transparent,)] struct S;",
       "duplicate #[error(transparent)] attribute", "#[error(transparent,)]", "1:23-1:45"},
      // Message form.
      {"#[error(1)] struct S;", "expected string literal", "1", "1:9-1:10"},
      {"#[error(b\"x\")] struct S;", "expected string literal", "b\"x\"", "1:9-1:13"},
      {"#[error(Transparent)] struct S;", "expected string literal", "Transparent", "1:9-1:20"},
      {"#[error((\"x\"))] struct S;", "expected string literal", "(", "1:9-1:10"},
      {"#[error()] struct S;", "unexpected end of input, expected string literal", ")", "1:9-1:10"},
      {"#[error{}] struct S;", "unexpected end of input, expected string literal", "}", "1:9-1:10"},
      {"#[error(\"a\")] #[error(\"b\")] struct S;", "only one #[error(...)] attribute is allowed",
       "#[error(\"b\")]", "1:15-1:28"},
      // A second message's arguments are rewritten (and fail) before the duplicate.
      {"#[error(\"a\")] #[error(\"{}\", .0u8)] struct S;", "expected unsuffixed integer", "0u8",
       "1:30-1:33"},
      {"#[error(\"{}\", f(.1i32))] struct S;", "expected unsuffixed integer", "1i32", "1:18-1:22"},
      {"#[error(\"{}\", .4294967296)] struct S;", "number too large to fit in target type",
       "4294967296", "1:16-1:26"},
      // The first malformed attribute ends the walk.
      {"#[source(x)] #[error()] struct S;", "unexpected token in attribute", "(", "1:9-1:10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    Item item(c.source);
    ASSERT_TRUE(item.parsed);
    ASSERT_FALSE(item.attrs.ok());
    EXPECT_EQ(item.attrs.error().message, c.message);
    EXPECT_EQ(covered(item.source, item.spans(), item.attrs.error()), c.covered);
    // The text alone cannot tell two equal attributes apart; the range shows that the later one is
    // meant.
    EXPECT_EQ(range(item.spans(), item.attrs.error()), c.range);
  }
}

TEST(AttrDiagnostics, OnFieldsAndVariantsToo) {
  Item item("enum E { A(#[source] #[source] io::Error) }");
  ASSERT_TRUE(item.parsed);
  // `get` works on a bare list of attributes and is not told what they belong to, so the same
  // rules hold for a field. The enum itself has no attributes, which is why a second call is
  // needed.
  const auto& field = item.parsed->input.variants.at(0).fields.fields.at(0);
  auto attrs = mishapkit::get(field.attrs);
  ASSERT_FALSE(attrs.ok());
  EXPECT_EQ(attrs.error().message, "duplicate #[source] attribute");
  EXPECT_EQ(range(item.spans(), attrs.error()), "1:22-1:31");
}

// --- what get records -------------------------------------------------------

TEST(AttrGet, RecordsMarkersAsWritten) {
  Item item("#[doc = \"x\"] #[source] #[backtrace] #[from] struct S;");
  ASSERT_TRUE(item.attrs.ok());
  EXPECT_EQ(item.attrs->source, &item.attribute(1));
  EXPECT_EQ(item.attrs->backtrace, &item.attribute(2));
  EXPECT_EQ(item.attrs->from, &item.attribute(3));
  EXPECT_FALSE(item.attrs->display);
  EXPECT_FALSE(item.attrs->transparent);
}

TEST(AttrGet, SkipsAttributesThatAreNotOurs) {
  // A name counts only as a path of one plain segment, so `my::error`, `error::x` and `::error`
  // are passed over. Unlike `source` and `backtrace`, `from` with arguments is skipped and not
  // refused. A doc comment is a `doc` attribute in Rust, whatever its text says.
  const char* cases[] = {
      "#[from(x)] struct S;",
      "#[from = \"x\"] struct S;",
      "#[deprecated] struct S;",
      "#[doc = \"error\"] struct S;",
      "/// error\nstruct S;",
      "#[my::error] struct S;",
      "#[error::x] struct S;",
      "#[::error] struct S;",
      "#[my::error = 1] #[a::source(x)] #[errors] struct S;",
      // Not read at all, so malformed contents do not matter.
      "#[serde(error(\"\"))] #[cfg_attr(x, error)] struct S;",
  };
  for (const char* source : cases) {
    SCOPED_TRACE(source);
    Item item(source);
    ASSERT_TRUE(item.parsed);
    ASSERT_TRUE(item.attrs.ok()) << item.attrs.error().message;
    EXPECT_FALSE(item.attrs->display);
    EXPECT_FALSE(item.attrs->transparent);
    EXPECT_EQ(item.attrs->source, nullptr);
    EXPECT_EQ(item.attrs->backtrace, nullptr);
    EXPECT_EQ(item.attrs->from, nullptr);
  }
}

TEST(AttrGet, FromWithArgumentsDoesNotCountAsDuplicate) {
  for (const char* source : {"#[from] #[from(other)] struct S;", "#[from(other)] #[from] struct S;",
                             "#[from = 1] #[from] #[from(x)] struct S;"}) {
    SCOPED_TRACE(source);
    Item item(source);
    ASSERT_TRUE(item.attrs.ok()) << item.attrs.error().message;
    ASSERT_NE(item.attrs->from, nullptr);
    // A `Path` has neither arguments nor a value, so the recorded attribute is the bare `#[from]`,
    // whichever place it has in the list.
    EXPECT_EQ(item.attrs->from->meta, syntax::Attribute::Meta::Path);
  }
}

TEST(AttrGet, MessageForm) {
  struct Case {
    const char* source;
    const char* format;  // the literal as written
    const char* args;
    bool needs_write_macro;
  };
  // A lone comma after the literal is dropped, so `"text",` counts as having no arguments. Other
  // tokens after the literal are kept, leading comma included, and set `needs_write_macro`:
  // `"text",,` leaves `, ,`, and `x = 1,` keeps its last comma too.
  const Case cases[] = {
      {"#[error(\"text\")] struct S;", "\"text\"", "", false},
      {"#[error(\"text\",)] struct S;", "\"text\"", "", false},
      {"#[error[\"text\"]] struct S;", "\"text\"", "", false},
      {"#[error{\"text\"}] struct S;", "\"text\"", "", false},
      {"#[error(r#\"a \"b\"\"#)] struct S;", "r#\"a \"b\"\"#", "", false},
      {"#[error(\"{}\", .0)] struct S;", "\"{}\"", ", _0", true},
      {"#[error(\"text\" extra)] struct S;", "\"text\"", "extra", true},
      {"#[error(\"text\",,)] struct S;", "\"text\"", ", ,", true},
      {"#[error(\"{x}\", x = 1,)] struct S;", "\"{x}\"", ", x = 1 ,", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    Item item(c.source);
    ASSERT_TRUE(item.attrs.ok()) << item.attrs.error().message;
    ASSERT_TRUE(item.attrs->display);
    const Display& d = *item.attrs->display;
    EXPECT_EQ(d.attribute, &item.attribute(0));
    EXPECT_EQ(d.format.text, c.format);
    EXPECT_EQ(at(item.spans(), d.format.span), "1:9");
    EXPECT_EQ(syntax::to_string(d.args), canon(c.args));
    EXPECT_EQ(d.needs_write_macro, c.needs_write_macro);
    // `get` draws nothing from the placeholders: even `{x}` yields no bound and no flag before the
    // message is rewritten against the item's fields.
    EXPECT_FALSE(d.uses_as_display);
    EXPECT_TRUE(d.field_bounds.empty());
    EXPECT_FALSE(item.attrs->transparent);
  }
}

TEST(AttrGet, KeywordForm) {
  Item item("#[error(transparent)] struct S;");
  ASSERT_TRUE(item.attrs.ok());
  ASSERT_TRUE(item.attrs->transparent);
  EXPECT_EQ(item.attrs->transparent->attribute, &item.attribute(0));
  EXPECT_EQ(at(item.spans(), item.attrs->transparent->span), "1:9");
  EXPECT_FALSE(item.attrs->display);
}

TEST(AttrGet, DisplayAndTransparentMayBothBeRecorded) {
  // The duplicate rules look at each form separately, so a message and a keyword together pass
  // here in either order; the conflict is left to validation.
  for (const char* source : {"#[error(transparent)] #[error(\"x\")] struct S;",
                             "#[error(\"x\")] #[error(transparent)] struct S;"}) {
    SCOPED_TRACE(source);
    Item item(source);
    ASSERT_TRUE(item.attrs.ok()) << item.attrs.error().message;
    EXPECT_TRUE(item.attrs->display);
    EXPECT_TRUE(item.attrs->transparent);
  }
}

TEST(AttrSpan, LiteralThenKeywordThenNothing) {
  Item both("#[error(transparent)]\n#[error(\"x\")] struct S;");
  ASSERT_TRUE(both.attrs.ok());
  ASSERT_TRUE(mishapkit::span(*both.attrs));
  EXPECT_EQ(at(both.spans(), *mishapkit::span(*both.attrs)), "2:9");

  Item keyword("#[source] #[error(transparent)] struct S;");
  ASSERT_TRUE(keyword.attrs.ok());
  ASSERT_TRUE(mishapkit::span(*keyword.attrs));
  EXPECT_EQ(at(keyword.spans(), *mishapkit::span(*keyword.attrs)), "1:19");

  Item none("#[source] #[from] struct S;");
  ASSERT_TRUE(none.attrs.ok());
  EXPECT_FALSE(mishapkit::span(*none.attrs));
}

// --- explicit arguments -----------------------------------------------------

TEST(AttrArgs, FieldAccessesAtTheStartOfAnExpression) {
  struct Case {
    const char* arguments;
    const char* expected;
  };
  // At the start of an expression `.0` becomes the binding `_0` and `.name` becomes `name`. `.0.1`
  // is a dot and the float literal `0.1`, which is taken apart into `_0`, `.` and `1`; in `x.0.1`
  // the dot follows `x`, so the literal stays whole. `1e3` is no pair of indices, and the second
  // half of `0.4294967296` exceeds 32 bits, so both are left alone. In `..a` the second dot
  // follows a dot, which starts no expression.
  const Case cases[] = {
      {"\"{}\", .0", ", _0"},
      {"\"{} {}\", .0.1, .name", ", _0 . 1 , name"},
      {"\"{}\", .source.len()", ", source . len ()"},
      {"\"{}\", f(.0)", ", f (_0)"},
      {"\"{}\", -.0", ", - _0"},
      {"\"{x}\", x = .code", ", x = code"},
      {"\"{}\", if .ok { 1 } else { 2 }", ", if ok { 1 } else { 2 }"},
      {"\"{}\", [.a, .1]", ", [a , _1]"},
      {"\"{}\", { .a }", ", { a }"},
      {"\"{}\", .r#type", ", r#type"},
      {"\"{}\", .a == .b", ", a == b"},
      {"\"{}\", .a -> .b", ", a -> b"},
      {"\"{}\", .a && .b || !.c", ", a && b || ! c"},
      {"\"{}\", match .k { _ => .v }", ", match k { _ => v }"},
      // Not at the start of an expression.
      {"\"{}\", a.0", ", a . 0"},
      {"\"{}\", (a).0", ", (a) . 0"},
      {"\"{}\", a.b", ", a . b"},
      {"\"{}\", x.0.1", ", x . 0.1"},
      {"\"text\" .0", ". 0"},
      {"\"{}\", f().a", ", f () . a"},
      // Not a field after the dot.
      {"\"{}\", .self", ", . self"},
      {"\"{}\", ._", ", . _"},
      {"\"{}\", .1e3", ", . 1e3"},
      {"\"{}\", .0.4294967296", ", . 0.4294967296"},
      {"\"{}\", .\"s\"", ", . \"s\""},
      {"\"{}\", ..a", ", . . a"},
      // Large but fitting indices.
      {"\"{}\", .4294967295", ", _4294967295"},
      {"\"{}\", .1.4294967295", ", _1 . 4294967295"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    // The string literal is not part of the arguments, yet an expression does not start right
    // after it: `"text" .0` keeps its dot, while the comma in `"{}", .0` lets the access be
    // rewritten.
    EXPECT_EQ(rewritten_args(c.arguments), canon(c.expected));
  }
}

// Every token after which an expression starts, and some after which none does.
TEST(AttrArgs, ExpressionStartTokens) {
  const char* starts[] = {"break", "continue", "if", "in", "match", "mut", "return", "while",
                          "+",     "&",        "!",  "^",  ",",     "/",   "=",      ">",
                          "<",     "|",        "%",  ";",  "*",     "-"};
  for (const char* start : starts) {
    SCOPED_TRACE(start);
    // The second argument says whether the tokens begin where an expression may start. It is false
    // here, so a rewritten `.a` can only be due to the token in front of it.
    auto out =
        mishapkit::parse_token_expr(testing_support::tokens(std::string(start) + " .a"), false);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(syntax::to_string(*out), canon(std::string(start) + " a"));
  }
  // `r#if` is a plain identifier and does not act as the keyword. After a literal or a closed
  // group the dot is an access on that value, so it has to stay.
  const char* others[] = {"else", "x",  "1",  "\"s\"", ":",    "?",   "@",  "#",
                          ".",    "()", "{}", "[]",    "r#if", "let", "for"};
  for (const char* other : others) {
    SCOPED_TRACE(other);
    auto out =
        mishapkit::parse_token_expr(testing_support::tokens(std::string(other) + " .a"), false);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(syntax::to_string(*out), canon(std::string(other) + " . a"));
  }
}

TEST(AttrArgs, WordsThatAreNotFieldNames) {
  const char* words[] = {
      "abstract", "as",     "async",    "await", "become", "box",    "break",  "const",  "continue",
      "crate",    "do",     "dyn",      "else",  "enum",   "extern", "false",  "final",  "fn",
      "for",      "if",     "impl",     "in",    "let",    "loop",   "macro",  "match",  "mod",
      "move",     "mut",    "override", "priv",  "pub",    "ref",    "return", "Self",   "self",
      "static",   "struct", "super",    "trait", "true",   "try",    "type",   "typeof", "unsafe",
      "unsized",  "use",    "virtual",  "where", "while",  "yield",  "_"};
  // A word dropped by accident would only make the loop shorter and still pass, so the count is
  // fixed here.
  static_assert(std::size(words) == 52);
  for (const char* word : words) {
    SCOPED_TRACE(word);
    // Passing `true` puts the dot at the start of an expression, so only the word itself can keep
    // it from being rewritten.
    auto out = mishapkit::parse_token_expr(testing_support::tokens(std::string(".") + word), true);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(syntax::to_string(*out), canon(std::string(". ") + word));
  }
  // Near misses are field names.
  for (const char* word :
       {"selfish", "Type", "r#type", "r#self_", "union", "default", "_x", "gen"}) {
    // Names are compared whole and with case, so `selfish` and `Type` pass. The `r#` prefix turns
    // `type` into an ordinary name, and `union` and `default` are Rust keywords only in certain
    // positions.
    SCOPED_TRACE(word);
    auto out = mishapkit::parse_token_expr(testing_support::tokens(std::string(".") + word), true);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(syntax::to_string(*out), canon(word));
  }
}

TEST(AttrArgs, SpansOfRewrittenAccesses) {
  Item item("#[error(\"{} {}\", .0.1, .name, f(.2))] struct S;");
  ASSERT_TRUE(item.attrs.ok()) << item.attrs.error().message;
  const auto& args = item.attrs->display->args.tokens;
  // Fixes the layout that the indices below rely on: `_0` is token 1, the split-off `.` and `1`
  // are 2 and 3, `name` is 5, `(` is 8 and `_2` is 9.
  ASSERT_EQ(syntax::to_string(item.attrs->display->args), canon(", _0 . 1 , name , f (_2)"));
  // `_0 . 1` all carry the span of the literal `0.1`.
  EXPECT_EQ(at(item.spans(), args[1].span), "1:19");
  EXPECT_EQ(at(item.spans(), args[2].span), "1:19");
  EXPECT_EQ(at(item.spans(), args[3].span), "1:19");
  EXPECT_EQ(args[2].spacing, syntax::Spacing::Alone);
  EXPECT_TRUE(args[3].is_literal());
  EXPECT_EQ(args[3].text, "1");
  // Kept tokens keep their own spans.
  EXPECT_EQ(at(item.spans(), args[0].span), "1:16");
  EXPECT_EQ(at(item.spans(), args[5].span), "1:25");
  // `_2` takes the integer's span; the rebuilt group the span of the group as written.
  EXPECT_EQ(at(item.spans(), args[9].span), "1:34");
  // The opening token's span reaches over the whole group, so using it for both ends gives `(.2)`,
  // from column 32 up to 36.
  EXPECT_EQ(range(item.spans(), syntax::Diagnostic{"", args[8].span, args[8].span}), "1:32-1:36");
  // The names of the bindings are only located there: they resolve where the
  // bindings are. The rest keeps the user's spans as they are.
  using Kind = syntax::Span::Kind;
  for (const std::size_t i : {1, 5, 9}) EXPECT_EQ(args[i].span.kind, Kind::LocatedAt) << i;
  // The dot and the `1` at indices 2 and 3 come from the split literal, yet they name no binding
  // and so stay plain input.
  for (const std::size_t i : {0, 2, 3, 4, 6, 7}) EXPECT_EQ(args[i].span.kind, Kind::Input) << i;
}

// --- rendering --------------------------------------------------------------

TEST(AttrRender, PlainWriteOrWriteMacro) {
  struct Case {
    const char* source;
    const char* expected;
  };
  // The flag `needs_write_macro` picks the form. Without arguments the literal goes to `write_str`
  // as it is; with them it becomes the format string of `write!`.
  const Case cases[] = {
      {"#[error(\"text\")] struct S;", "__formatter.write_str(\"text\")"},
      {"#[error(\"code {}\", code)] struct S;", "::core::write!(__formatter, \"code {}\", code)"},
      {"#[error(\"{}\", .0.1)] struct S;", "::core::write!(__formatter, \"{}\", _0 . 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    Item item(c.source);
    ASSERT_TRUE(item.attrs.ok());
    TokenStream out;
    mishapkit::render(*item.attrs->display, out);
    EXPECT_EQ(syntax::to_string(out), canon(c.expected));
  }
}

TEST(AttrRender, WriteMacroWhenFlagged) {
  Item item("#[error(\"{{x}}\")] struct S;");
  ASSERT_TRUE(item.attrs.ok());
  Display d = *item.attrs->display;
  // Set by hand, because `get` leaves the flag off when there are no arguments. `write_str` would
  // print the braces doubled, while `write!` turns `{{x}}` into `{x}`.
  d.needs_write_macro = true;
  TokenStream out;
  mishapkit::render(d, out);
  EXPECT_EQ(syntax::to_string(out), canon("::core::write!(__formatter, \"{{x}}\")"));
}

TEST(AttrRender, OwnTokensAtCallSiteInsertedOnesKeepTheirSpans) {
  Item item("#[error(\"a {}\", x)] struct S;");
  ASSERT_TRUE(item.attrs.ok());
  auto spans_of = [&](bool write_macro) {
    Display d = *item.attrs->display;
    d.needs_write_macro = write_macro;
    TokenStream out;
    mishapkit::render(d, out);
    std::vector<std::string> where;
    for (const auto& t : out.tokens) {
      where.push_back(at(item.spans(), t.span));
      if (t.is_open()) {
        // An opening token has a second span besides `span`, which the list of positions does not
        // show.
        EXPECT_TRUE(t.span_open.is_call_site());
      }
    }
    return where;
  };
  // In the lists below 1:9, 1:15 and 1:17 are the literal, the comma and `x` from the attribute.
  // The plain form leaves `x` out although the record has it, since the flag alone decides.
  const std::string cs = "call-site";
  // __formatter . write_str ( "a {}" ), the formatter at the mixed site.
  EXPECT_EQ(spans_of(false), (std::vector<std::string>{cs, cs, cs, cs, "1:9", cs}));
  // `at` prints the formatter's span as `call-site` too, so the identifier is asked directly. At
  // the mixed site a local variable resolves where the macro is defined, which keeps `__formatter`
  // apart from a user's variable of that name.
  EXPECT_EQ(mishapkit::formatter_ident().span, syntax::Span::mixed_site());
  EXPECT_EQ(mishapkit::formatter_ident().text, "__formatter");
  // : : core : : write ! ( __formatter , "a {}" , x )
  EXPECT_EQ(spans_of(true), (std::vector<std::string>{cs, cs, cs, cs, cs, cs, cs, cs, cs, cs, "1:9",
                                                      "1:15", "1:17", cs}));
}

TEST(AttrRender, TraitsInOrderAndTheirPaths) {
  const std::array<std::pair<Trait, const char*>, 9> traits = {{
      {Trait::Debug, "Debug"},
      {Trait::Display, "Display"},
      {Trait::Octal, "Octal"},
      {Trait::LowerHex, "LowerHex"},
      {Trait::UpperHex, "UpperHex"},
      {Trait::Pointer, "Pointer"},
      {Trait::Binary, "Binary"},
      {Trait::LowerExp, "LowerExp"},
      {Trait::UpperExp, "UpperExp"},
  }};
  for (std::size_t i = 0; i < traits.size(); ++i) {
    const auto [value, name] = traits[i];
    SCOPED_TRACE(name);
    EXPECT_EQ(static_cast<std::size_t>(value), i);
    if (i > 0) {
      // Bounds on the same field are sorted by trait, so the order of the enumerators decides the
      // order in which they are walked.
      EXPECT_LT(traits[i - 1].first, value);
    }
    const syntax::Tokens out = mishapkit::rendered(value);
    EXPECT_EQ(syntax::to_string(out), canon(std::string("::core::fmt::") + name));
    for (const auto& t : out) EXPECT_TRUE(t.span.is_call_site());
  }
}

TEST(AttrRender, FieldBoundsWalkByIndexThenTrait) {
  // `{1, Display}` is given twice and kept once, so three of the four entries remain. The index is
  // compared before the trait: both bounds of field 0 come ahead of field 1, and `Debug`, value 0,
  // ahead of `LowerHex`, value 3.
  std::set<FieldBound> bounds = {
      {1, Trait::Display}, {0, Trait::LowerHex}, {0, Trait::Debug}, {1, Trait::Display}};
  const std::vector<FieldBound> walked(bounds.begin(), bounds.end());
  const std::vector<FieldBound> expected = {
      {0, Trait::Debug}, {0, Trait::LowerHex}, {1, Trait::Display}};
  EXPECT_EQ(walked, expected);
}

}  // namespace

// --- macro fragments ---------------------------------------------------------

// `#[error($msg)]` inside a macro_rules macro hands the derive the literal
// (or keyword) wrapped in an invisible group; it must read as if written
// directly.
Attrs attrs_with_wrapped_first_argument(const std::string& arguments) {
  // The first argument has to be a single token, not a group, since the loop below finds it by its
  // position alone.
  const TokenStream source = testing_support::tokens("#[error(" + arguments + ")] struct S;");
  // Copy the tokens, putting an invisible group around the first argument
  // (token 4: after `#`, `[`, `error`, `(`), and link the delimiters anew.
  TokenStream relinked;
  // Positions of the groups still open in `relinked`, the innermost last. Those in `source` cannot
  // be reused, because the added group shifts the tokens after it.
  std::vector<std::size_t> opens;
  for (std::size_t i = 0; i < source.size(); ++i) {
    const syntax::Token& tok = source.tokens[i];
    if (i == 4) opens.push_back(relinked.open_group(syntax::Delimiter::None, Span::call_site()));
    if (tok.is_open()) {
      opens.push_back(relinked.open_group(tok.delimiter, tok.span));
    } else if (tok.is_close()) {
      // `close_group` takes the position of the matching opening token, so the two ends of a group
      // are linked to each other again.
      relinked.close_group(opens.back(), tok.span);
      opens.pop_back();
    } else {
      relinked.push(tok);
    }
    // Closing right after the push leaves exactly one token in the group, and the pop brings the
    // enclosing parenthesis back to the top of `opens`.
    if (i == 4) {
      relinked.close_group(opens.back());
      opens.pop_back();
    }
  }
  auto input = syntax::parse_derive_input(std::move(relinked));
  EXPECT_TRUE(input.ok()) << (input.ok() ? "" : input.error().message);
  if (!input.ok()) return {};
  auto attrs = mishapkit::get(input->attrs);
  EXPECT_TRUE(attrs.ok()) << (attrs.ok() ? "" : attrs.error().message);
  if (!attrs.ok()) return {};
  // The records point into `input`, which dies here; keep only values.
  Attrs out;
  if (attrs->display) {
    // `emplace` reports failure with a null pointer; the empty result then makes the caller's
    // `has_value` assertion fail.
    if (out.display.emplace() == nullptr) return {};
    out.display->format = attrs->display->format;
    out.display->args = attrs->display->args;
    out.display->needs_write_macro = attrs->display->needs_write_macro;
  }
  // Only the presence of the keyword is carried over: its `attribute` and `span` are not copied,
  // so a caller must not rely on them.
  if (attrs->transparent) out.transparent.emplace();
  return out;
}

TEST(MacroFragments, InvisibleGroupAroundTheMessageOrKeywordIsLookedThrough) {
  // The `, .0` stays outside the group, and its rewriting to `_0` shows that the arguments are
  // still found after the group has ended.
  const Attrs literal = attrs_with_wrapped_first_argument("\"code {}\", .0");
  ASSERT_TRUE(literal.display.has_value());
  EXPECT_EQ(literal.display->format.text, "\"code {}\"");
  EXPECT_EQ(syntax::to_string(literal.display->args), canon(", _0"));
  EXPECT_TRUE(literal.display->needs_write_macro);

  const Attrs keyword = attrs_with_wrapped_first_argument("transparent");
  EXPECT_TRUE(keyword.transparent.has_value());
  EXPECT_FALSE(keyword.display.has_value());
}

namespace {

TEST(BindingName, UnderscoreAndTheDigitsOfBoundaryIndices) {
  // The indices cover one, two, six and ten digits. Zero still has to give a digit, and the
  // largest 32-bit value needs the most room: ten digits and the underscore make eleven
  // characters.
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0, "_0"},   {7, "_7"},           {10, "_10"},
      {99, "_99"}, {100000, "_100000"}, {UINT32_MAX, "_4294967295"}};
  for (const auto& [index, want] : cases) {
    EXPECT_EQ(std::string(mishapkit::binding_name(index)), want) << index;
  }
}

}  // namespace

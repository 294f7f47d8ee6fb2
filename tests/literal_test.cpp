/*
 * Runs the literal functions over tables of source text and expected results, then over values
 * taken the other way round. String cases share one parameterized body that holds the resolved
 * value and the yes-or-no predicate against the same optional, so the two have to agree. Values
 * written as literals are lexed and resolved again to prove that nothing is lost. Integer cases
 * are split into digits, base and suffix before the 32-bit value is compared. Results pass through
 * base::to_std so that they compare with the std::optional in the tables.
 */
#include "syntax/literal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "syntax/lexer.h"
#include "tests/support.h"
#include "tools/std_interop.h"

namespace {

using syntax::integer_value_u32;
using syntax::is_string_literal;
using syntax::make_string_literal;
using syntax::parse_integer_literal;
using syntax::string_literal_value;

// `text` is the whole literal as source spells it, with quotes and prefix. An empty `value` means
// that the text has no string value, which is different from the empty string that a pair of
// quotes resolves to.
struct ValueCase {
  const char* text;
  std::optional<std::string> value;
};

class StringValues : public testing::TestWithParam<ValueCase> {};

TEST_P(StringValues, ResolveEscapesAndRawContents) {
  const ValueCase& c = GetParam();
  EXPECT_EQ(base::to_std(string_literal_value(c.text)), c.value) << c.text;
  // The predicate has to be true for exactly the texts that resolve, so a row for a refused text
  // needs no column besides its nullopt.
  EXPECT_EQ(is_string_literal(c.text), c.value.has_value()) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Ordinary, StringValues,
    testing::Values(ValueCase{R"("")", ""}, ValueCase{R"("plain")", "plain"},
                    ValueCase{R"("a\"b\\c")", "a\"b\\c"},
                    ValueCase{R"("\n\r\t\0\'\"")", std::string("\n\r\t\0'\"", 6)},
                    ValueCase{R"("\x41\x7F")", "A\x7F"},
                    ValueCase{R"("\u{48}\u{e9}")", "H\xC3\xA9"},
                    ValueCase{R"("\u{1F600}\u{1_F600}")", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
                    ValueCase{"\"ab\\\n    cd\"", "abcd"}, ValueCase{"\"ab\\\r\n  \n cd\"", "abcd"},
                    ValueCase{"\"crlf\r\nend\"", "crlf\nend"}, ValueCase{"\"naïve\"", "naïve"},
                    // A CR of its own is kept, also at the end; text between escapes is kept whole.
                    ValueCase{"\"cr\ronly\r\"", "cr\ronly\r"},
                    ValueCase{R"("one\ttwo\\three\"")", "one\ttwo\\three\""},
                    // Quotes, backslashes and CRs interleaved, each met again after others.
                    ValueCase{"\"a\rb\\nc\rd\\\"e\r\r\\t\"", "a\rb\nc\rd\"e\r\r\t"},
                    ValueCase{"\"\\n\r\\n\r\\\\\"", "\n\r\n\r\\"}),
    testing_support::NamedBy<&ValueCase::text>{});

// Backslashes stay as they are in raw strings, so `a\nb` keeps four characters. With two hashes
// around it, the `"#` inside does not close the literal. CR LF is still turned into LF here.
INSTANTIATE_TEST_SUITE_P(Raw, StringValues,
                         testing::Values(ValueCase{R"(r"a\nb")", "a\\nb"}, ValueCase{R"(r"")", ""},
                                         ValueCase{R"(r#"say "hi""#)", "say \"hi\""},
                                         ValueCase{R"(r##"a "# b"##)", "a \"# b"},
                                         ValueCase{"r#\"x\r\ny\"#", "x\ny"}),
                         testing_support::NamedBy<&ValueCase::text>{});

// Byte and C strings, suffixed strings and unterminated ones are all refused. The last row is a
// single quote character, which must not serve as opening and closing quote at once.
INSTANTIATE_TEST_SUITE_P(
    NotStrings, StringValues,
    testing::Values(ValueCase{R"(b"x")", std::nullopt}, ValueCase{R"(c"x")", std::nullopt},
                    ValueCase{R"(br"x")", std::nullopt}, ValueCase{R"("x"sfx)", std::nullopt},
                    ValueCase{R"(r#"x"#sfx)", std::nullopt}, ValueCase{"'c'", std::nullopt},
                    ValueCase{"1", std::nullopt}, ValueCase{"r#\"x\"", std::nullopt},
                    ValueCase{"r\"", std::nullopt}, ValueCase{"\"", std::nullopt}),
    testing_support::NamedBy<&ValueCase::text>{});

// The lexer does not check escapes, so such literals do reach the stages.
TEST(StringValues, MalformedEscapesHaveNoValue) {
  // Among the limits tried: `\x80` is above 7F, `\x4` has one digit, 110000 is past the last code
  // point, D800 is a surrogate, and seven hex digits are one too many. The last text has a
  // backslash before a byte that is not ASCII.
  for (const char* text :
       {R"("\q")", R"("\x80")", R"("\x4")", R"("\u{}")", R"("\u{110000}")", R"("\u{D800}")",
        R"("\u{1234567}")", R"("\u41")", R"("\u{_1}")", R"("\u{41")", "\"a\"b\"", "\"\\\xF8\""}) {
    EXPECT_EQ(base::to_std(string_literal_value(text)), std::nullopt) << text;
    EXPECT_FALSE(is_string_literal(text)) << text;
  }
}

// Long texts mixing every kind of stop, as a message of many lines may.
TEST(StringValues, LongMixedTextsResolveWhole) {
  // The closing quote is left off so that both endings below can be tried on the same text.
  std::string literal = "\"";
  std::string value;
  for (int i = 0; i < 2000; ++i) {
    // A round adds 12 characters of source that resolve to 10, since `\t` and `\"` shrink to one
    // each: 24000 characters give 20000.
    literal += "word\r\\t\r\r\\\"x";
    value += "word\r\t\r\r\"x";
  }
  EXPECT_EQ(base::to_std(string_literal_value(literal + "\"")), value);
  // With two quotes at the end the first one closes the string early, and the whole text is
  // refused instead of yielding what came before it.
  EXPECT_EQ(base::to_std(string_literal_value(literal + "\"\"")), std::nullopt);
}

TEST(MakeStringLiteral, RoundTripsThroughTheLexer) {
  const std::string values[] = {
      "",
      "plain",
      "quote \" and backslash \\",
      std::string("controls \n\r\t\0\x01\x1b\x7f", 16),
      "{} {:?} {0}",
      "naïve 日本 😀",
      "'single'",
      "\\u{41}",
      "\xE2\x80\xAA \xE2\x80\xAE \xE2\x81\xA6 \xE2\x81\xA9 \xE2\x80\xA9 \xE2\x81\xAA",
  };
  for (const std::string& value : values) {
    const std::string literal = make_string_literal(value);
    auto tokens = syntax::lex(literal, nullptr);
    ASSERT_TRUE(tokens) << literal;
    // One token spelling the whole literal proves that no character of the value ended the string
    // early. The assertion also guards the index on the next line.
    ASSERT_EQ(tokens->size(), 1U) << literal;
    EXPECT_EQ(tokens->tokens[0].text, literal);
    EXPECT_TRUE(is_string_literal(literal));
    EXPECT_EQ(base::to_std(string_literal_value(literal)), value) << literal;
  }
}

TEST(MakeStringLiteral, EscapesOnlyWhatItMust) {
  EXPECT_EQ(make_string_literal("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(make_string_literal("x\ny\tz"), R"("x\ny\tz")");
  EXPECT_EQ(make_string_literal("\x1b\x7f"), R"("\u{1b}\u{7f}")");
  EXPECT_EQ(make_string_literal("é'"), "\"é'\"");
  // Text-direction controls are an error where the compiler reads them as
  // written; their neighbours (U+2029, U+206A) and a cut-off sequence are not.
  EXPECT_EQ(make_string_literal("a\xE2\x80\xAE"
                                "b\xE2\x81\xA6"),
            R"("a\u{202e}b\u{2066}")");
  // U+202A and U+2069 are the outer ends of the escaped ranges, so this row pins their borders
  // together with the neighbours below.
  EXPECT_EQ(make_string_literal("\xE2\x80\xAA\xE2\x80\xAC\xE2\x81\xA9"),
            R"("\u{202a}\u{202c}\u{2069}")");
  EXPECT_EQ(make_string_literal("\xE2\x80\xA9\xE2\x81\xAA\xE2\x80"),
            "\"\xE2\x80\xA9\xE2\x81\xAA\xE2\x80\"");
}

// When `integer` is false the text must not parse and the columns after it are not compared. A row
// can also parse and have no `value`: 4294967296 is one more than 32 bits hold.
struct IntegerCase {
  const char* text;
  bool integer;
  // Digits without base prefix and underscores, letters in the case they were written.
  const char* digits;
  int base;
  const char* suffix;
  std::optional<std::uint32_t> value;
};

class Integers : public testing::TestWithParam<IntegerCase> {};

TEST_P(Integers, ParseIntoParts) {
  const IntegerCase& c = GetParam();
  const auto parsed = parse_integer_literal(c.text);
  ASSERT_EQ(parsed.has_value(), c.integer) << c.text;
  // Reached with no result only where the row expects a refusal, as the assertion above ends the
  // other case.
  if (!parsed) return;
  EXPECT_EQ(parsed->digits, c.digits) << c.text;
  EXPECT_EQ(parsed->base, c.base) << c.text;
  EXPECT_EQ(parsed->suffix, c.suffix) << c.text;
  EXPECT_EQ(base::to_std(integer_value_u32(*parsed)), c.value) << c.text;
}

// In base 16 letters are taken as digits first: `0x1f32` is all digits and `0x1e3` has no
// exponent, while `0xffi32` splits at the `i`. In base 10 the same endings make a float, so `1f32`
// and `1e3` are refused. An unknown suffix such as `foo` is reported, not rejected.
INSTANTIATE_TEST_SUITE_P(
    Table, Integers,
    testing::Values(IntegerCase{"0", true, "0", 10, "", 0U},
                    IntegerCase{"1_000", true, "1000", 10, "", 1000U},
                    IntegerCase{"7u8", true, "7", 10, "u8", 7U},
                    IntegerCase{"12_usize", true, "12", 10, "usize", 12U},
                    IntegerCase{"0x1F", true, "1F", 16, "", 31U},
                    IntegerCase{"0x1e3", true, "1e3", 16, "", 0x1e3U},
                    IntegerCase{"0xffi32", true, "ff", 16, "i32", 255U},
                    IntegerCase{"0x1f32", true, "1f32", 16, "", 0x1f32U},
                    IntegerCase{"0o17", true, "17", 8, "", 15U},
                    IntegerCase{"0b1010_1010u8", true, "10101010", 2, "u8", 170U},
                    IntegerCase{"4294967295", true, "4294967295", 10, "", 4294967295U},
                    IntegerCase{"4294967296", true, "4294967296", 10, "", std::nullopt},
                    IntegerCase{"0xFFFFFFFFFF", true, "FFFFFFFFFF", 16, "", std::nullopt},
                    IntegerCase{"99999999999999999999999", true, "99999999999999999999999", 10, "",
                                std::nullopt},
                    IntegerCase{"1foo", true, "1", 10, "foo", 1U},
                    IntegerCase{"1.0", false, "", 0, "", std::nullopt},
                    IntegerCase{"1e3", false, "", 0, "", std::nullopt},
                    IntegerCase{"1E3", false, "", 0, "", std::nullopt},
                    IntegerCase{"2.", false, "", 0, "", std::nullopt},
                    IntegerCase{"1f32", false, "", 0, "", std::nullopt},
                    IntegerCase{"1f64", false, "", 0, "", std::nullopt},
                    IntegerCase{"0x", false, "", 0, "", std::nullopt},
                    IntegerCase{"0x_", false, "", 0, "", std::nullopt},
                    IntegerCase{"0b102", false, "", 0, "", std::nullopt},
                    IntegerCase{"0o8", false, "", 0, "", std::nullopt},
                    IntegerCase{"\"1\"", false, "", 0, "", std::nullopt},
                    IntegerCase{"x1", false, "", 0, "", std::nullopt},
                    IntegerCase{"", false, "", 0, "", std::nullopt},
                    IntegerCase{"1-2", false, "", 0, "", std::nullopt}),
    testing_support::NamedBy<&IntegerCase::text>{});

}  // namespace

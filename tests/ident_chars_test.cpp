// The identifier characters: the generated XID tables, the ASCII shortcut in
// front of them, and the UTF-8 decoding that feeds both.
#include "syntax/ident_chars.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using syntax::decode_utf8;
using syntax::is_ident_start;
using syntax::is_xid_continue;
using syntax::is_xid_start;

// Many rows sit on the edge of a range, such as `@` and `[` around the capital letters, or U+E01EF
// and the code point after it, where an off-by-one in a table lookup would show. Rows that name a
// Unicode version fail if the tables are generated from older data.
TEST(IdentChars, XidPropertiesAtKnownPoints) {
  struct Case {
    char32_t c;
    bool start;
    bool cont;
    const char* what;
  };
  const Case cases[] = {
      {'A', true, true, "A"},
      {'z', true, true, "z"},
      {'[', false, false, "after Z"},
      {'@', false, false, "before A"},
      {'0', false, true, "digit"},
      {'_', false, true, "low line: starts a name, but is no XID_Start"},
      {0xB7, false, true, "middle dot"},
      {0xDF, true, true, "sharp s"},
      {0xD7, false, false, "multiplication sign, between letters"},
      {0x301, false, true, "combining acute"},
      // Where XID differs from ID, or NFKC would make a name of a non-name.
      {0xB2, false, false, "superscript two"},
      {0x37A, false, false, "ypogegrammeni"},
      {0xE33, false, true, "thai sara am"},
      {0x309B, false, false, "voiced sound mark"},
      {0xFF9E, false, true, "halfwidth voiced sound mark"},
      {0xFC5E, false, false, "arabic ligature"},
      {0x2E2F, false, false, "vertical tilde"},
      {0x200D, false, true, "zero width joiner (Unicode 15.1)"},
      {0x200E, false, false, "left-to-right mark, whitespace to the lexer"},
      {0x663, false, true, "arabic-indic digit three"},
      {0x20AC, false, false, "euro sign"},
      {0x1F600, false, false, "emoji"},
      {0x1D400, true, true, "mathematical bold A"},
      {0x4E00, true, true, "first CJK ideograph"},
      {0x1C89, true, true, "Unicode 16"},
      {0x10940, true, true, "Unicode 17"},
      {0x323B0, true, true, "CJK extension J, Unicode 17"},
      {0xE0100, false, true, "first variation selector supplement"},
      {0xE01EF, false, true, "last XID_Continue"},
      {0xE01F0, false, false, "after the last"},
      {0x10FFFF, false, false, "last code point"},
      {0x110000, false, false, "past the last"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(is_xid_start(c.c), c.start);
    EXPECT_EQ(is_xid_continue(c.c), c.cont);
    // The low line is the single difference between the two start tests: it may begin a name
    // although it lacks XID_Start.
    EXPECT_EQ(is_ident_start(c.c), c.start || c.c == '_');
  }
}

// The ASCII shortcut says what the tables say, and every character that can
// start a name can continue one.
TEST(IdentChars, ShortcutAndTablesAgree) {
  // Compares the public functions with the bare table lookups over the whole ASCII range, so the
  // shortcut cannot drift away from regenerated tables.
  for (char32_t c = 0; c < 0x80; ++c) {
    // The cast makes the message show a number; C++20 deletes stream output of char32_t to a
    // narrow stream.
    EXPECT_EQ(is_xid_start(c), syntax::ident_chars_detail::in_xid_start(c)) << std::uint32_t{c};
    EXPECT_EQ(is_xid_continue(c), syntax::ident_chars_detail::in_xid_continue(c))
        << std::uint32_t{c};
  }
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (is_xid_start(c)) {
      // ASSERT ends the test at the first offender, which keeps a broken table from printing
      // thousands of failures.
      ASSERT_TRUE(is_xid_continue(c)) << std::hex << std::uint32_t{c};
    }
  }
}

// A length of 0 is the only sign of failure. Bytes after the first character are ignored: C3 A9
// followed by `x` gives (3 << 6) | 0x29 = 0xE9 and length 2. The overlong forms ending in AF would
// otherwise come out as 0x2F, a slash, and F4 90 80 80 as 0x110000.
TEST(IdentChars, DecodesWellFormedUtf8Only) {
  struct Case {
    std::string text;
    char32_t value;
    std::size_t length;  // 0: nothing decoded
  };
  const Case cases[] = {
      {"a", 'a', 1},
      {"\xC3\xA9x", 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"", 0, 0},
      {"\x80", 0, 0},              // a continuation byte
      {"\xC3", 0, 0},              // cut short
      {"\xE2\x82", 0, 0},          // cut short
      {"\xC3(", 0, 0},             // no continuation
      {"\xC0\xAF", 0, 0},          // overlong
      {"\xE0\x80\xAF", 0, 0},      // overlong
      {"\xF0\x80\x80\xAF", 0, 0},  // overlong
      {"\xED\xA0\x80", 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},  // never a lead byte
      {"\xFF", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const syntax::CodePoint got = decode_utf8(c.text);
    EXPECT_EQ(got.length, c.length);
    // The value carries no meaning when nothing was decoded, so it is left unchecked.
    if (c.length != 0) {
      EXPECT_EQ(std::uint32_t{got.value}, std::uint32_t{c.value});
    }
  }
}

// Lengths are in bytes, not characters. The start length covers just the first character, so `abc`
// gives 1, and a combining acute (CC 81) gives 0 because it can continue a name but not begin one.
TEST(IdentChars, NameLengths) {
  const std::pair<const char*, std::size_t> starts[] = {
      {"abc", 1},  {"_x", 1}, {"\xC3\xBC", 2}, {"\xF0\x9D\x90\x80", 4}, {"1", 0}, {"\xCC\x81", 0},
      {"\xC3", 0}, {"", 0},   {" x", 0},
  };
  for (const auto& [text, length] : starts) {
    EXPECT_EQ(syntax::ident_start_length(text), length) << text;
  }
  // A run includes the name's first character and ends at the first one that cannot continue it,
  // or at a malformed sequence: `a` followed by a lone C3 gives 1. The first accented case counts
  // 1 + 1 + 2 + 2 + 1 = 7. Its literal is split because a hex escape takes in every hex digit that
  // follows, so the `e` would become part of `\x9F`.
  const std::pair<const char*, std::size_t> runs[] = {
      {"abc def", 3},
      {"gr\xC3\xB6\xC3\x9F"
       "e}",
       7},
      {"a\xE2\x80\x8D"
       "b",
       5},
      {"v\xE2\x82\xAC", 1},
      {"a\xC3", 1},
      {"", 0},
      {"-", 0},
  };
  for (const auto& [text, length] : runs) {
    EXPECT_EQ(syntax::ident_continue_length(text), length) << text;
  }
}

}  // namespace

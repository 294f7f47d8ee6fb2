// The core's text, slice and option types. String keeps short text inside
// the object, so most faults live where text crosses between the inline
// buffer and the heap, or where an argument points into the string itself.
// std::string and std::string_view are the reference for in-range inputs.
#include "base/str.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/opt.h"
#include "base/slice.h"
#include "base/vec.h"
#include "test_support/str_suffix.h"
#include "tools/std_interop.h"

namespace {

using base::Str;
using base::String;
using namespace std::literals;

// Around the 15-char inline limit, and one length well past it.
constexpr std::size_t kLengths[] = {0, 1, 15, 16, 17, 40};

// Builds test text whose characters follow their positions, so a shifted, lost or doubled piece
// shows up in a comparison. The letters repeat after 26: Text(3) is "abc", and Text(30) runs from
// a to z and then adds "abcd". Another `first` gives text of the same length with other contents.
std::string Text(std::size_t n, char first = 'a') {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(first + i % 26));
  return out;
}

// Contents, size and the terminating NUL that c_str() promises.
::testing::AssertionResult Holds(const String& s, std::string_view want) {
  // Compares through data() and size(), so a NUL inside the text counts as a character and does
  // not end the comparison.
  if (s.size() != want.size() || std::string_view(s.data(), s.size()) != want)
    return ::testing::AssertionFailure()
           << '"' << s << "\" (size " << s.size() << "), want \"" << want << '"';
  // Reads one place past the last character. This comes after the size check, so the index is
  // known to be the wanted length.
  if (s.c_str()[s.size()] != 0)
    return ::testing::AssertionFailure() << "no NUL after \"" << s << '"';
  return ::testing::AssertionSuccess();
}

// For n = 15 the extra character takes the copy from the inline buffer to the heap while `s` stays
// inline; for the other lengths both strings are on the same side of the limit.
TEST(String, ConstructCopyAndMoveAtEveryStorageSize) {
  for (std::size_t n : kLengths) {
    SCOPED_TRACE(n);
    const std::string want = Text(n);
    String s(want);
    EXPECT_TRUE(Holds(s, want));
    String copy(s);
    copy.push_back('!');  // the copy owns its own buffer
    EXPECT_TRUE(Holds(s, want));
    String moved(std::move(s));
    EXPECT_TRUE(Holds(moved, want));
    EXPECT_TRUE(Holds(s, ""));  // NOLINT(bugprone-use-after-move): moved-from is empty
    // The moved-from string must work as a normal empty one: this append takes it from 0 to 47
    // characters, past the inline limit.
    s += "reused after the move, long enough for the heap";
    EXPECT_TRUE(Holds(s, "reused after the move, long enough for the heap"));
    EXPECT_TRUE(Holds(String(n, 'z'), std::string(n, 'z')));
  }
}

TEST(String, AssignAndSwapBetweenEveryPairOfStorageSizes) {
  for (std::size_t m : kLengths) {
    for (std::size_t n : kLengths) {
      SCOPED_TRACE(testing::Message() << m << " <- " << n);
      // Lower case against upper case keeps the two texts different even when m equals n, so an
      // assignment or swap that did nothing would be noticed for any length but 0.
      const std::string a = Text(m, 'a'), b = Text(n, 'A');
      String x(a), y(b);
      x = y;
      EXPECT_TRUE(Holds(x, b));
      EXPECT_TRUE(Holds(y, b));
      String z(a);
      // `y` was the source of the copy above and is checked there first, so here it still holds
      // `b` and can be given away.
      z = std::move(y);
      EXPECT_TRUE(Holds(z, b));
      EXPECT_TRUE(Holds(y, ""));  // NOLINT(bugprone-use-after-move)
      String p(a), q(b);
      p.swap(q);
      EXPECT_TRUE(Holds(p, b));
      EXPECT_TRUE(Holds(q, a));
      p.push_back('1');  // each side still owns a valid buffer of its own
      q.push_back('2');
      EXPECT_TRUE(Holds(p, b + '1'));
      EXPECT_TRUE(Holds(q, a + '2'));
    }
    const std::string a = Text(m);
    String s(a);
    // The reference makes source and target the same object. Self-move must keep the text, unlike
    // a move into another string, which leaves the source empty.
    String& alias = s;
    s = alias;
    EXPECT_TRUE(Holds(s, a));
    s = std::move(alias);
    EXPECT_TRUE(Holds(s, a));
    s.swap(alias);
    EXPECT_TRUE(Holds(s, a));
  }
}

// A string's own text as the argument, including the growth that moves it
// from the inline buffer to the heap (10 + 10 > 15).
constexpr std::size_t kSelfLengths[] = {0, 1, 7, 8, 10, 15, 16, 40};

TEST(String, AppendsItsOwnText) {
  for (std::size_t n : kSelfLengths) {
    SCOPED_TRACE(n);
    const std::string t = Text(n);
    String s(t);
    s.append(s);
    EXPECT_TRUE(Holds(s, t + t));
    s = t;
    // Here the argument starts inside the string's own buffer, not at its beginning. With n = 8
    // the result has 8 + 6 = 14 characters and still fits inline; with n = 10 it has 10 + 8 = 18
    // and must grow while the argument points at the old text. For n below 2 the view is empty.
    s.append(Str(s).substr(2));
    EXPECT_TRUE(Holds(s, t + (n > 2 ? t.substr(2) : "")));
    s = t;
    s += s;
    EXPECT_TRUE(Holds(s, t + t));
  }
}

TEST(String, InsertsItsOwnText) {
  for (std::size_t n : kSelfLengths) {
    const std::string t = Text(n);
    for (std::size_t pos : {std::size_t{0}, std::size_t{1}, n}) {
      // Skips position 1 for the empty string: std::string::insert, which gives the expected text,
      // throws when the position is past the end.
      if (pos > n) continue;
      SCOPED_TRACE(testing::Message() << "length " << n << ", insert at " << pos);
      String s(t);
      // With position 1 the argument lies on both sides of the gap: its first character stays put
      // while the rest is shifted to make room.
      s.insert(pos, s);
      EXPECT_TRUE(Holds(s, std::string(t).insert(pos, t)));
      s = t;
      // Inserts the second half of the text, which may itself be moved by the insertion. For n = 8
      // and position 1, "efgh" goes into "abcdefgh" and gives "aefghbcdefgh".
      s.insert(pos, Str(s).substr(n / 2));
      EXPECT_TRUE(Holds(s, std::string(t).insert(pos, t.substr(n / 2))));
    }
  }
}

TEST(String, InsertClampsThePositionToTheEnd) {
  String s("abc");
  s.insert(99, "de");
  EXPECT_TRUE(Holds(s, "abcde"));
  // Takes the string from 5 to 25 characters, so the text before and after the gap must both reach
  // the new buffer.
  s.insert(1, Text(20, 'A'));
  EXPECT_TRUE(Holds(s, "a" + Text(20, 'A') + "bcde"));
}

TEST(String, EditsKeepContentsAndTheNulAcrossTheInlineLimit) {
  String s;
  std::string want;
  for (int i = 0; i < 40; ++i) {
    s.push_back(static_cast<char>('a' + i % 26));
    want.push_back(static_cast<char>('a' + i % 26));
    ASSERT_TRUE(Holds(s, want));
  }
  while (!want.empty()) {
    s.pop_back();
    want.pop_back();
    ASSERT_TRUE(Holds(s, want));
  }
  // Starting from empty, the sizes step over the limit one at a time, jump to 30, shrink to 3 and
  // to nothing, then go from empty straight to 17. `want` gets the same resizes, so its padding
  // must match too.
  for (std::size_t n : {14, 15, 16, 30, 3, 0, 17}) {
    SCOPED_TRACE(n);
    s.resize(n, 'x');
    want.resize(n, 'x');
    EXPECT_TRUE(Holds(s, want));
  }
  // `want` gets no matching call for the zero count, so the check below also proves that this
  // append adds nothing.
  s.append(std::size_t{0}, 'q');
  s.append(std::size_t{20}, 'q');
  want.append(20, 'q');
  EXPECT_TRUE(Holds(s, want));
  // clear() drops the text but keeps the room, so a string can be refilled without growing again.
  const std::size_t room = s.capacity();
  s.clear();
  EXPECT_TRUE(Holds(s, ""));
  EXPECT_EQ(s.capacity(), room);
  s = "short";
  s.reserve(3);
  EXPECT_TRUE(Holds(s, "short"));
  s.reserve(100);
  EXPECT_GE(s.capacity(), 100U);
  EXPECT_TRUE(Holds(s, "short"));
  s.reserve(200);
  EXPECT_TRUE(Holds(s, "short"));
}

// Borrowed text is shared by every copy until one of them changes: each
// edit must give the edited string text of its own and leave the borrowed
// text (and the other copies) as they were.
TEST(String, EditsOfBorrowedTextCopyItFirst) {
  // One way of changing a string. The lambdas in the table capture nothing, so they convert to
  // plain function pointers.
  struct Edit {
    const char* name;
    void (*apply)(String&);
    std::string_view want_from_short;  // the edit applied to "borrowed"
  };
  const Edit edits[] = {
      {"push_back", [](String& s) { s.push_back('!'); }, "borrowed!"},
      {"append", [](String& s) { s.append(" and then some more"); }, "borrowed and then some more"},
      {"append own text", [](String& s) { s.append(Str(s).substr(0, 3)); }, "borrowedbor"},
      {"index", [](String& s) { s[0] = 'B'; }, "Borrowed"},
      {"back", [](String& s) { s.back() = 'D'; }, "borroweD"},
      {"pop_back", [](String& s) { s.pop_back(); }, "borrowe"},
      {"insert", [](String& s) { s.insert(1, "--"); }, "b--orrowed"},
      {"resize down", [](String& s) { s.resize(3); }, "bor"},
      {"resize up", [](String& s) { s.resize(10, '.'); }, "borrowed.."},
      {"clear", [](String& s) { s.clear(); }, ""},
      {"reserve", [](String& s) { s.reserve(100); }, "borrowed"},
      {"assign short", [](String& s) { s = String("x"); }, "x"},
      {"assign long", [](String& s) { s = String("a text too long for the object itself"); },
       "a text too long for the object itself"},
  };
  // One source of 8 characters, which would fit inline, and one of 38, which would not. The list
  // lives until the loop ends, so the text that the strings borrow outlives them.
  for (const std::string& source : {std::string("borrowed"), "borrowed" + Text(30)}) {
    for (const Edit& edit : edits) {
      SCOPED_TRACE(std::string(edit.name) + " of " + std::to_string(source.size()) + " chars");
      String original = String::borrow(source);
      ASSERT_EQ(original.data(), source.data());
      String copy = original;
      EXPECT_EQ(copy.data(), source.data()) << "a copy of borrowed text shares it";
      edit.apply(copy);
      EXPECT_TRUE(Holds(original, source));
      // `original` reads the bytes of `source` itself, so a write through `copy` would change both
      // sides of the check above and go unnoticed. Comparing with a literal catches it.
      EXPECT_EQ(source.substr(0, 8), "borrowed");
      if (source.size() == 8) {
        EXPECT_TRUE(Holds(copy, edit.want_from_short));
      }
      // An empty result, as after clear(), has no text to own, so nothing is asked of its pointer.
      if (!copy.empty()) {
        EXPECT_NE(copy.data(), source.data());
      }
      String moved = std::move(copy);
      EXPECT_TRUE(Holds(copy, ""));
    }
  }
  EXPECT_TRUE(Holds(String::borrow(""), ""));
}

// std::string_view::substr throws for a start past the end; Str gives an empty view instead. A
// count that is too large is cut to what is left: from position 3 of "hello", 99 becomes 2.
TEST(Str, SubstrClampsOutOfRangePositions) {
  const Str s("hello");
  EXPECT_EQ(s.substr(1, 3), "ell");
  EXPECT_EQ(s.substr(2), "llo");
  EXPECT_EQ(s.substr(3, 99), "lo");
  EXPECT_EQ(s.substr(5), "");
  EXPECT_EQ(s.substr(9), "");
  EXPECT_EQ(s.substr(9).data(), s.end());  // an empty view at the end, not past it
  EXPECT_EQ(String("hello").substr(1, Str::npos), "ello");
}

TEST(Str, FindAgreesWithTheStandardView) {
  // The sv suffix keeps the length of a literal with a NUL inside; without it the view would stop
  // at the NUL.
  const std::string_view texts[] = {"", "a", "abcabc", "aaa", "a\0b"sv};
  const std::string_view needles[] = {"", "a", "bc", "c", "aa", "abcabcx", "\0b"sv};
  for (std::string_view text : texts) {
    // Covers the end, one past it and npos. An empty needle is found at any position up to the
    // size and gives npos beyond it.
    std::size_t positions[] = {0, 1, 2, text.size(), text.size() + 1, Str::npos};
    for (std::size_t pos : positions) {
      for (std::string_view needle : needles) {
        EXPECT_EQ(Str(text).find(needle, pos), text.find(needle, pos))
            << '"' << text << "\".find(\"" << needle << "\", " << pos << ')';
      }
      for (char c : {'a', 'c', '\0', 'z'}) {
        EXPECT_EQ(Str(text).find(c, pos), text.find(c, pos))
            << '"' << text << "\".find('" << c << "', " << pos << ')';
      }
    }
  }
}

// Pairs every case with every other, so affixes longer than the text are included: "abc" is
// neither a prefix nor a suffix of "ab".
TEST(Str, AffixesAgreeWithTheStandardView) {
  const std::string_view cases[] = {"", "a", "ab", "abc", "bc", "abcd", "x"};
  for (std::string_view text : cases) {
    for (std::string_view affix : cases) {
      SCOPED_TRACE(testing::Message() << '"' << text << "\" / \"" << affix << '"');
      EXPECT_EQ(Str(text).starts_with(Str(affix)), text.starts_with(affix));
      EXPECT_EQ(Str(text).ends_with(Str(affix)), text.ends_with(affix));
      EXPECT_EQ(String(text).starts_with(Str(affix)), text.starts_with(affix));
    }
    // front() and back() of an empty std::string_view are undefined, so empty text is left to the
    // checks after the loop.
    if (!text.empty()) {
      EXPECT_TRUE(Str(text).starts_with(text.front()));
      EXPECT_TRUE(String(text).ends_with(text.back()));
    }
  }
  EXPECT_FALSE(Str().starts_with('a'));
  EXPECT_FALSE(String().ends_with('\0'));  // the NUL after the text is not part of it
  Str s("[inner]");
  s.remove_prefix(1);
  remove_suffix(s, 1);
  EXPECT_EQ(s, "inner");
}

// The standard promises just the sign of a compare() result, so results are reduced to -1, 0 or 1
// before they are compared.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(Str, OrderingAgreesWithTheStandardView) {
  // Bytes from 0x80 up must order as unsigned values: "\x7f" comes before "\x80", which a
  // comparison of signed chars would turn round. "a" comes before "a\0" because it is a shorter
  // prefix.
  const std::string_view cases[] = {"",     "a",    "ab",   "abc",   "abd",  "b",
                                    "\x7f", "\x80", "\xff", "a\xff", "a\0"sv};
  for (std::string_view a : cases) {
    for (std::string_view b : cases) {
      SCOPED_TRACE(testing::Message() << '"' << a << "\" vs \"" << b << '"');
      const int want = Sign(a.compare(b));
      EXPECT_EQ(Sign(Str(a).compare(b)), want);
      EXPECT_EQ(Sign(String(a).compare(b)), want);
      EXPECT_EQ(Str(a) < Str(b), want < 0);
      EXPECT_EQ(Str(a) > Str(b), want > 0);
      EXPECT_EQ(Str(a) <= Str(b), want <= 0);
      EXPECT_EQ(Str(a) >= Str(b), want >= 0);
      EXPECT_EQ(Str(a) == Str(b), want == 0);
    }
  }
}

TEST(Str, EqualityAcrossEveryTextType) {
  const String owned("same text");
  const Str view = owned;
  const std::string standard = "same text";
  EXPECT_TRUE(owned == view && view == owned);
  EXPECT_TRUE(owned == "same text" && "same text" == owned);
  EXPECT_TRUE(view == "same text" && "same text" == view);
  EXPECT_TRUE(owned == standard && standard == owned);
  EXPECT_TRUE(view == standard && standard == view);
  // Near misses, one character short and one too long, so a comparison that stops at the shorter
  // length would fail here.
  EXPECT_FALSE(owned == "same tex" || "same texts" == owned || owned != standard);
  EXPECT_TRUE(owned < "same texts" && "same tex" < owned);
  EXPECT_EQ(String("ab") + Str("cd"), "abcd");
  EXPECT_EQ('<' + Str("x") + '>', "<x>");
  EXPECT_TRUE(Holds(Str(Text(10)) + String(Text(10)), Text(10) + Text(10)));
}

// equals() reads the members itself, so each storage (inline, heap,
// borrowed) is checked against the equality operator's answer.
TEST(String, EqualsAgreesWithEqualityInEveryStorage) {
  for (const std::size_t n : kLengths) {
    const std::string text = Text(n);
    const String inline_or_heap(text);
    const String borrowed = String::borrow(text);
    std::vector<std::string> others = {text, text + "x", Text(n + 1)};
    // For n = 0, n - 1 would wrap around and back() would have no character to change.
    if (n != 0) {
      others.push_back(text.substr(0, n - 1));
      std::string last_differs = text;
      // '#' never occurs in the generated text, so this string has the same length and differs in
      // its last character alone.
      last_differs.back() = '#';
      others.push_back(last_differs);
      others.push_back(Text(n, 'b'));
    }
    for (const String* s : {&inline_or_heap, &borrowed}) {
      for (const std::string& other : others) {
        SCOPED_TRACE(std::to_string(n) + " chars against \"" + other + '"');
        EXPECT_EQ(s->equals(other), other == text);
        EXPECT_EQ(s->equals(other), *s == Str(other));
      }
    }
  }
}

TEST(Str, ConvertsToAndFromTheStandardTypes) {
  const std::string long_text = Text(30);
  const String from_std = long_text;
  // Takes "defgh" from the middle of a longer text. No NUL follows it there, so the String has to
  // add its own.
  const String from_view = std::string_view(long_text).substr(3, 5);
  EXPECT_TRUE(Holds(from_std, long_text));
  EXPECT_TRUE(Holds(from_view, long_text.substr(3, 5)));
  const std::string back = from_std;
  const std::string_view seen = from_std;
  const std::string from_str = Str(from_view);
  EXPECT_EQ(back, long_text);
  EXPECT_EQ(seen.data(), from_std.data());  // a view borrows, it does not copy
  EXPECT_EQ(from_str, long_text.substr(3, 5));
  const Str borrowed = long_text;
  EXPECT_EQ(borrowed.data(), long_text.data());
  const std::string embedded = "a\0b"s;
  EXPECT_EQ(std::string(String(embedded)), embedded);  // the size, not strlen, decides
}

TEST(Decimal, DigitsOfBoundaryValues) {
  // Zero must still give one digit, 9 and 10 sit on either side of a change in length, and the
  // largest value has 20 digits, more than fit inline.
  const std::pair<std::uint64_t, const char*> cases[] = {{0, "0"},
                                                         {9, "9"},
                                                         {10, "10"},
                                                         {UINT32_MAX, "4294967295"},
                                                         {UINT64_MAX, "18446744073709551615"}};
  for (const auto& [n, want] : cases) EXPECT_TRUE(Holds(base::decimal(n), want)) << n;
}

// Copies the viewed elements into a vector, which gtest can compare and print.
std::vector<int> Items(base::Slice<int> s) { return {s.begin(), s.end()}; }

TEST(Slice, ViewsOfAVec) {
  const base::Vec<int> v{1, 2, 3, 4, 5};
  const base::Slice<int> all = v;
  EXPECT_EQ(all.data(), v.data());  // lent, not copied
  EXPECT_EQ(Items(all), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(all.front(), 1);
  EXPECT_EQ(all.back(), 5);
  EXPECT_EQ(Items(all.first(2)), (std::vector<int>{1, 2}));
  EXPECT_EQ(Items(all.last(2)), (std::vector<int>{4, 5}));
  EXPECT_EQ(Items(all.subspan(1, 3)), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(Items(all.subspan(3)), (std::vector<int>{4, 5}));
  // An offset equal to the size is allowed and gives an empty slice.
  EXPECT_TRUE(all.subspan(5).empty());
  EXPECT_TRUE(all.first(0).empty());
  EXPECT_TRUE(base::Slice<int>().empty());
}

TEST(Opt, EmptyPresentAndReset) {
  base::Opt<String> o;
  EXPECT_FALSE(o.has_value());
  EXPECT_FALSE(o);
  EXPECT_EQ(o.value_or("fallback"), "fallback");
  o = String(Text(20));
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o.value_or("fallback"), Text(20));
  EXPECT_EQ(o->size(), 20U);
  // The returned reference is to the stored value itself, so the text assigned through it below is
  // what to_std() then reads from `o`.
  String& fresh = o.emplace();
  EXPECT_TRUE(o.has_value());
  EXPECT_TRUE(fresh.empty());  // emplace starts from a new value, not the old one
  fresh = "kept";
  EXPECT_EQ(base::to_std(o), std::optional<String>("kept"));
  o.reset();
  EXPECT_FALSE(o.has_value());
  EXPECT_EQ(base::to_std(o), std::nullopt);
  // Unlike std::optional, where this access would be undefined, an empty Opt is expected to hold a
  // readable, empty String.
  EXPECT_TRUE(o->empty());  // reset gives up the old value, not just the flag
}

}  // namespace

#include "syntax/keyword.h"

#include "base/int_types.h"

namespace syntax::keyword_detail {

struct Keyword {
  const char* word;
  unsigned uses;
};

// What most keywords are: reserved in every edition, made raw by `r#`.
constexpr unsigned kStrict = kNeverAName | kNotAField | kRawable;
constexpr unsigned kPath = kNeverAName | kPathSegment | kNotAField;

// clang-format off
inline constexpr Keyword kKeywords[] = {
    {"_", kNeverAName | kNotAField},
    {"abstract", kStrict}, {"as", kStrict}, {"become", kStrict}, {"box", kStrict},
    {"break", kStrict | kBeforeExpression}, {"const", kStrict},
    {"continue", kStrict | kBeforeExpression}, {"do", kStrict}, {"else", kStrict},
    {"enum", kStrict}, {"extern", kStrict}, {"false", kStrict}, {"final", kStrict},
    {"fn", kStrict}, {"for", kStrict}, {"if", kStrict | kBeforeExpression}, {"impl", kStrict},
    {"in", kStrict | kBeforeExpression}, {"let", kStrict}, {"loop", kStrict}, {"macro", kStrict},
    {"match", kStrict | kBeforeExpression}, {"mod", kStrict}, {"move", kStrict},
    {"mut", kStrict | kBeforeExpression}, {"override", kStrict}, {"priv", kStrict},
    {"pub", kStrict}, {"ref", kStrict}, {"return", kStrict | kBeforeExpression},
    {"static", kStrict}, {"struct", kStrict}, {"trait", kStrict}, {"true", kStrict},
    {"type", kStrict}, {"typeof", kStrict}, {"unsafe", kStrict}, {"unsized", kStrict},
    {"use", kStrict}, {"virtual", kStrict}, {"where", kStrict},
    {"while", kStrict | kBeforeExpression}, {"yield", kStrict},
    // Path segments.
    {"crate", kPath}, {"self", kPath}, {"Self", kPath}, {"super", kPath},
    // Edition keywords: from 2018, and `gen` from 2024.
    {"async", kNotAField | kRawable}, {"await", kNotAField | kRawable},
    {"dyn", kNotAField | kRawable}, {"try", kNotAField | kRawable},
    {"gen", kRawable},
};
// clang-format on

constexpr size_t kCount = sizeof(kKeywords) / sizeof(kKeywords[0]);
constexpr size_t kLongest = 8;

constexpr size_t length_of(const char* word) {
  size_t n = 0;
  while (word[n] != 0) ++n;
  return n;
}

constexpr size_t total_chars() {
  size_t n = 0;
  for (const Keyword& k : kKeywords) n += length_of(k.word);
  return n;
}

// The table regrouped by length, each length's words one run of text, so
// that the lookup (run on nearly every identifier of the input) is one short
// loop over chars that unoptimised builds compile to a few instructions. For
// each length, the first letters of the words that long, as bits from 'A'
// ('_' and the letters fall in 0..57): most names are turned away by one
// test rather than a comparison with each word of their length.
struct ByLength {
  char text[total_chars()] = {};
  uint8_t uses[kCount] = {};
  size_t first[kLongest + 2] = {};  // entry number where each length starts
  size_t text_at[kLongest + 2] = {};
  uint64_t first_letters[kLongest + 1] = {};
};

inline constexpr ByLength kByLength = [] {
  ByLength t;
  size_t entry = 0;
  size_t at = 0;
  for (size_t n = 0; n <= kLongest + 1; ++n) {
    t.first[n] = entry;
    t.text_at[n] = at;
    if (n == 0 || n > kLongest) continue;
    for (const Keyword& k : kKeywords) {
      if (length_of(k.word) != n) continue;
      for (size_t i = 0; i < n; ++i) t.text[at++] = k.word[i];
      t.uses[entry++] = static_cast<uint8_t>(k.uses);
      t.first_letters[n] |= uint64_t{1} << (k.word[0] - 'A');
    }
  }
  return t;
}();

static_assert(kByLength.first[kLongest + 1] == kCount, "every keyword is at most kLongest long");

}  // namespace syntax::keyword_detail

namespace syntax {

unsigned keyword_uses(Str word) {
  using keyword_detail::kByLength;
  const size_t n = word.size();
  if (n == 0 || n > keyword_detail::kLongest) return 0;
  const char* p = word.data();
  const auto first = static_cast<unsigned char>(*p - 'A');
  if (first >= 64 || (kByLength.first_letters[n] >> first & 1) == 0) return 0;
  const char* k = kByLength.text + kByLength.text_at[n];
  for (size_t i = kByLength.first[n]; i < kByLength.first[n + 1]; ++i, k += n) {
    if (*k == *p && BASE_MEMCMP(k, p, n) == 0) return kByLength.uses[i];
  }
  return 0;
}

}  // namespace syntax

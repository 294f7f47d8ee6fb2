// The one keyword table: which words each use takes, and a lookup that finds
// every keyword and nothing else, whatever its length and first letter.
#include "syntax/keyword.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syntax/lexer.h"
#include "syntax/parse.h"
#include "tests/support.h"

namespace {

using syntax::keyword_uses;

// Reserved in every edition and no path segment.
const std::vector<std::string> kOrdinary = {
    "abstract", "as",      "become", "box",     "break",  "const", "continue", "do",       "else",
    "enum",     "extern",  "false",  "final",   "fn",     "for",   "if",       "impl",     "in",
    "let",      "loop",    "macro",  "match",   "mod",    "move",  "mut",      "override", "priv",
    "pub",      "ref",     "return", "static",  "struct", "trait", "true",     "type",     "typeof",
    "unsafe",   "unsized", "use",    "virtual", "where",  "while", "yield"};
const std::vector<std::string> kPathSegments = {"crate", "self", "Self", "super"};
const std::vector<std::string> kEdition = {"async", "await", "dyn", "try", "gen"};
const std::vector<std::string> kBeforeExpression = {"break", "continue", "if",     "in",
                                                    "match", "mut",      "return", "while"};

std::vector<std::string> all_keywords() {
  std::vector<std::string> all = kOrdinary;
  all.insert(all.end(), kPathSegments.begin(), kPathSegments.end());
  all.insert(all.end(), kEdition.begin(), kEdition.end());
  all.emplace_back("_");
  return all;
}

bool has(const std::vector<std::string>& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// What each use takes, word by word: the parser's names and path segments,
// the message arguments' field references and expression starts, the
// placeholders' raw names.
TEST(KeywordUses, EachUseTakesItsWords) {
  for (const std::string& word : all_keywords()) {
    SCOPED_TRACE(word);
    const unsigned uses = keyword_uses(word.c_str());
    const bool edition = has(kEdition, word);
    const bool path = has(kPathSegments, word);
    EXPECT_EQ((uses & syntax::kNeverAName) != 0, !edition);
    EXPECT_EQ((uses & syntax::kPathSegment) != 0, path);
    EXPECT_EQ((uses & syntax::kNotAField) != 0, word != "gen");
    EXPECT_EQ((uses & syntax::kRawable) != 0, !path && word != "_");
    EXPECT_EQ((uses & syntax::kBeforeExpression) != 0, has(kBeforeExpression, word));
  }
}

// Near misses of every keyword are no keyword: another case, a letter more
// or less, a raw prefix; so are words past the longest keyword's length.
TEST(KeywordUses, OnlyKeywordsAreFound) {
  const std::vector<std::string> keywords = all_keywords();
  for (const std::string& word : keywords) {
    std::string upper = word;
    upper[0] = static_cast<char>(upper[0] >= 'a' && upper[0] <= 'z' ? upper[0] - 'a' + 'A'
                                                                    : upper[0] - 'A' + 'a');
    for (const std::string& miss : {upper, word + "s", "_" + word, word.substr(1),
                                    word.substr(0, word.size() - 1), "r#" + word}) {
      if (has(keywords, miss)) continue;  // `self` and `Self`
      SCOPED_TRACE(miss);
      EXPECT_EQ(keyword_uses(miss.c_str()), 0U);
    }
  }
  for (const char* word : {"", "x", "union", "default", "macro_rules", "continues", "abstracts",
                           "~", "\xc3\xa9", "0", "z"}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(keyword_uses(word), 0U);
  }
}

// The parser takes the edition keywords as declared names and the path
// segments only in paths.
TEST(KeywordUses, ParserNamesAndPaths) {
  const auto parses = [](const std::string& source) {
    auto tokens = syntax::lex(source, nullptr);
    return tokens && syntax::parse_derive_input(std::move(*tokens)).ok();
  };
  for (const std::string& word : all_keywords()) {
    SCOPED_TRACE(word);
    EXPECT_EQ(parses("struct " + word + ";"), has(kEdition, word));
    EXPECT_EQ(parses("struct S { f: x::" + word + "::X }"),
              has(kEdition, word) || has(kPathSegments, word));
  }
}

}  // namespace

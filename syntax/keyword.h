// Rust's keywords, in one table, with what each stage that meets them does
// with them.
#pragma once

#include "base/int_types.h"
#include "base/str.h"
#include "syntax/base_names.h"

namespace syntax {

// One flag per use; a keyword carries those that apply to it.
enum KeywordUse : uint8_t {
  // The parser: never a name being declared (item, field, variant,
  // parameter). The edition keywords (`async`, `await`, `dyn`, `try`, `gen`)
  // are not flagged: an input from an older edition may use them as names,
  // and the compiler has already checked the item for its own edition.
  kNeverAName = 1U << 0,
  // The parser: still a segment of a path (`self::x`, `Self::X`, `super`,
  // `crate`), though never a name.
  kPathSegment = 1U << 1,
  // A message's arguments: after a leading `.`, not a field reference, and
  // left as written (`.await`, `.self`). `gen` is not flagged: a keyword only
  // from the 2024 edition, it names fields in plenty of earlier code, where
  // `.gen` is the field.
  kNotAField = 1U << 2,
  // A message's placeholders: `r#` makes the keyword an identifier, so
  // `{type}` names the field declared `r#type`. Every keyword but `_` and
  // the path segments, which no `r#` makes raw (`r#self` is no identifier).
  kRawable = 1U << 3,
  // A message's arguments: an expression starts after it (`if .x`,
  // `return .x`), so a `.name` there is a field reference.
  kBeforeExpression = 1U << 4,
};

// The uses of `word`: a combination of KeywordUse flags, 0 for a word that is
// no keyword. Exact text: `r#type` is not the keyword `type`.
unsigned keyword_uses(Str word);

}  // namespace syntax

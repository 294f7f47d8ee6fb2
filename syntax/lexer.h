// The Rust lexer: source text to tokens, with a span table that says where
// each span points (line and column, byte range).
#pragma once

#include "base/int_types.h"
#include "base/str.h"
#include "base/vec.h"
#include "syntax/base_names.h"
#include "syntax/diagnostic.h"
#include "syntax/token.h"

namespace syntax {

struct SpanInfo {
  uint32_t begin = 0;  // byte offsets into the source
  uint32_t end = 0;
  uint32_t line = 0;  // 1-based line and column of `begin`
  uint32_t column = 0;
  uint32_t end_line = 0;  // 1-based line and column just past the last byte
  uint32_t end_column = 0;
};

class SpanTable {
 public:
  // Out of memory, the call site: the span has no entry to name.
  Span add(const SpanInfo& info) {
    const size_t index = spans_.size();
    spans_.push_back(info);
    return spans_.size() != index ? Span{static_cast<uint32_t>(index)} : Span::call_site();
  }
  // nullptr for the call site or a span this table did not make.
  [[nodiscard]] const SpanInfo* find(Span span) const {
    return span.id < spans_.size() ? &spans_[span.id] : nullptr;
  }

 private:
  Vec<SpanInfo> spans_;
};

// Lexes `source` into tokens. Spans are added to `table`; with a null table
// every token gets the call-site span (templates are lexed that way).
// Doc comments become `#[doc = "..."]` (inner ones `#![doc = "..."]`).
// Unterminated literals or comments, stray closing delimiters and unknown
// characters are one diagnostic.
Result<TokenStream> lex(Str source, SpanTable* table);

}  // namespace syntax

/*
 * Builds diagnostics from spans, renders one as tokens the compiler reports as an error, and
 * records broken internal conditions, including reads of the wrong side of a `Result`.
 */
#include "syntax/diagnostic.h"

#include "base/failure.h"
#include "base/int_types.h"
#include "base/move.h"
#include "syntax/literal.h"

namespace syntax {

Diagnostic error_over(Tokens piece, String message) {
  // `front()` and `back()` below need at least one token.
  if (piece.empty()) return Diagnostic{base::move(message), Span::call_site(), Span::call_site()};
  // An Open token already spans its whole group; a trailing Close stands for
  // the group it closes, so the range reaches that group's end.
  const Token& last = piece.back();
  const Span end = last.is_close() ? open_of(last).span : last.span;
  return Diagnostic{base::move(message), piece.front().span, end};
}

Diagnostic error_at(Span span, String message) {
  return Diagnostic{base::move(message), span, span};
}

TokenStream to_compile_error(const Diagnostic& diagnostic) {
  TokenStream out;
  // Ten tokens: two for each `::`, two names, `!`, the open brace, the literal and the close
  // brace.
  out.tokens.reserve(10);
  const Span start = diagnostic.start;
  const Span end = diagnostic.end;
  out.push_op("::", start);
  out.push_ident("core", start);
  out.push_op("::", start);
  out.push_ident("compile_error", start);
  out.push_punct('!', Spacing::Alone, start);
  const size_t open = out.open_group(Delimiter::Brace, end);
  out.push_literal(make_string_literal(diagnostic.message), end);
  out.close_group(open, end);
  return out;
}

Diagnostic out_of_memory() { return error_at(Span::call_site(), "out of memory"); }

void internal_error(const char* what) { record_internal_error(what); }

// `what` goes only into the record; the returned diagnostic carries a fixed text.
Diagnostic internal_error_diagnostic(const char* what) {
  internal_error(what);
  return error_at(Span::call_site(), "internal error");
}

void require_value_side(bool holds_value) {
  if (!holds_value) internal_error("the value of a result that holds a diagnostic was read");
}

// True means the diagnostic is missing: `error_side()` then builds an empty one and clears `ok_`,
// so a second `error()` call finds it and records nothing.
bool missing_error_side(bool holds_value) {
  if (holds_value) internal_error("the diagnostic of a result that holds a value was read");
  return holds_value;
}

}  // namespace syntax

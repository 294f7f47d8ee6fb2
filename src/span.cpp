/*
 * Picks the span from whichever part of a member carries it.
 */
#include "src/span.h"

namespace mishapkit {

Span member_span(const Member& member) {
  return member.kind == Member::Kind::Named ? member.ident.span : member.span;
}

}  // namespace mishapkit

/*
 * Builds a member's token and pushes it onto the caller's stream.
 */
#include "test_support/print_member.h"

namespace mishapkit {

void print_member(const Member& member, TokenStream& out) { out.push(printed_member(member)); }

}  // namespace mishapkit

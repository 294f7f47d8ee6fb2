// Reading and writing literal tokens' values.
#pragma once

#include "base/int_types.h"
#include "base/opt.h"
#include "base/str.h"
#include "syntax/base_names.h"

namespace syntax {

// True for an ordinary or raw string literal ("...", r"...", r#"..."#),
// without a suffix. Byte and C strings are not string literals.
bool is_string_literal(Str text);

// The value of a string literal (escapes resolved, line continuations
// removed, raw contents as they stand); nothing when `text` is not one.
Opt<String> string_literal_value(Str text);

// An ordinary string literal whose value is `value`.
String make_string_literal(Str value);

struct IntegerLiteral {
  String digits;  // the digits without base prefix and underscores
  int base = 10;
  String suffix;  // "", "u8", "usize", ...
};

// An integer literal's parts (decimal, 0x, 0o, 0b, underscores, suffix);
// nothing when `text` is not an integer literal (a float, a string, ...).
Opt<IntegerLiteral> parse_integer_literal(Str text);

// The value of an integer literal's digits when it fits in 32 bits unsigned.
Opt<uint32_t> integer_value_u32(const IntegerLiteral& literal);

}  // namespace syntax

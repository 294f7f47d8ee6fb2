// Reading and writing literal tokens' values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace syntax {

// True for an ordinary or raw string literal ("...", r"...", r#"..."#),
// without a suffix. Byte and C strings are not string literals.
bool is_string_literal(std::string_view text);

// The value of a string literal (escapes resolved, line continuations
// removed, raw contents as they stand); nothing when `text` is not one.
std::optional<std::string> string_literal_value(std::string_view text);

// An ordinary string literal whose value is `value`.
std::string make_string_literal(std::string_view value);

struct IntegerLiteral {
  std::string digits;  // the digits without base prefix and underscores
  int base = 10;
  std::string suffix;  // "", "u8", "usize", ...
};

// An integer literal's parts (decimal, 0x, 0o, 0b, underscores, suffix);
// nothing when `text` is not an integer literal (a float, a string, ...).
std::optional<IntegerLiteral> parse_integer_literal(std::string_view text);

// The value of an integer literal's digits when it fits in 32 bits unsigned.
std::optional<std::uint32_t> integer_value_u32(const IntegerLiteral& literal);

}  // namespace syntax

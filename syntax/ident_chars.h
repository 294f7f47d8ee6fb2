// The characters of an identifier as the compiler reads them: `_` or an
// XID_Start character, then XID_Continue characters. The lexer reads names
// with these, and so does the reading of names inside a message's
// placeholders, so that a name the compiler takes is taken by both.
//
// ASCII is decided here; other characters by the generated range tables in
// ident_chars.cpp (tools/gen_ident_chars.py writes them).
#pragma once

#include "base/int_types.h"
#include "base/str.h"
#include "syntax/base_names.h"

namespace syntax {

namespace ident_chars_detail {
bool in_xid_start(char32_t c);
bool in_xid_continue(char32_t c);
}  // namespace ident_chars_detail

inline bool is_xid_start(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return ident_chars_detail::in_xid_start(c);
}

constexpr bool is_xid_continue(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  return ident_chars_detail::in_xid_continue(c);
}

// What an identifier may begin with.
inline bool is_ident_start(char32_t c) { return c == '_' || is_xid_start(c); }

// One character decoded from the front of a UTF-8 text. `length` is 0 when
// the text is empty or does not begin with a well-formed sequence (overlong
// forms, surrogates and values past U+10FFFF are not well formed), so a bad
// byte never passes for a letter.
struct CodePoint {
  char32_t value = 0;
  size_t length = 0;
};

// Works on the characters themselves: `Str::substr` is out of line, and
// names are scanned one character at a time.
inline CodePoint decode_utf8(const char* text, size_t size) {
  if (size == 0) return {};
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1};
  size_t n = 0;
  char32_t value = 0;
  char32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
    value = lead & 0x1F;
    min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    value = lead & 0x0F;
    min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    value = lead & 0x07;
    min = 0x10000;
  } else {
    return {};
  }
  if (size < n) return {};
  for (size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(text[k]);
    if ((b & 0xC0) != 0x80) return {};
    value = (value << 6) | (b & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
  return {value, n};
}

inline CodePoint decode_utf8(Str text) { return decode_utf8(text.data(), text.size()); }

// The length in bytes of the character at the front of `text` when an
// identifier may begin with it, else 0.
inline size_t ident_start_length(Str text) {
  const CodePoint c = decode_utf8(text);
  return c.length != 0 && is_ident_start(c.value) ? c.length : 0;
}

// The length in bytes of the leading run of characters that may continue an
// identifier.
// ASCII by a table: names are scanned a character at a time, and
// unoptimised is_xid_continue is a call with four range tests.
inline constexpr auto kAsciiContinues = [] {
  struct Table {
    bool of[0x80] = {};
  } t;
  for (char32_t c = 0; c < 0x80; ++c) t.of[c] = is_xid_continue(c);
  return t;
}();

inline size_t ident_continue_length(Str text) {
  const char* p = text.data();
  const size_t size = text.size();
  size_t n = 0;
  while (n < size) {
    const auto b = static_cast<unsigned char>(p[n]);
    if (b < 0x80) {
      if (!kAsciiContinues.of[b]) break;
      ++n;
      continue;
    }
    const CodePoint c = decode_utf8(p + n, size - n);
    if (c.length == 0 || !is_xid_continue(c.value)) break;
    n += c.length;
  }
  return n;
}

}  // namespace syntax

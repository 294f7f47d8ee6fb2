#include "syntax/literal.h"

#include "base/c_library.h"
#include "base/int_types.h"

namespace syntax::literal_detail {

inline bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

inline bool is_ident_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}

inline bool is_ident_continue(unsigned char c) {
  return is_ident_start(c) || (c >= '0' && c <= '9');
}

// A literal suffix is an identifier glued to the literal; empty is fine.
inline bool is_suffix(Str s) {
  if (s.empty()) return true;
  if (!is_ident_start(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s) {
    if (!is_ident_continue(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

inline void append_utf8(String& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The compiler reads sources with CRLF line ends turned into LF, so a value
// must not keep the CR of a CRLF written inside a literal.
inline void append_normalized(String& out, Str raw) {
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    out += raw[i];
  }
}

// Number of `#` of a raw string starting at `text[0] == 'r'`, or -1 when the
// text is not a complete raw string without suffix.
inline long raw_hashes(Str text) {
  if (text.size() < 3 || text[0] != 'r') return -1;
  size_t hashes = 0;
  while (1 + hashes < text.size() && text[1 + hashes] == '#') ++hashes;
  const size_t open = 1 + hashes;
  if (open >= text.size() || text[open] != '"') return -1;
  // The closing quote and as many hashes, not overlapping the opening quote.
  if (text.size() < open + 2 + hashes) return -1;
  const size_t close = text.size() - 1 - hashes;
  if (text[close] != '"') return -1;
  for (size_t i = close + 1; i < text.size(); ++i) {
    if (text[i] != '#') return -1;
  }
  return static_cast<long>(hashes);
}

// Resolves the escapes of an ordinary string's contents into `out`, or only
// checks them when `out` is null; false on a malformed escape.
inline bool unescape(Str body, String* out) {
  // Escapes are rare: when only checking, their values go to a scratch string.
  String scratch;
  String& value = out != nullptr ? *out : scratch;
  // Where the next quote, backslash and CR stand (`end` when there is none).
  // Each is searched for again only once the walk has passed it, so the
  // searches stay linear in the text; the C library's search is fast even
  // where the core is built unoptimised.
  constexpr char kStops[3] = {'"', '\\', '\r'};
  const char* stops[3] = {nullptr, nullptr, nullptr};
  const char* const end = body.data() + body.size();
  size_t i = 0;
  while (i < body.size()) {
    // A run of plain characters, appended at once: most messages are one.
    const char* const run = body.data() + i;
    const char* p = end;
    for (size_t k = 0; k < 3; ++k) {
      if (stops[k] == nullptr || stops[k] < run) {
        const void* hit = BASE_C_MEMCHR(run, kStops[k], static_cast<size_t>(end - run));
        stops[k] = hit == nullptr ? end : static_cast<const char*>(hit);
      }
      if (stops[k] < p) p = stops[k];
    }
    i += static_cast<size_t>(p - run);
    if (p != run && out != nullptr) out->append(run, static_cast<size_t>(p - run));
    if (i == body.size()) break;
    const char c = body[i];
    if (c == '"') return false;  // an unescaped quote ends the literal early
    if (c == '\r') {
      if (i + 1 >= body.size() || body[i + 1] != '\n') value += c;
      ++i;
      continue;
    }
    if (i + 1 >= body.size()) return false;
    const char e = body[i + 1];
    i += 2;
    switch (e) {
      case 'n':
        value += '\n';
        break;
      case 'r':
        value += '\r';
        break;
      case 't':
        value += '\t';
        break;
      case '\\':
        value += '\\';
        break;
      case '0':
        value += '\0';
        break;
      case '\'':
        value += '\'';
        break;
      case '"':
        value += '"';
        break;
      case 'x': {
        if (i + 2 > body.size() || !is_hex_digit(body[i]) || !is_hex_digit(body[i + 1])) {
          return false;
        }
        const int v = digit_value(body[i]) * 16 + digit_value(body[i + 1]);
        if (v > 0x7F) return false;  // a string holds UTF-8, so only ASCII bytes
        value += static_cast<char>(v);
        i += 2;
        break;
      }
      case 'u': {
        if (i >= body.size() || body[i] != '{') return false;
        ++i;
        uint32_t cp = 0;
        int digits = 0;
        while (i < body.size() && body[i] != '}') {
          const char d = body[i++];
          if (d == '_') {
            if (digits == 0) return false;
            continue;
          }
          if (!is_hex_digit(d) || ++digits > 6) return false;
          cp = cp * 16 + static_cast<uint32_t>(digit_value(d));
        }
        if (i >= body.size() || digits == 0) return false;
        ++i;  // '}'
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        append_utf8(value, cp);
        break;
      }
      case '\n':
      case '\r':
        // A line continuation: the line end and the next line's leading
        // whitespace are not part of the value.
        if (e == '\r' && (i >= body.size() || body[i] != '\n')) return false;
        while (i < body.size() &&
               (body[i] == ' ' || body[i] == '\t' || body[i] == '\n' || body[i] == '\r')) {
          ++i;
        }
        break;
      default:
        return false;
    }
  }
  return true;
}

// U+202A..U+202E and U+2066..U+2069 (E2 80 AA..AE, E2 81 A6..A9): written
// as themselves they are a compile error (the compiler's lint against text
// that displays other than it reads), reported where it parses the literal.
bool is_text_direction_control(Str value, size_t i) {
  if (i + 2 >= value.size() || static_cast<unsigned char>(value[i]) != 0xE2) return false;
  const auto b1 = static_cast<unsigned char>(value[i + 1]);
  const auto b2 = static_cast<unsigned char>(value[i + 2]);
  return (b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) || (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9);
}

}  // namespace syntax::literal_detail

namespace syntax {

// Also false for a literal whose escapes do not resolve, so that a literal
// this answers true for always has a value.
bool is_string_literal(Str text) {
  const size_t size = text.size();
  if (size >= 2 && text[0] == '"' && text[size - 1] == '"') {
    const Str body(text.data() + 1, size - 2);
    // Most messages hold no escape, CR or inner quote, and then three of the
    // C library's searches decide, without the walk of the escapes.
    if (BASE_C_MEMCHR(body.data(), '\\', body.size()) == nullptr &&
        BASE_C_MEMCHR(body.data(), '"', body.size()) == nullptr &&
        BASE_C_MEMCHR(body.data(), '\r', body.size()) == nullptr) {
      return true;
    }
    return literal_detail::unescape(body, nullptr);
  }
  return literal_detail::raw_hashes(text) >= 0;
}

Opt<String> string_literal_value(Str text) {
  String value;
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    if (!literal_detail::unescape(text.substr(1, text.size() - 2), &value)) return {};
    return value;
  }
  const long hashes = literal_detail::raw_hashes(text);
  if (hashes < 0) return {};
  const auto h = static_cast<size_t>(hashes);
  literal_detail::append_normalized(value, text.substr(2 + h, text.size() - 3 - 2 * h));
  return value;
}

namespace {
// The bytes a string literal holds as themselves. 0xE2 may begin a text
// direction control, which is escaped; it is looked at on its own. A table,
// because unoptimised five tests a byte cost twice as much.
constexpr auto kWrittenAsIs = [] {
  struct Table {
    bool of[256] = {};
  } t;
  for (unsigned u = 0; u < 256; ++u) {
    t.of[u] = !(u < 0x20 || u == 0x7F || u == '"' || u == '\\' || u == 0xE2);
  }
  return t;
}();
}  // namespace

String make_string_literal(Str value) {
  static const char kHex[] = "0123456789abcdef";
  String out;
  out.reserve(value.size() + 2);
  out += '"';
  for (size_t i = 0; i < value.size(); ++i) {
    // A run of characters written as themselves, appended at once.
    const char* const run = value.data() + i;
    const char* const end = value.data() + value.size();
    const char* p = run;
    while (p != end && kWrittenAsIs.of[static_cast<unsigned char>(*p)]) ++p;
    i += static_cast<size_t>(p - run);
    if (p != run) out.append(run, static_cast<size_t>(p - run));
    if (i == value.size()) break;
    const char ch = value[i];
    const auto c = static_cast<unsigned char>(ch);
    if (literal_detail::is_text_direction_control(value, i)) {
      const auto b1 = static_cast<unsigned char>(value[i + 1]);
      const auto b2 = static_cast<unsigned char>(value[i + 2]);
      const unsigned code = 0x2000U | ((b1 & 0x3FU) << 6) | (b2 & 0x3FU);
      out += "\\u{";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
      out += '}';
      i += 2;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{";
          if (c >= 0x10) out += kHex[c >> 4];
          out += kHex[c & 0xF];
          out += '}';
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

Opt<IntegerLiteral> parse_integer_literal(Str text) {
  IntegerLiteral lit;
  size_t i = 0;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'o' || text[1] == 'b')) {
    lit.base = text[1] == 'x' ? 16 : text[1] == 'o' ? 8 : 2;
    i = 2;
  } else if (text.empty() || text[0] < '0' || text[0] > '9') {
    return {};
  }
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') continue;
    if (lit.base == 16 ? !literal_detail::is_hex_digit(c) : (c < '0' || c > '9')) break;
    if (literal_detail::digit_value(c) >= lit.base) return {};
    lit.digits += c;
  }
  if (lit.digits.empty()) return {};
  const Str rest = text.substr(i);
  if (lit.base == 10) {
    // A decimal followed by a fraction or an exponent, or carrying a float
    // suffix, is a float.
    if (!rest.empty() && (rest[0] == '.' || rest[0] == 'e' || rest[0] == 'E')) return {};
    if (rest == "f32" || rest == "f64" || rest == "f16" || rest == "f128") return {};
  }
  if (!literal_detail::is_suffix(rest)) return {};
  lit.suffix = rest;
  return lit;
}

Opt<uint32_t> integer_value_u32(const IntegerLiteral& literal) {
  if (literal.digits.empty() || literal.base < 2 || literal.base > 16) return {};
  uint64_t value = 0;
  for (char c : literal.digits) {
    const int d = literal_detail::digit_value(c);
    if (d >= literal.base) return {};
    value = value * static_cast<uint64_t>(literal.base) + static_cast<uint64_t>(d);
    if (value > UINT32_MAX) return {};
  }
  return static_cast<uint32_t>(value);
}

}  // namespace syntax

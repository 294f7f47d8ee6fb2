// The byte format's constants for the core, from the one table both sides
// are generated from (src/wire.def).
#pragma once

#include "base/int_types.h"
#include "syntax/token.h"

namespace mishapkit::wire {

enum class RecordKind : uint8_t {
#define WIRE_RECORD(Name, name, code, size) Name = code,
#include "src/wire.def"
};

// A field of a record's fixed part: its offset and width in bytes.
struct Field {
  size_t at;
  size_t width;
};

// One namespace per record kind (and the header): kSize, and its fields by
// their names in the table, e.g. wire::punct::span.at.
#define WIRE_RECORD(Name, name, code, size) \
  namespace name {                          \
  inline constexpr size_t kSize = size;     \
  }
#define WIRE_HEADER(size)               \
  namespace header {                    \
  inline constexpr size_t kSize = size; \
  }
#define WIRE_FIELD(record, field, offset, bytes) \
  namespace record {                             \
  inline constexpr Field field{offset, bytes};   \
  }
#include "src/wire.def"

#define WIRE_SPAN(Name, name, code) inline constexpr uint32_t k##Name = code;
#include "src/wire.def"

#define WIRE_FLAG(Name, name, value) inline constexpr uint8_t k##Name = value;
#include "src/wire.def"

#define WIRE_STATUS(Name, name, value) inline constexpr int kStatus##Name = value;
#include "src/wire.def"

#define WIRE_LIMIT(Name, name, value) inline constexpr size_t k##Name = value;
#include "src/wire.def"

// Delimiters and spacing travel as the token model's own values, cast, with
// no table between: each of those values must be the table's.
#define WIRE_DELIMITER(Name, name, code) \
  static_assert(static_cast<int>(syntax::Delimiter::Name) == (code));
#include "src/wire.def"
#define WIRE_SPACING(Name, name, code) \
  static_assert(static_cast<int>(syntax::Spacing::Name) == (code));
#include "src/wire.def"

// Every field is a byte or a u32 inside its record's fixed part.
#define WIRE_FIELD(record, field, offset, bytes) \
  static_assert((bytes) == 1 || (bytes) == 4);   \
  static_assert(record::field.at + record::field.width <= record::kSize);
#include "src/wire.def"

// Output span indices stay below this, clear of the codes above.
inline constexpr uint32_t kMaxOutputSpanIndex = kMixedSite & ~kLocatedAtBit;

}  // namespace mishapkit::wire

// The input model: the library's own view of the type definition, with the
// helper attributes of every item, variant and field already parsed.
#pragma once

#include "base/int_types.h"
#include "base/vec.h"
#include "src/attr.h"
#include "syntax/diagnostic.h"
#include "syntax/tree.h"

namespace mishapkit {

// How a field is addressed: by name, or by position.
struct Member {
  enum class Kind : uint8_t { Named, Unnamed };
  Kind kind = Kind::Named;
  Token ident;         // Named: a copy of the field's identifier
  uint32_t index = 0;  // Unnamed: the position
  // The span generated code refers to it with (Named: the identifier's).
  Span span = kCallSite;

  // Equal when both are named with the same identifier text, or both are
  // unnamed with the same index; spans do not count.
  friend bool operator==(const Member& a, const Member& b) {
    if (a.kind != b.kind) return false;
    return a.kind == Kind::Named ? a.ident.text == b.ident.text : a.index == b.index;
  }
};

// The member as generated code names it, for a template insertion: the
// identifier, or the position as an unsuffixed integer literal, with the
// member's span.
Token printed_member(const Member& member);

struct Field {
  const syntax::Field* syntax = nullptr;
  Attrs attrs;
  Member member;
  const syntax::Type* field_type = nullptr;
  bool mentions_type_param = false;
  // Whether the type is written as a backtrace (type_is_backtrace): found
  // once here, where the generators ask of every field again and again.
  bool backtrace_type = false;
};

struct Variant {
  const syntax::Variant* syntax = nullptr;
  Attrs attrs;
  Token name;
  Vec<Field> fields;
};

}  // namespace mishapkit

// Nothing in a field or a variant points into itself.
template <>
inline constexpr bool base::kRelocatable<mishapkit::Field> = true;
template <>
inline constexpr bool base::kRelocatable<mishapkit::Variant> = true;

namespace mishapkit {

struct Struct {
  const syntax::DeriveInput* syntax = nullptr;
  Attrs attrs;
  Token name;
  const syntax::Generics* generics = nullptr;
  Vec<Field> fields;

  // The model of a struct's input (test_support/model_from_syntax.cpp; the
  // driver fills an Input in place).
  static Result<Struct> from_syntax(const syntax::DeriveInput& input);
};

struct Enum {
  const syntax::DeriveInput* syntax = nullptr;
  Attrs attrs;
  Token name;
  const syntax::Generics* generics = nullptr;
  Vec<Variant> variants;

  // The model of an enum's input (test_support/model_from_syntax.cpp; the
  // driver fills an Input in place).
  static Result<Enum> from_syntax(const syntax::DeriveInput& input);
};

// The derive input's model: a struct or an enum, the other left empty.
struct Input {
  enum class Kind : uint8_t { Struct, Enum };
  Kind kind = Kind::Struct;
  Struct struct_item;  // Kind::Struct
  Enum enum_item;      // Kind::Enum

  Struct* as_struct() { return kind == Kind::Struct ? &struct_item : nullptr; }
  [[nodiscard]] const Struct* as_struct() const {
    return kind == Kind::Struct ? &struct_item : nullptr;
  }

  // Builds the model into `out`, which starts empty: what the driver uses,
  // saving the model's moves out of a result.
  static Status fill(Input& out, const syntax::DeriveInput& input);
  // The same as a result, for the tests and tools
  // (test_support/model_from_syntax.cpp).
  static Result<Input> from_syntax(const syntax::DeriveInput& input);
};

}  // namespace mishapkit

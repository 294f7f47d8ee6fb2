// The syntax tree of a derive input.
//
// Every node keeps the tokens it was parsed from (`tokens`, a view into the
// stream the DeriveInput owns), so printing a node gives back exactly what the
// user wrote, spans included. Single-token children are pointers into the same
// stream. The tree is immutable once parsed.
#pragma once

#include "base/failure.h"
#include "base/int_types.h"
#include "base/move.h"
#include "base/opt.h"
#include "base/place.h"
#include "base/str.h"
#include "base/vec.h"
#include "syntax/base_names.h"
#include "syntax/token.h"

namespace syntax {

// `#[path]`, `#[path(...)]` / `[...]` / `{...}`, or `#[path = value]`.
struct Attribute {
  enum class Style : uint8_t { Outer, Inner };  // `#[..]` or `#![..]`
  enum class Meta : uint8_t { Path, List, NameValue };

  Tokens tokens;  // from `#` to the closing `]`
  Style style = Style::Outer;
  Tokens path;  // the path tokens, e.g. `error` or `a::b`
  // The identifier when the path is exactly one identifier (no leading `::`,
  // one segment); nullptr otherwise.
  const Token* path_ident = nullptr;
  Meta meta = Meta::Path;
  const Token* list = nullptr;  // List: the Open token of the argument group
  const Token* eq = nullptr;    // NameValue: the `=`
  Tokens value;                 // NameValue: the tokens after `=`
};

struct Type;

// The one owning pointer the tree needs: a node that holds a node of its own
// kind (a type inside a generic argument or a qualified self). Written out so
// that the tree does not pull <memory> into every file that sees it.
template <class T>
class Box {
 public:
  Box() {}  // NOLINT(modernize-use-equals-default): as Vec's, no memset first
  Box(const Box&) = delete;
  Box& operator=(const Box&) = delete;
  Box(Box&& other) noexcept : node_(base::exchange(other.node_, nullptr)) {}
  Box& operator=(Box&& other) noexcept {
    if (this != &other) {
      destroy(node_);
      node_ = base::exchange(other.node_, nullptr);
    }
    return *this;
  }
  ~Box() { destroy(node_); }

  // Replaces the node with a fresh one and returns it; out of memory,
  // keeps the old one and returns nullptr.
  [[nodiscard]] T* emplace() {
    void* const room = allocate(sizeof(T));
    if (room == nullptr) return nullptr;
    T* fresh = new (Place{room}) T();
    destroy(node_);
    node_ = fresh;
    return node_;
  }

  [[nodiscard]] T* get() const { return node_; }
  T& operator*() const { return *node_; }
  T* operator->() const { return node_; }
  explicit operator bool() const { return node_ != nullptr; }

 private:
  // The analyzer walks the tree's recursive destructors with made-up states
  // and reports a double free that cannot happen: each Box owns its node.
  static void destroy(T* node) {
    if (node == nullptr) return;
    node->~T();
    deallocate(node);  // NOLINT(clang-analyzer-unix.Malloc)
  }

  T* node_ = nullptr;
};

// One generic argument inside `<...>` of a path segment.
struct GenericArgument {
  enum class Kind : uint8_t {
    Lifetime,    // 'a
    Type,        // T
    Const,       // 3, {N + 1}, -1, true, 'c'
    AssocType,   // Item = T, Item<'a> = T
    AssocConst,  // N = 3
    Constraint,  // Item: Bound
  };
  Kind kind = Kind::Type;
  Tokens tokens;
  // Lifetime: the apostrophe (name follows it); inside the invisible group
  // when a macro's `lifetime` fragment wrote it, `tokens` then holding the group.
  const Token* lifetime = nullptr;
  Box<Type> type;  // Type: the argument; AssocType: the bound type
};

struct PathSegment {
  enum class Args : uint8_t { None, Angle, Parenthesized };
  Tokens tokens;
  const Token* ident = nullptr;
  Args args = Args::None;  // `Option<T>` and `Option::<T>` are both Angle
  Vec<GenericArgument> angle_args;
  Tokens parenthesized;  // Parenthesized: `(A, B) -> C`, from `(` to the end of the return type
};

struct Path {
  // The path as written; for a qualified path, from the `<` of its QSelf on.
  Tokens tokens;
  bool leading_colon = false;
  Vec<PathSegment> segments;
};

// The `<X as Trait>` or `<X>` prefix of a qualified path. The trait's segments
// are the first `position` segments of the type's path, so `<T as a::Tr>::Out`
// has the path `a::Tr::Out` with position 2, and `<T>::Out` has position 0.
struct QSelf {
  Tokens tokens;  // from `<` to `>`
  Box<Type> type;
  size_t position = 0;
};

struct Type {
  enum class Kind : uint8_t {
    Path,         // a::B<T>, <X as Tr>::Y, Self
    Reference,    // &'a mut T
    Ptr,          // *const T
    Slice,        // [T]
    Array,        // [T; N]
    Tuple,        // (), (A,), (A, B)
    Paren,        // (T)
    Group,        // invisible group from a macro expansion
    Never,        // !
    Infer,        // _
    BareFn,       // for<'a> unsafe extern "C" fn(A) -> B
    TraitObject,  // dyn A + B, or a bare `A + 'a` in a bound position
    ImplTrait,    // impl A + B
    Macro,        // m!(...)
  };
  Kind kind = Kind::Path;
  Tokens tokens;

  // Path. Left empty for every other kind, also for a bare trait object or a
  // macro call that starts with a path.
  Opt<QSelf> qself;
  Path path;

  // Reference: the apostrophe of an explicit lifetime (inside its invisible
  // group, if it came in one), or nullptr.
  const Token* lifetime = nullptr;
  // Reference/Ptr: `mut` (or, for Ptr, `const`) token.
  const Token* mutability = nullptr;

  // Reference, Ptr, Slice, Array, Paren, Group: one element. Tuple: the elements.
  Vec<Type> elems;
  // Array: the length expression.
  Tokens len;
};

// The name that follows a lifetime's apostrophe (`static`, `a`, `_`).
inline Str lifetime_name(const Token* apostrophe) { return apostrophe[1].text; }

struct GenericParam {
  enum class Kind : uint8_t { Lifetime, Type, Const };
  Kind kind = Kind::Type;
  Tokens tokens;  // the whole parameter, attributes and default included
  Tokens attrs;   // its outer attributes, possibly empty
  // Lifetime: the apostrophe and the name (two tokens), or the invisible group
  // of a macro's `lifetime` fragment that holds them. Type, Const: the identifier.
  Tokens name;
  // Lifetime, Type: `: bounds` (colon included), empty when absent.
  // Const: `const N: Ty` is printed from `keyword`..`ty`; `bounds` holds `: Ty`.
  Tokens bounds;
  Tokens default_value;                  // `= ...` (the `=` included), empty when absent
  const Token* const_keyword = nullptr;  // Const: the `const` token
};

struct WherePredicate {
  Tokens tokens;  // the predicate, without the comma after it
};

struct WhereClause {
  Tokens tokens;  // from `where` to the last token of the clause (a trailing comma included)
  const Token* where_token = nullptr;
  Vec<WherePredicate> predicates;
  bool trailing_comma = false;
};

struct Generics {
  Tokens params_tokens;  // from `<` to `>`; empty when the item has no `<...>`
  Vec<GenericParam> params;
  Opt<WhereClause> where_clause;
};

struct Field {
  Tokens tokens;  // attributes, visibility, name and type
  Vec<Attribute> attrs;
  Tokens vis;
  const Token* ident = nullptr;  // nullptr in a tuple body
  Type ty;
};

struct Fields {
  enum class Kind : uint8_t { Named, Unnamed, Unit };
  Kind kind = Kind::Unit;
  const Token* group = nullptr;  // the Open token of `{...}` or `(...)`; nullptr for Unit
  Vec<Field> fields;
};

struct Variant {
  Tokens tokens;  // attributes, name, fields and discriminant
  Vec<Attribute> attrs;
  const Token* ident = nullptr;
  Fields fields;
  Tokens discriminant;  // `= expr` (the `=` included), empty when absent
};

}  // namespace syntax

// None of the nodes in arrays points into itself (a Box owns its node
// elsewhere), so arrays of them grow by copying bytes.
template <>
inline constexpr bool base::kRelocatable<syntax::GenericArgument> = true;
template <>
inline constexpr bool base::kRelocatable<syntax::PathSegment> = true;
template <>
inline constexpr bool base::kRelocatable<syntax::Type> = true;
template <>
inline constexpr bool base::kRelocatable<syntax::Field> = true;
template <>
inline constexpr bool base::kRelocatable<syntax::Variant> = true;

namespace syntax {

struct DeriveInput {
  enum class Kind : uint8_t { Struct, Enum, Union };

  TokenStream stream;  // owns every token the tree points into
  Tokens tokens;       // the whole definition
  Vec<Attribute> attrs;
  Tokens vis;
  Kind kind = Kind::Struct;
  const Token* keyword = nullptr;  // `struct`, `enum` or `union`
  const Token* ident = nullptr;
  Generics generics;
  Fields fields;                // Struct, Union
  Vec<Variant> variants;        // Enum
  const Token* body = nullptr;  // Enum, Union, braced Struct: the Open token of the body

  DeriveInput() = default;
  DeriveInput(const DeriveInput&) = delete;
  DeriveInput& operator=(const DeriveInput&) = delete;
  // Moving keeps the token buffer in place, so the views stay valid.
  DeriveInput(DeriveInput&&) = default;
  DeriveInput& operator=(DeriveInput&&) = default;
};

}  // namespace syntax

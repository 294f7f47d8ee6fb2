// The driver of one invocation, the fallback output after a diagnostic, the
// helpers both generators share, and struct and enum generation.
#pragma once

#include "base/int_types.h"
#include "base/slice.h"
#include "base/vec.h"
#include "src/ast.h"
#include "src/generics.h"
#include "syntax/quote.h"
#include "syntax/tree.h"

namespace mishapkit {

// derive input -> generated items, or the compile error and fallback.
TokenStream derive(const syntax::DeriveInput& input);
Result<TokenStream> try_expand(const syntax::DeriveInput& input);
// The compile error, then placeholder error and display implementations.
TokenStream fallback(const syntax::DeriveInput& input, const Diagnostic& diagnostic);

// Shared helpers.

// How a fields pattern names its bindings. A message's arguments can come
// from another side of a macro than the fields they name, so bindings for a
// message are located at their members with call-site hygiene, like the
// arguments that name them. A transparent variant's binding is only named by
// the generator, with the member's own token: it binds as written, so a
// complaint about the field's type shows exactly as on the user's own code.
enum class Bindings : uint8_t { ForMessage, AsWritten };

// The local a field is bound to in a fields pattern: its name, or `_N`.
Token field_binding(const Member& member, Bindings bindings);
TokenStream fields_pat(base::Slice<Field> fields, Bindings bindings);
void fields_pat(TokenStream& out, base::Slice<Field> fields, Bindings bindings);
// The import of the display adapter, or nothing: fixed tokens, not a stream.
Tokens use_as_display(bool uses_as_display);
TokenStream from_initializer(const Field& from, const Field* backtrace);
void from_initializer(TokenStream& out, const Field& from, const Field* backtrace);
const syntax::Type* type_parameter_of_option(const syntax::Type& type);
bool type_is_option(const syntax::Type& type);
// A view into the input: `E` of `Option<E>`, else the type itself.
Tokens unoptional_type(const syntax::Type& type);

// Tokens a derive's output usually needs, reserved before expanding: about
// what a struct's impls take, and what each variant adds to an enum's.
inline constexpr size_t kOutputTokens = 256;
inline constexpr size_t kOutputTokensPerVariant = 96;

TokenStream impl_struct(const Struct& input);
TokenStream impl_enum(const Enum& input);

// ---------------------------------------------------------------------------
// Pieces struct and enum generation have in common. A struct reaches its
// fields through `self.` paths and an enum through match bindings; wherever a
// piece touches a field, the caller hands in that place expression, so the
// two generators differ only where their output does.

// The item's name and its generics split once for every impl header.
struct ImplHeader {
  Token ty;
  TokenStream impl_generics;
  TokenStream ty_generics;
  TokenStream where_clause;  // the item's own, as written

  static ImplHeader of(const Token& name, const syntax::Generics& generics);
};

// The single field of a transparent struct or variant.
const Field& only_field(base::Slice<Field> fields);

// `#[allow(...)] #[automatically_derived] impl ... std::error::Error for ... { $methods }`.
void error_impl(TokenStream& out, const ImplHeader& header, Tokens where_clause,
                syntax::Piece source_method, syntax::Piece provide_method);
// `fn source(&self) -> ... { use mishapkit::__private::AsDynError as _; $body }`.
void source_method(TokenStream& out, syntax::Piece body);
// `fn provide<'_request>(&'_request self, request: ...) { $body }`.
void provide_method(TokenStream& out, syntax::Piece body);
// The `::core::fmt::Display` impl around a `fmt` method with `fmt_attrs` on it.
void display_impl(TokenStream& out, const ImplHeader& header, Tokens where_clause, Tokens fmt_attrs,
                  syntax::Piece body);
// The `::core::convert::From` impl building `$constructor { ... }` from the
// from field's type, under the item's own where clause.
void from_impl(TokenStream& out, const ImplHeader& header, syntax::Piece constructor,
               const Field& from, const Field* backtrace);

// `std::error::Error::source($place.as_dyn_error())`, spanned at the
// `transparent` keyword.
void transparent_source(TokenStream& out, Span transparent, Tokens place);
// `::core::option::Option::Some($place $as_ref .as_dyn_error())`: `.as_ref()?`
// (at the member) for an optional source, the closing call at `source_span`.
void some_source(TokenStream& out, Tokens place, const Field& source);
// The statement that forwards a request to the source, spanned at `member`.
// `place_ref` is the scrutinee of the optional form, `place` the receiver of
// the plain one.
void source_provide(TokenStream& out, Span member, Tokens place_ref, Tokens place, bool optional);
// The statement that provides the item's own backtrace; `place_ref` is a
// reference to the backtrace field.
void self_provide(TokenStream& out, Tokens place_ref, bool optional);

// Bound insertions in the order the error and display where clauses list them.
void insert_transparent_bound(InferredBounds& bounds, const Field& only);
void insert_source_bound(InferredBounds& bounds, const Field& source);
void insert_self_bounds(InferredBounds& bounds, const syntax::Generics& generics);
void insert_display_bounds(InferredBounds& bounds, base::Slice<Field> fields,
                           base::Slice<FieldBound> field_bounds);

}  // namespace mishapkit

// Helper attributes: `#[error(...)]`, `#[source]`, `#[backtrace]`, `#[from]`.
// Parsing them into `Attrs`, the `Display` record of a message, the formatting
// `Trait`s, and rendering both as tokens.
#pragma once

#include "base/int_types.h"
#include "base/opt.h"
#include "base/slice.h"
#include "base/str.h"
#include "base/vec.h"
#include "syntax/diagnostic.h"
#include "syntax/token.h"
#include "syntax/tree.h"

namespace mishapkit {

using base::Vec;
using syntax::Attribute;
using syntax::Diagnostic;
using syntax::Result;
using syntax::Span;
using syntax::Status;
using syntax::Token;
using syntax::Tokens;
using syntax::TokenStream;

// The formatting traits a message can use, in their fixed order.
enum class Trait : uint8_t {
  Debug,
  Display,
  Octal,
  LowerHex,
  UpperHex,
  Pointer,
  Binary,
  LowerExp,
  UpperExp,
};

// "Debug", "Display", ...
base::Str trait_name(Trait trait);

// The local generated code binds tuple field `index` to: `_0`, `_1`, ...
base::String binding_name(uint32_t index);

// `::core::fmt::$name`, every token at the call site.
Tokens rendered(Trait trait);

// A field a message formats, with the trait it formats it with. Ordered by
// field index, then by trait.
struct FieldBound {
  size_t index = 0;
  Trait trait = Trait::Display;
  friend bool operator==(const FieldBound&, const FieldBound&) = default;
  friend bool operator<(const FieldBound& a, const FieldBound& b) {
    return a.index != b.index ? a.index < b.index : a.trait < b.trait;
  }
};

// One `#[error("format", args...)]`. Copying makes an independent record that
// refers to the same attribute.
struct Display {
  const Attribute* attribute = nullptr;
  Token format;      // the string literal
  TokenStream args;  // empty, or beginning with the comma after the literal
  bool needs_write_macro = false;
  bool uses_as_display = false;
  Vec<FieldBound> field_bounds;  // sorted, each once
};

// `__formatter`, the formatter parameter of every generated `fmt` and each
// of its uses, at the mixed site: a field of that name, whose binding has
// call-site hygiene, is just a field and cannot shadow the parameter.
const Token& formatter_ident();

// Appends `::core::write!(__formatter, $format $args)` when the record needs
// the write macro, otherwise `__formatter.write_str($format)`.
void render(const Display& display, TokenStream& out);

// The call site, as a constant for the records' span members: copied from a
// constant, a record built by brace-initialisation needs no memset for it,
// nor (unoptimised) a call to Span::call_site().
inline constexpr Span kCallSite = Span::call_site();

// `#[error(transparent)]`.
struct TransparentAttr {
  const Attribute* attribute = nullptr;
  Span span = kCallSite;  // the keyword `transparent`
};

// The helper attributes of one item, variant or field.
struct Attrs {
  base::HeapOpt<Display> display;
  const Attribute* source = nullptr;
  const Attribute* backtrace = nullptr;
  const Attribute* from = nullptr;
  base::Opt<TransparentAttr> transparent;
};

// The span of the format literal, else of the `transparent` keyword, else nothing.
base::Opt<Span> span(const Attrs& attrs);

// Reads the helper attributes of one item, variant or field, in source order.
Result<Attrs> get(base::Slice<Attribute> attrs);
// The same, into `out`, which starts empty.
Status get(Attrs& out, base::Slice<Attribute> attrs);

// One `error` attribute into `attrs`.
Status parse_error_attribute(Attrs& attrs, const Attribute& attribute);

// Explicit format arguments with `.name`, `.0` and `.0.1` at the start of an
// expression rewritten to the local bindings (`name`, `_0`, `_0.1`), whose
// identifiers are located at the user's tokens with call-site hygiene.
Result<TokenStream> parse_token_expr(Tokens tokens, bool expr_start);

}  // namespace mishapkit

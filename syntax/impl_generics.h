// Splitting an item's generics for an impl header.
#pragma once

#include "syntax/token.h"
#include "syntax/tree.h"

namespace syntax {

// `<...>` around every lifetime, type and const parameter with its bounds and
// attributes, without defaults; nothing when the item has no parameters.
TokenStream impl_generics(const Generics& generics);

// `<...>` around the parameter names only; nothing when there are none.
TokenStream ty_generics(const Generics& generics);

// `where` and the predicates as written (the user's commas, a trailing comma
// included) when there is at least one predicate; nothing otherwise.
TokenStream where_clause(const Generics& generics);

// The own predicates, each followed by a comma; nothing when there are none.
TokenStream own_predicates(const Generics& generics);

// Whether the generics declare at least one type parameter (lifetimes and
// const parameters do not count).
bool has_type_param(const Generics& generics);

}  // namespace syntax

// Which field types mention the item's type parameters, and the where-clause
// bounds generated implementations add.
#pragma once

#include "base/str.h"
#include "base/string_index.h"
#include "base/vec.h"
#include "src/attr.h"
#include "syntax/tree.h"

namespace mishapkit {

class ParamsInScope {
 public:
  explicit ParamsInScope(const syntax::Generics& generics);
  [[nodiscard]] bool intersects(const syntax::Type& type) const;

  Vec<base::Str> param_names;  // the type parameters, by text, sorted
};

void crawl(const ParamsInScope& scope, const syntax::Type& type, bool& found);

class InferredBounds {
 public:
  void insert(Tokens type, Tokens bound);
  void insert(Tokens type, Trait bound);
  // The item's where clause followed by one predicate per inserted type;
  // nothing when the result has no predicate.
  [[nodiscard]] TokenStream augment_where_clause(const syntax::Generics& generics) const;

 private:
  // One bounded type, in the order types were first inserted.
  struct Entry {
    TokenStream type;
    Vec<base::String> printed;  // the bounds as printed, sorted
    Vec<TokenStream> bounds;    // in insertion order
  };
  Vec<Entry> entries_;
  base::StringIndex by_type_;  // the printed types; position i is entries_[i]
};

}  // namespace mishapkit

// Which field types mention the item's type parameters, and the where-clause
// bounds generated implementations add.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "src/attr.h"
#include "syntax/tree.h"

namespace mishapkit {

class ParamsInScope {
 public:
  explicit ParamsInScope(const syntax::Generics& generics);
  [[nodiscard]] bool intersects(const syntax::Type& type) const;

  std::set<std::string_view> param_names;  // the type parameters, by text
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
  struct Entry {
    std::set<std::string> printed;
    std::vector<TokenStream> bounds;
  };
  std::vector<TokenStream> type_order_;
  std::map<std::string, Entry> bounds_by_type_;
};

}  // namespace mishapkit

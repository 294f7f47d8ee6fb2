// The generics of an item split into the three pieces an impl header needs.
// Everything copied from the item keeps its spans; the angle brackets and
// commas made here belong to the generated code and take the call site.
#include "syntax/impl_generics.h"

namespace syntax::impl_generics_detail {

// `<`, the pieces separated by commas, `>`; nothing for no pieces.
template <class Piece>
TokenStream angle_list(const Generics& generics, Piece piece) {
  TokenStream out;
  if (generics.params.empty()) return out;
  out.push_punct('<', Spacing::Alone, Span::call_site());
  bool first = true;
  for (const GenericParam& param : generics.params) {
    if (!first) out.push_punct(',', Spacing::Alone, Span::call_site());
    first = false;
    piece(param, out);
  }
  out.push_punct('>', Spacing::Alone, Span::call_site());
  return out;
}

inline bool has_predicates(const Generics& generics) {
  return generics.where_clause.has_value() && !generics.where_clause->predicates.empty();
}

}  // namespace syntax::impl_generics_detail

namespace syntax {

TokenStream impl_generics(const Generics& generics) {
  return impl_generics_detail::angle_list(generics,
                                          [](const GenericParam& param, TokenStream& out) {
                                            out.append(param.attrs);
                                            if (param.kind == GenericParam::Kind::Const) {
                                              out.append(Tokens(param.const_keyword, 1));
                                            }
                                            out.append(param.name);
                                            // Defaults belong to the item only; an impl may not
                                            // repeat them.
                                            out.append(param.bounds);
                                          });
}

TokenStream ty_generics(const Generics& generics) {
  return impl_generics_detail::angle_list(
      generics, [](const GenericParam& param, TokenStream& out) { out.append(param.name); });
}

TokenStream where_clause(const Generics& generics) {
  TokenStream out;
  if (impl_generics_detail::has_predicates(generics)) out.append(generics.where_clause->tokens);
  return out;
}

TokenStream own_predicates(const Generics& generics) {
  TokenStream out;
  if (!impl_generics_detail::has_predicates(generics)) return out;
  for (const WherePredicate& predicate : generics.where_clause->predicates) {
    out.append(predicate.tokens);
    out.push_punct(',', Spacing::Alone, Span::call_site());
  }
  return out;
}

bool has_type_param(const Generics& generics) {
  for (const GenericParam& param : generics.params) {
    if (param.kind == GenericParam::Kind::Type) return true;
  }
  return false;
}

}  // namespace syntax

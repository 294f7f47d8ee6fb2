#include "src/expand.h"

#include "base/move.h"
#include "src/error_paths.h"
#include "src/valid.h"
#include "syntax/impl_generics.h"
#include "syntax/quote.h"

namespace mishapkit {

TokenStream derive(const syntax::DeriveInput& input) {
  auto expanded = try_expand(input);
  if (expanded) return base::move(*expanded);
  return fallback(input, expanded.error());
}

Result<TokenStream> try_expand(const syntax::DeriveInput& input) {
  Input model;
  if (auto status = Input::fill(model, input); !status) return base::move(status.error());
  if (auto valid = validate(model); !valid) return base::move(valid.error());
  if (const Struct* s = model.as_struct()) return impl_struct(*s);
  return impl_enum(model.enum_item);
}

// The placeholders keep the type implementing both traits while its derive is
// reported as failed, so the rest of the user's program still type-checks and
// only the real error is shown. The error impl needs `Debug` without naming a
// bound the user may not have; the higher-ranked form keeps the predicate from
// being checked at the definition.
TokenStream fallback(const syntax::DeriveInput& input, const Diagnostic& diagnostic) {
  static constinit syntax::SharedTemplate error_impl_t(
      "#[allow(unused_qualifications)] #[automatically_derived] impl "
      "$impl_generics " MISHAPKIT_ERROR_TRAIT
      " for $ty $ty_generics "
      "where $own_predicates for<'workaround> $ty $ty_generics: ::core::fmt::Debug, {}");
  static constinit syntax::SharedTemplate display_impl_t(
      "#[allow(unused_qualifications)] #[automatically_derived] "
      "impl $impl_generics ::core::fmt::Display for $ty $ty_generics $where_clause { "
      "fn fmt(&self, $formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result { "
      "::core::unreachable!() } }");

  const TokenStream impl_generics = syntax::impl_generics(input.generics);
  const TokenStream ty_generics = syntax::ty_generics(input.generics);
  const TokenStream where_clause = syntax::where_clause(input.generics);
  const TokenStream own_predicates = syntax::own_predicates(input.generics);

  TokenStream out = syntax::to_compile_error(diagnostic);
  error_impl_t.expand(out, Span::call_site(),
                      {{"impl_generics", impl_generics},
                       {"ty", *input.ident},
                       {"ty_generics", ty_generics},
                       {"own_predicates", own_predicates}});
  display_impl_t.expand(out, Span::call_site(),
                        {{"impl_generics", impl_generics},
                         {"ty", *input.ident},
                         {"ty_generics", ty_generics},
                         {"where_clause", where_clause},
                         {"formatter", formatter_ident()}});
  return out;
}

}  // namespace mishapkit

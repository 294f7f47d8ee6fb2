#include "src/generics.h"

#include "base/sorted.h"
#include "syntax/print.h"

namespace mishapkit {

ParamsInScope::ParamsInScope(const syntax::Generics& generics) {
  for (const syntax::GenericParam& param : generics.params) {
    if (param.kind == syntax::GenericParam::Kind::Type && !param.name.empty()) {
      base::insert_sorted(param_names, base::Str(param.name.front().text));
    }
  }
}

bool ParamsInScope::intersects(const syntax::Type& type) const {
  // Most types have no type parameters, and then no field mentions one.
  if (param_names.empty()) return false;
  bool found = false;
  crawl(*this, type, found);
  return found;
}

// Only path types are looked into: a reference, tuple, trait object and the
// like count as no mention even when a parameter appears inside them, so no
// bound is inferred for such a field and its author writes one if needed.
void crawl(const ParamsInScope& scope, const syntax::Type& type, bool& found) {
  if (type.kind != syntax::Type::Kind::Path) return;
  const syntax::Path& path = type.path;
  if (!type.qself && !path.leading_colon && path.segments.size() == 1) {
    const syntax::PathSegment& only = path.segments.front();
    if (only.args == syntax::PathSegment::Args::None && only.ident != nullptr &&
        base::contains_sorted(scope.param_names, base::Str(only.ident->text))) {
      found = true;
    }
  }
  // The segments of a qualified path's trait are part of `path`; the
  // qualified-self type itself is deliberately not walked.
  for (const syntax::PathSegment& segment : path.segments) {
    if (segment.args != syntax::PathSegment::Args::Angle) continue;
    for (const syntax::GenericArgument& arg : segment.angle_args) {
      if (arg.kind == syntax::GenericArgument::Kind::Type && arg.type) {
        crawl(scope, *arg.type, found);
      }
    }
  }
}

void InferredBounds::insert(Tokens type, Tokens bound) {
  // Types are numbered in the order they are first inserted, as are entries.
  const base::String printed = syntax::to_string(type);
  if (by_type_.insert(printed)) entries_.push_back(Entry{TokenStream(type), {}, {}});
  // Out of memory, the type may be in neither (or only the index): the
  // bound is then left out, as the invocation's result is thrown away.
  const size_t at = by_type_.find(printed);
  if (at >= entries_.size()) return;
  Entry& entry = entries_[at];
  if (base::insert_sorted(entry.printed, syntax::to_string(bound))) {
    entry.bounds.emplace_back(bound);
  }
}

void InferredBounds::insert(Tokens type, Trait bound) { insert(type, rendered(bound)); }

TokenStream InferredBounds::augment_where_clause(const syntax::Generics& generics) const {
  TokenStream out;
  const auto& own = generics.where_clause;
  const bool own_predicates = own && !own->predicates.empty();
  if (entries_.empty()) {
    if (own_predicates) out.append(own->tokens);
    return out;
  }

  bool need_comma = false;
  if (own_predicates) {
    out.append(own->tokens);
    need_comma = !own->trailing_comma;
  } else if (own && own->where_token != nullptr) {
    out.push(*own->where_token);
  } else {
    out.push_ident("where", Span::call_site());
  }

  for (const Entry& entry : entries_) {
    if (need_comma) out.push_punct(',', syntax::Spacing::Alone, Span::call_site());
    need_comma = true;
    out.append(entry.type);
    out.push_punct(':', syntax::Spacing::Alone, Span::call_site());
    bool first = true;
    for (const TokenStream& bound : entry.bounds) {
      if (!first) out.push_punct('+', syntax::Spacing::Alone, Span::call_site());
      first = false;
      out.append(bound);
    }
  }
  return out;
}

}  // namespace mishapkit

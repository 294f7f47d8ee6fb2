// Conditional compilation for the expander: `#[cfg(...)]` and
// `#[cfg_attr(...)]` evaluated on a file's tokens against a configuration,
// the way the compiler strips an item before a derive ever sees it. The core
// never needs this (the compiler has done it by then); the expander reads
// raw files, so without it a variant that exists only under one feature
// meets its twin from the other and the derive reports a clash no build has.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "syntax/diagnostic.h"
#include "syntax/token.h"

namespace expand_tool {

// The names and `name="value"` pairs a build sets, as `--cfg` gives them.
// Nothing else is assumed set: not even what rustc sets on its own.
struct CfgSet {
  std::vector<std::string> names;
  std::vector<std::pair<std::string, std::string>> pairs;

  [[nodiscard]] bool has(std::string_view name) const;
  [[nodiscard]] bool has(std::string_view name, std::string_view value) const;
};

// Adds one SPEC, `name` or `name="value"` (spaces around `=` allowed).
// Returns why a malformed SPEC was refused; nothing when it was added.
std::optional<std::string> add_cfg_spec(CfgSet& set, std::string_view spec);

// Evaluates the contents of `cfg(...)`: exactly one predicate (a trailing
// comma allowed), `name`, `name = "value"`, `true`, `false`, or `all(..)`,
// `any(..)`, `not(..)` of predicates. A malformed one is a diagnostic.
syntax::Result<bool> eval_cfg(syntax::Tokens predicate, const CfgSet& set);

// The tokens of a whole file as the compiler configures them for `set`: each
// `cfg_attr` replaced by its attributes or removed, each item, variant or
// field under a false `cfg` removed with its attributes, true `cfg`
// attributes removed, and a module or file whose inner `#![cfg]` is false
// emptied. Spans stay those of the source.
syntax::Result<syntax::TokenStream> configure(syntax::Tokens file, const CfgSet& set);

// One flag per token of `file`: true where the token lies in a part of the
// file (item, variant, field, or a module or file by an inner attribute)
// that carries a `#[cfg]` or `#[cfg_attr]`, that part's own attributes
// included. What an unevaluated file shows may then differ from a build.
std::vector<bool> cfg_gated(syntax::Tokens file);

}  // namespace expand_tool

// The driver of one invocation, the fallback output after a diagnostic, the
// helpers both generators share, and struct and enum generation.
#pragma once

#include <span>

#include "src/ast.h"
#include "syntax/tree.h"

namespace mishapkit {

// derive input -> generated items, or the compile error and fallback.
TokenStream derive(const syntax::DeriveInput& input);
Result<TokenStream> try_expand(const syntax::DeriveInput& input);
// The compile error, then placeholder error and display implementations.
TokenStream fallback(const syntax::DeriveInput& input, const Diagnostic& diagnostic);

// Shared helpers.
TokenStream fields_pat(std::span<const Field> fields);
TokenStream use_as_display(bool uses_as_display);
TokenStream from_initializer(const Field& from, const Field* backtrace);
const syntax::Type* type_parameter_of_option(const syntax::Type& type);
bool type_is_option(const syntax::Type& type);
TokenStream unoptional_type(const syntax::Type& type);

TokenStream impl_struct(Struct input);
TokenStream impl_enum(Enum input);

}  // namespace mishapkit

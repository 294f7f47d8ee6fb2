// Validation: where each helper attribute may stand and which combinations
// are allowed. The first rule that fails is the one reported.
#pragma once

#include "base/slice.h"
#include "src/ast.h"

namespace mishapkit {

Status validate(const Input& input);
Status validate(const Struct& s);
Status validate(const Enum& e);
Status validate(const Variant& v);
Status validate(const Field& f);

Status check_non_field_attrs(const Attrs& attrs);
Status check_field_attrs(base::Slice<Field> fields);
bool same_member(const Field& a, const Field& b);
bool contains_non_static_lifetime(const syntax::Type& type);

}  // namespace mishapkit

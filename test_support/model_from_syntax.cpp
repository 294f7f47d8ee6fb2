// The model's constructors as results, for the tests and tools: the driver
// fills its model in place (Input::fill), so the crate needs none of them.
#include <utility>

#include "src/ast.h"

namespace mishapkit {

Result<Input> Input::from_syntax(const syntax::DeriveInput& input) {
  Input out;
  if (auto status = fill(out, input); !status) return std::move(status.error());
  return out;
}

Result<Struct> Struct::from_syntax(const syntax::DeriveInput& input) {
  auto model = Input::from_syntax(input);
  if (!model) return std::move(model.error());
  if (model->kind != Input::Kind::Struct) return syntax::error_over(input.tokens, "not a struct");
  return std::move(model->struct_item);
}

Result<Enum> Enum::from_syntax(const syntax::DeriveInput& input) {
  auto model = Input::from_syntax(input);
  if (!model) return std::move(model.error());
  if (model->kind != Input::Kind::Enum) return syntax::error_over(input.tokens, "not an enum");
  return std::move(model->enum_item);
}

}  // namespace mishapkit

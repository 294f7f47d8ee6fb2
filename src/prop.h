// Field roles: which field is the source, the backtrace, the from field.
// One place for each rule; validation and generation only ask.
#pragma once

#include "base/slice.h"
#include "src/ast.h"

namespace mishapkit {

const Field* from_field(base::Slice<Field> fields);
const Field* source_field(base::Slice<Field> fields);
const Field* backtrace_field(base::Slice<Field> fields);
const Field* distinct_backtrace_field(const Field& backtrace, const Field* from);
bool type_is_backtrace(const syntax::Type& type);

const Field* from_field(const Struct& s);
const Field* source_field(const Struct& s);
const Field* backtrace_field(const Struct& s);
const Field* distinct_backtrace_field(const Struct& s);

const Field* from_field(const Variant& v);
const Field* source_field(const Variant& v);
const Field* backtrace_field(const Variant& v);
const Field* distinct_backtrace_field(const Variant& v);

bool has_source(const Enum& e);
bool has_backtrace(const Enum& e);
bool has_display(const Enum& e);

bool is_backtrace(const Field& field);
Span source_span(const Field& field);

}  // namespace mishapkit

#include "src/prop.h"

#include "src/span.h"

namespace mishapkit {

const Field* from_field(base::Slice<Field> fields) {
  for (const Field& field : fields) {
    if (field.attrs.from != nullptr) return &field;
  }
  return nullptr;
}

const Field* source_field(base::Slice<Field> fields) {
  // An explicit attribute anywhere in the list beats a field that merely
  // happens to be called `source`, so the name is only a second pass.
  for (const Field& field : fields) {
    if (field.attrs.from != nullptr || field.attrs.source != nullptr) return &field;
  }
  for (const Field& field : fields) {
    // Compared as written: `r#source` is a deliberate opt-out.
    static constexpr base::Str kSource = "source";  // a literal costs a strlen call
    if (field.member.kind == Member::Kind::Named && field.member.ident.text.equals(kSource)) {
      return &field;
    }
  }
  return nullptr;
}

const Field* backtrace_field(base::Slice<Field> fields) {
  for (const Field& field : fields) {
    if (field.attrs.backtrace != nullptr) return &field;
  }
  for (const Field& field : fields) {
    if (is_backtrace(field)) return &field;
  }
  return nullptr;
}

const Field* distinct_backtrace_field(const Field& backtrace, const Field* from) {
  // A from field that is also the backtrace is filled by the conversion
  // itself; it must not be captured a second time.
  if (from != nullptr && from->member == backtrace.member) return nullptr;
  return &backtrace;
}

bool type_is_backtrace(const syntax::Type& type) {
  // Purely syntactic: `&Backtrace`, `(Backtrace)` and `Option<Backtrace>` are
  // not looked through, and the leading segments do not matter.
  if (type.kind != syntax::Type::Kind::Path || type.path.segments.empty()) return false;
  const syntax::PathSegment& last = type.path.segments.back();
  // A constant: unoptimised, a literal's length is a strlen call on every test.
  static constexpr base::Str kBacktrace = "Backtrace";
  if (last.ident == nullptr || !last.ident->is_ident(kBacktrace)) return false;
  switch (last.args) {
    case syntax::PathSegment::Args::None:
      return true;
    case syntax::PathSegment::Args::Angle:
      return last.angle_args.empty();
    case syntax::PathSegment::Args::Parenthesized:
      return false;
  }
  return false;
}

const Field* from_field(const Struct& s) { return from_field(s.fields); }
const Field* source_field(const Struct& s) { return source_field(s.fields); }
const Field* backtrace_field(const Struct& s) { return backtrace_field(s.fields); }
const Field* distinct_backtrace_field(const Struct& s) {
  const Field* backtrace = backtrace_field(s);
  return backtrace == nullptr ? nullptr : distinct_backtrace_field(*backtrace, from_field(s));
}

const Field* from_field(const Variant& v) { return from_field(v.fields); }
const Field* source_field(const Variant& v) { return source_field(v.fields); }
const Field* backtrace_field(const Variant& v) { return backtrace_field(v.fields); }
const Field* distinct_backtrace_field(const Variant& v) {
  const Field* backtrace = backtrace_field(v);
  return backtrace == nullptr ? nullptr : distinct_backtrace_field(*backtrace, from_field(v));
}

bool has_source(const Enum& e) {
  for (const Variant& v : e.variants) {
    if (source_field(v) != nullptr || v.attrs.transparent.has_value()) return true;
  }
  return false;
}

bool has_backtrace(const Enum& e) {
  for (const Variant& v : e.variants) {
    if (backtrace_field(v) != nullptr) return true;
  }
  return false;
}

bool has_display(const Enum& e) {
  if (e.attrs.display.has_value()) return true;
  if (e.attrs.transparent.has_value()) return true;
  for (const Variant& v : e.variants) {
    if (v.attrs.display.has_value()) return true;
  }
  // Vacuously true for an enum without variants: `match *self {}` displays it.
  for (const Variant& v : e.variants) {
    if (!v.attrs.transparent.has_value()) return false;
  }
  return true;
}

bool is_backtrace(const Field& field) { return field.backtrace_type; }

Span source_span(const Field& field) {
  // Only single-identifier paths are ever recorded, so path_ident is set.
  if (field.attrs.source != nullptr) return field.attrs.source->path_ident->span;
  if (field.attrs.from != nullptr) return field.attrs.from->path_ident->span;
  return member_span(field.member);
}

}  // namespace mishapkit

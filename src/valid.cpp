/*
 * Checks a parsed struct or enum against the rules for its attributes and stops at the first rule
 * broken, returning an error placed over the tokens at fault. Control runs from the item down to
 * its variants and then its fields. At each level misplaced attributes are looked for first, then
 * the field list as a whole, then the fields one by one. Nothing is changed on the way; the field
 * roles are asked of src/prop.h, so the checks rest on the same answers as its other callers.
 */
#include "src/valid.h"

#include "base/int_types.h"
#include "base/sorted.h"
#include "base/str.h"
#include "base/string_index.h"
#include "base/vec.h"
#include "src/prop.h"
#include "syntax/print.h"

namespace mishapkit {

namespace valid_detail {

using syntax::error_over;

inline Status ok() { return syntax::Ok{}; }

// Shared by structs and variants, which differ in where a wrong count is reported and in the
// wording for a source attribute. A `#[from]` on the single field passes, since only
// `attrs.source` is looked at.
inline Status check_transparent_fields(base::Slice<Field> fields, Tokens count_error_over,
                                       const char* source_message) {
  if (fields.size() != 1) {
    return error_over(count_error_over, "#[error(transparent)] requires exactly one field");
  }
  for (const Field& field : fields) {
    if (field.attrs.source != nullptr) {
      return error_over(field.attrs.source->tokens, source_message);
    }
  }
  return ok();
}

}  // namespace valid_detail

Status validate(const Input& input) {
  // `as_struct` gives null when the item is an enum, and only then is `enum_item` read.
  if (const auto* s = input.as_struct()) return validate(*s);
  return validate(input.enum_item);
}

Status validate(const Struct& s) {
  if (auto st = check_non_field_attrs(s.attrs); !st) return st;
  if (s.attrs.transparent) {
    if (auto st = valid_detail::check_transparent_fields(
            s.fields, s.attrs.transparent->attribute->tokens,
            "transparent error struct can't contain #[source]");
        !st) {
      return st;
    }
  }
  // Runs before the per-field checks, so a duplicate attribute in the list is reported ahead of a
  // display attribute on a field.
  if (auto st = check_field_attrs(s.fields); !st) return st;
  for (const Field& field : s.fields) {
    if (auto st = validate(field); !st) return st;
  }
  return valid_detail::ok();
}

Status validate(const Enum& e) {
  if (auto st = check_non_field_attrs(e.attrs); !st) return st;
  // Asked once for the whole enum, because one variant's message obliges the others to have one.
  // With a message on `A` and nothing on `B`, this is true and `B` is rejected below. With `A`
  // transparent and `B` bare it is false, and both pass.
  const bool display = has_display(e);
  for (const Variant& v : e.variants) {
    // The variant's own errors come before the missing message. This also settles that a variant
    // has at most one `#[from]` field, so the count and the comparison below can take the first
    // one found.
    if (auto st = validate(v); !st) return st;
    if (display && !v.attrs.display && !v.attrs.transparent) {
      return syntax::error_over(v.syntax->tokens, "missing #[error(\"...\")] display attribute");
    }
  }
  // Two conversions from the same type would be conflicting `From` impls.
  // Types are compared as written, so `io::Error` and `std::io::Error` pass
  // here and are left to the compiler. Most enums convert from one type or
  // none, and then there is nothing to print and compare.
  size_t conversions = 0;
  for (const Variant& v : e.variants) {
    if (from_field(v) != nullptr) ++conversions;
  }
  if (conversions < 2) return valid_detail::ok();
  base::StringIndex from_types;
  for (const Variant& v : e.variants) {
    const Field* from = from_field(v);
    if (from == nullptr) continue;
    // `insert` refuses a text already present, so the error falls on the later variant: if `A` and
    // `B` both convert from `io::Error`, `A` is recorded and `B`'s field is reported.
    if (!from_types.insert(syntax::to_string(from->field_type->tokens))) {
      return syntax::error_over(from->syntax->tokens,
                                "cannot derive From because another variant has the same "
                                "source type");
    }
  }
  return valid_detail::ok();
}

Status validate(const Variant& v) {
  if (auto st = check_non_field_attrs(v.attrs); !st) return st;
  if (v.attrs.transparent) {
    // Unlike a struct, the count is reported over the variant: the attribute
    // may have been inherited from the enum and point far away.
    if (auto st = valid_detail::check_transparent_fields(
            v.fields, v.syntax->tokens, "transparent variant can't contain #[source]");
        !st) {
      return st;
    }
  }
  if (auto st = check_field_attrs(v.fields); !st) return st;
  for (const Field& field : v.fields) {
    if (auto st = validate(field); !st) return st;
  }
  return valid_detail::ok();
}

// Only a display attribute is looked for here; a transparent one on a field has already been
// rejected by `check_field_attrs`.
Status validate(const Field& f) {
  if (f.attrs.display) {
    return syntax::error_over(f.attrs.display->attribute->tokens,
                              "not expected here; the #[error(...)] attribute belongs on top of a "
                              "struct or an enum variant");
  }
  return valid_detail::ok();
}

// Used for structs, enums and variants alike. When several attributes are misplaced, the first in
// the order from, source, backtrace is reported.
Status check_non_field_attrs(const Attrs& attrs) {
  using syntax::error_over;
  if (attrs.from != nullptr) {
    return error_over(attrs.from->tokens,
                      "not expected here; the #[from] attribute belongs on a specific field");
  }
  if (attrs.source != nullptr) {
    return error_over(attrs.source->tokens,
                      "not expected here; the #[source] attribute belongs on a specific field");
  }
  if (attrs.backtrace != nullptr) {
    return error_over(attrs.backtrace->tokens,
                      "not expected here; the #[backtrace] attribute belongs on a specific field");
  }
  if (attrs.display && attrs.transparent) {
    return error_over(attrs.display->attribute->tokens,
                      "cannot have both #[error(transparent)] and a display attribute");
  }
  return valid_detail::ok();
}

// One pass finds the field holding each role and rejects duplicates; the rules that relate the
// roles to each other need the whole list and follow the loop.
Status check_field_attrs(base::Slice<Field> fields) {
  using syntax::error_over;
  const Field* from = nullptr;
  const Field* source = nullptr;
  const Field* backtrace = nullptr;
  bool has_backtrace = false;
  for (const Field& field : fields) {
    if (field.attrs.from != nullptr) {
      if (from != nullptr)
        return error_over(field.attrs.from->tokens, "duplicate #[from] attribute");
      from = &field;
    }
    if (field.attrs.source != nullptr) {
      if (source != nullptr) {
        return error_over(field.attrs.source->tokens, "duplicate #[source] attribute");
      }
      source = &field;
    }
    if (field.attrs.backtrace != nullptr) {
      if (backtrace != nullptr) {
        return error_over(field.attrs.backtrace->tokens, "duplicate #[backtrace] attribute");
      }
      backtrace = &field;
      has_backtrace = true;
    }
    if (field.attrs.transparent) {
      return error_over(field.attrs.transparent->attribute->tokens,
                        "#[error(transparent)] needs to go outside the enum or struct, not on an "
                        "individual field");
    }
    // A field recognised by its type sets only the flag, not `backtrace`, so it never counts as a
    // duplicate of an explicit `#[backtrace]`.
    if (is_backtrace(field)) has_backtrace = true;
  }

  // Both attributes on one field are accepted; they conflict only when they sit on different
  // fields.
  if (from != nullptr && source != nullptr && !same_member(*from, *source)) {
    return error_over(from->attrs.from->tokens,
                      "#[from] is only supported on the source field, not any other field");
  }
  if (from != nullptr) {
    // The generated `From` can fill the source and a captured backtrace and
    // nothing else.
    size_t max_fields = 1;
    // An explicit attribute decides before a field's type does, as in `backtrace_field`. A
    // `#[from]` field beside a plain `Backtrace` field gives a limit of 2 and passes, while a
    // third field exceeds it. With `#[backtrace]` on the `#[from]` field itself the limit is 1, so
    // any second field is an error.
    if (backtrace != nullptr) {
      max_fields = same_member(*backtrace, *from) ? 1 : 2;
    } else if (has_backtrace) {
      max_fields = 2;
    }
    if (fields.size() > max_fields) {
      return error_over(from->attrs.from->tokens,
                        "deriving From requires no fields other than source and backtrace");
    }
  }
  // Only an explicit attribute subjects a field to this rule; a field that is
  // the source by its name alone is not checked.
  const Field* checked = source != nullptr ? source : from;
  if (checked != nullptr && contains_non_static_lifetime(*checked->field_type)) {
    return error_over(checked->field_type->tokens,
                      "non-static lifetimes are not allowed in the source of an error, because "
                      "std::error::Error requires the source is dyn Error + 'static");
  }
  return valid_detail::ok();
}

// Compares the members, not the addresses, so the answer means something only for two fields of
// the same list.
bool same_member(const Field& a, const Field& b) {
  if (a.member.kind != b.member.kind) {
    syntax::internal_error("same_member: named and unnamed fields in one list");
  }
  return a.member == b.member;
}

// Looks for a named lifetime other than `'static` in the places a path or reference shows it.
// `Foo<'a>` is caught directly and `Box<&'a str>` through the recursion on its type argument,
// while `Foo<'static>` passes, as does a reference with no lifetime written.
bool contains_non_static_lifetime(const syntax::Type& type) {
  using Kind = syntax::Type::Kind;
  switch (type.kind) {
    case Kind::Path: {
      // Only the last segment's angle arguments are walked; a lifetime hidden
      // in a qualified-self prefix or earlier segment is left to the compiler.
      if (type.path.segments.empty()) return false;
      const syntax::PathSegment& last = type.path.segments.back();
      if (last.args != syntax::PathSegment::Args::Angle) return false;
      for (const syntax::GenericArgument& arg : last.angle_args) {
        switch (arg.kind) {
          case syntax::GenericArgument::Kind::Lifetime:
            if (syntax::lifetime_name(arg.lifetime) != "static") return true;
            break;
          case syntax::GenericArgument::Kind::Type:
            if (contains_non_static_lifetime(*arg.type)) return true;
            break;
          default:
            break;
        }
      }
      return false;
    }
    case Kind::Reference:
      // The referenced type is not walked: `&'static Inner<'a>` passes.
      return type.lifetime != nullptr && syntax::lifetime_name(type.lifetime) != "static";
    // Tuples, trait objects and other kinds count as having none, even when a lifetime is written
    // inside them.
    default:
      return false;
  }
}

}  // namespace mishapkit

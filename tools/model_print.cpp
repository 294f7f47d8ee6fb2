#include "tools/model_print.h"

#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "src/attr.h"
#include "src/prop.h"
#include "src/span.h"
#include "syntax/print.h"
#include "tools/std_interop.h"

namespace expand_tool::model_detail {

using mishapkit::Attrs;
using mishapkit::Field;
using mishapkit::Member;
using syntax::Span;
using syntax::Tokens;

// Indented `key: value` lines. Everything goes through here, so the layout
// stays the same for items, variants and fields.
class Printer {
 public:
  Printer(std::string_view file, const syntax::SpanTable& spans) : file_(file), spans_(spans) {}

  // One line per entry, whatever the text holds: a message written over
  // several lines keeps its line breaks as `\n` (and `\r`, `\t`).
  void line(int depth, std::string_view text) {
    out_.append(static_cast<std::size_t>(depth) * 2, ' ');
    for (const char c : text) {
      switch (c) {
        case '\n':
          out_ += "\\n";
          break;
        case '\r':
          out_ += "\\r";
          break;
        case '\t':
          out_ += "\\t";
          break;
        default:
          out_.push_back(c);
      }
    }
    out_.push_back('\n');
  }
  void entry(int depth, std::string_view key, std::string_view value) {
    line(depth, std::string(key) + ": " + std::string(value));
  }

  // `file:line:col`, for pieces a reader looks up in the source.
  [[nodiscard]] std::string location(Span span) const {
    const syntax::SpanInfo* at = spans_.find(span);
    if (at == nullptr) return "call site";
    return std::string(file_) + ":" + line_col(*at);
  }
  // `line:col` alone, where the file is plain from the context.
  [[nodiscard]] std::string short_location(Span span) const {
    const syntax::SpanInfo* at = spans_.find(span);
    return at == nullptr ? "call site" : line_col(*at);
  }

  std::string take() { return std::move(out_); }

 private:
  static std::string line_col(const syntax::SpanInfo& at) {
    return std::to_string(at.line) + ":" + std::to_string(at.column);
  }

  std::string_view file_;
  const syntax::SpanTable& spans_;
  std::string out_;
};

std::string_view yes_no(bool value) { return value ? "true" : "false"; }

// The readable printer breaks lines after braces; a model line holds one
// piece of syntax, so every run of white space between tokens becomes one
// space. A literal's own text is kept as written: the literals stand in the
// printed text as numbered markers (a character no token's text holds)
// until the white space is settled.
std::string one_line(Tokens tokens) {
  constexpr char kMarker = '\x01';
  std::vector<syntax::Token> marked(tokens.begin(), tokens.end());
  std::vector<std::string> literals;
  for (syntax::Token& t : marked) {
    if (!t.is_literal()) continue;
    literals.emplace_back(t.text.data(), t.text.size());
    t.text = base::String(kMarker + std::to_string(literals.size() - 1) + kMarker);
  }
  const std::string text = syntax::pretty(Tokens(marked.data(), marked.size()));
  std::string out;
  bool space = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\n' || c == '\t') {
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    if (c != kMarker) {
      out.push_back(c);
      continue;
    }
    const std::size_t end = text.find(kMarker, i + 1);
    out += literals[std::stoul(text.substr(i + 1, end - i - 1))];
    i = end;
  }
  return out;
}

std::string field_bounds(const base::Vec<mishapkit::FieldBound>& bounds) {
  if (bounds.empty()) return "none";
  std::string out;
  for (const mishapkit::FieldBound& bound : bounds) {
    if (!out.empty()) out += ", ";
    out += std::to_string(bound.index) + ": " + std::string(mishapkit::trait_name(bound.trait));
  }
  return out;
}

void print_display(Printer& p, int depth, const mishapkit::Display& display,
                   std::string_view note) {
  p.entry(depth, "display",
          display.format.text + " at " + p.location(display.format.span) + std::string(note));
  // The arguments are kept as they follow the message in `write!`, after a
  // comma; the model lists them alone.
  Tokens args = display.args;
  if (!args.empty() && args.front().is_punct(',')) args = args.subspan(1);
  p.entry(depth + 1, "args", args.empty() ? "none" : one_line(args));
  p.entry(depth + 1, "needs_write_macro", yes_no(display.needs_write_macro));
  p.entry(depth + 1, "uses_as_display", yes_no(display.uses_as_display));
  p.entry(depth + 1, "field_bounds", field_bounds(display.field_bounds));
}

void print_marker(Printer& p, int depth, std::string_view key, const syntax::Attribute* attribute) {
  if (attribute == nullptr) return;
  p.entry(depth, key,
          one_line(attribute->tokens) + " at " + p.location(attribute->tokens.front().span));
}

// What an item, variant or field carries besides its display message.
// Absent attributes are left out: a field usually has none.
void print_markers(Printer& p, int depth, const Attrs& attrs, std::string_view transparent_note) {
  if (attrs.transparent) {
    // The keyword's span is the one the generated code uses.
    p.entry(depth, "transparent",
            one_line(attrs.transparent->attribute->tokens) + " at " +
                p.location(attrs.transparent->span) + std::string(transparent_note));
  }
  print_marker(p, depth, "source", attrs.source);
  print_marker(p, depth, "backtrace", attrs.backtrace);
  print_marker(p, depth, "from", attrs.from);
}

std::string member(const Printer& p, const Member& m) {
  if (m.kind == Member::Kind::Named) return m.ident.text;
  return std::to_string(m.index) + " at " + p.short_location(mishapkit::member_span(m));
}

// The roles the generators will give the field, with the reason for each,
// since a source or backtrace is also found by name or by type.
std::string roles(const Field& field, std::span<const Field> fields) {
  std::string out;
  const auto add = [&out](std::string_view role) {
    if (!out.empty()) out += ", ";
    out += role;
  };
  if (mishapkit::source_field(fields) == &field) {
    add(field.attrs.from != nullptr     ? "source (#[from])"
        : field.attrs.source != nullptr ? "source (#[source])"
                                        : "source (by its name)");
  }
  if (mishapkit::backtrace_field(fields) == &field) {
    add(field.attrs.backtrace != nullptr ? "backtrace (#[backtrace])" : "backtrace (by its type)");
  }
  if (mishapkit::from_field(fields) == &field) add("from");
  return out.empty() ? "none" : out;
}

void print_fields(Printer& p, int depth, std::span<const Field> fields) {
  if (fields.empty()) {
    p.entry(depth, "fields", "none");
    return;
  }
  for (const Field& field : fields) {
    const std::string name = field.member.kind == Member::Kind::Named
                                 ? std::string(field.member.ident.text)
                                 : std::to_string(field.member.index);
    p.line(depth, "field " + name + ": " + one_line(field.field_type->tokens));
    p.entry(depth + 1, "member", member(p, field.member));
    // A message on a field is misplaced (validation says so); it is shown
    // as written, never rewritten.
    if (field.attrs.display) print_display(p, depth + 1, *field.attrs.display, "");
    print_markers(p, depth + 1, field.attrs, "");
    p.entry(depth + 1, "mentions_type_param", yes_no(field.mentions_type_param));
    p.entry(depth + 1, "roles", roles(field, fields));
  }
}

void print_header(Printer& p, std::string_view kind, const syntax::Token& name,
                  const syntax::Generics& generics) {
  // The angle brackets are printed here: the readable printer sets a lone
  // `<` apart as it would a comparison.
  const Tokens params = generics.params_tokens;
  const std::string angle =
      params.size() < 2 ? "" : "<" + one_line(params.subspan(1, params.size() - 2)) + ">";
  p.line(0, std::string(kind) + " " + name.text + angle + " at " + p.location(name.span));
  if (generics.where_clause && !generics.where_clause->predicates.empty()) {
    p.line(1, one_line(generics.where_clause->tokens));
  }
}

void print_struct(Printer& p, const mishapkit::Struct& s) {
  print_header(p, "struct", s.name, *s.generics);
  if (s.attrs.display) {
    print_display(p, 1, *s.attrs.display, "");
  } else {
    p.entry(1, "display", "none");
  }
  print_markers(p, 1, s.attrs, "");
  print_fields(p, 1, s.fields);
}

void print_enum(Printer& p, const mishapkit::Enum& e) {
  print_header(p, "enum", e.name, *e.generics);
  if (e.attrs.display) {
    print_display(p, 1, *e.attrs.display, " (as written; each variant rewrites its own copy)");
  } else if (mishapkit::has_display(e)) {
    // The enum is displayed all the same (has_display below): say how, so
    // that the two lines agree.
    p.entry(1, "display",
            e.attrs.transparent
                ? "none on the enum, transparent: a variant without a message shows its field"
            : e.variants.empty() ? "none on the enum, which has no variant to show"
                                 : "none on the enum, each variant has its own");
  } else {
    p.entry(1, "display", "none");
  }
  print_markers(p, 1, e.attrs, "");
  p.entry(1, "has_source", yes_no(mishapkit::has_source(e)));
  p.entry(1, "has_backtrace", yes_no(mishapkit::has_backtrace(e)));
  p.entry(1, "has_display", yes_no(mishapkit::has_display(e)));
  if (e.variants.empty()) p.entry(1, "variants", "none");
  for (const mishapkit::Variant& v : e.variants) {
    p.line(1, "variant " + v.name.text + " at " + p.location(v.name.span));
    // Inherited records still point at the enum's attribute.
    const auto inherited = [](const syntax::Attribute* own, const syntax::Attribute* enums) {
      return own != nullptr && own == enums;
    };
    if (v.attrs.display) {
      const bool copy =
          e.attrs.display && inherited(v.attrs.display->attribute, e.attrs.display->attribute);
      print_display(p, 2, *v.attrs.display, copy ? " (inherited from the enum)" : "");
    } else {
      p.entry(2, "display", "none");
    }
    const bool copy = v.attrs.transparent && e.attrs.transparent &&
                      inherited(v.attrs.transparent->attribute, e.attrs.transparent->attribute);
    print_markers(p, 2, v.attrs, copy ? " (inherited from the enum)" : "");
    print_fields(p, 2, v.fields);
  }
}

}  // namespace expand_tool::model_detail

namespace expand_tool {

std::string print_model(const mishapkit::Input& input, std::string_view file,
                        const syntax::SpanTable& spans) {
  model_detail::Printer p(file, spans);
  if (const auto* s = input.as_struct()) {
    model_detail::print_struct(p, *s);
  } else {
    model_detail::print_enum(p, input.enum_item);
  }
  return p.take();
}

}  // namespace expand_tool

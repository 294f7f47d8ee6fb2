#include "src/attr.h"

#include "base/int_types.h"
#include "base/move.h"
#include "base/str.h"
#include "syntax/keyword.h"
#include "syntax/literal.h"
#include "syntax/quote.h"

namespace mishapkit::attr_detail {

using syntax::Delimiter;
using syntax::Spacing;
using syntax::TokenKind;

// Punctuation after which an expression starts, judged one character at a
// time, so both characters of `==` or `->` count. (Keywords are flagged in
// syntax/keyword.h.)
constexpr base::Str kExprStartPuncts = "+&!^,/=><|%;*-";
static_assert(kExprStartPuncts.size() == 14);

bool starts_expression(const Token& t) {
  if (t.kind == TokenKind::Ident) {
    return (syntax::keyword_uses(t.text) & syntax::kBeforeExpression) != 0;
  }
  return t.kind == TokenKind::Punct && kExprStartPuncts.find(t.punct) != base::Str::npos;
}

bool is_field_name(const Token& t) {
  return t.kind == TokenKind::Ident && (syntax::keyword_uses(t.text) & syntax::kNotAField) == 0;
}

// A literal that starts with a digit but is no integer is a float (`0.1`, `1e3`).
bool is_float_literal(const Token& t) {
  return t.kind == TokenKind::Literal && !t.text.empty() && t.text[0] >= '0' && t.text[0] <= '9' &&
         !syntax::parse_integer_literal(t.text).has_value();
}

// One piece of a `0.1` literal as a field index: an unsuffixed integer that
// fits in 32 bits.
base::Opt<uint32_t> tuple_index(base::Str piece) {
  auto literal = syntax::parse_integer_literal(piece);
  if (!literal || !literal->suffix.empty()) return {};
  return syntax::integer_value_u32(*literal);
}

// `0.1` as the two indices of `_0.1`; nothing when the text is not exactly two
// such pieces (`1e3`, `1.`, `0.1f32`).
struct IndexPair {
  uint32_t first = 0;
  uint32_t second = 0;
};
base::Opt<IndexPair> tuple_index_pair(base::Str text) {
  const auto dot = text.find('.');
  if (dot == base::Str::npos) return {};
  const auto first = text.substr(0, dot);
  const auto second = text.substr(dot + 1);
  if (second.find('.') != base::Str::npos) return {};
  auto a = tuple_index(first);
  auto b = tuple_index(second);
  if (!a || !b) return {};
  return IndexPair{*a, *b};
}

// Checks that `source` or `backtrace` is written bare.
Status expect_bare(const Attribute& attribute) {
  switch (attribute.meta) {
    case Attribute::Meta::Path:
      return syntax::Ok{};
    case Attribute::Meta::List:
      return syntax::error_at(attribute.list->span_open, "unexpected token in attribute");
    case Attribute::Meta::NameValue:
      return syntax::error_at(attribute.eq->span, "unexpected token in attribute");
  }
  return syntax::internal_error_diagnostic("unknown attribute form");
}

// A bare marker attribute (`#[source]`, `#[backtrace]`, `#[from]`) recorded once.
Status record_once(const Attribute*& slot, const Attribute& attribute, const char* duplicate) {
  if (slot != nullptr) return syntax::error_over(attribute.tokens, duplicate);
  slot = &attribute;
  return syntax::Ok{};
}

// The span a diagnostic "at" a token uses: a group is pointed at by its
// opening delimiter.
Span span_at(const Token& t) { return t.is_open() ? t.span_open : t.span; }

}  // namespace mishapkit::attr_detail

namespace mishapkit {

base::String binding_name(uint32_t index) {
  // `_` and the digits written into one buffer and taken in one append: no
  // temporary strings, and no strlen for the underscore.
  char text[1 + base::kMaxDecimalDigits];
  char* const end = text + sizeof text;
  char* first = base::decimal_digits(index, end);
  *--first = '_';
  return base::String(base::Str(first, static_cast<size_t>(end - first)));
}

base::Str trait_name(Trait trait) {
  switch (trait) {
    case Trait::Debug:
      return "Debug";
    case Trait::Display:
      return "Display";
    case Trait::Octal:
      return "Octal";
    case Trait::LowerHex:
      return "LowerHex";
    case Trait::UpperHex:
      return "UpperHex";
    case Trait::Pointer:
      return "Pointer";
    case Trait::Binary:
      return "Binary";
    case Trait::LowerExp:
      return "LowerExp";
    case Trait::UpperExp:
      return "UpperExp";
  }
  syntax::internal_error("unknown formatting trait");
  return "";
}

namespace {

constexpr size_t kTraits = static_cast<size_t>(Trait::UpperExp) + 1;

// `::core::fmt::$name` for every trait, as that template expands with the
// trait's name: built by the compiler, as the templates are, so no derive
// builds them and no guard stands around them.
struct TraitPaths {
  static constexpr size_t kLength = 9;
  Token of[kTraits][kLength];

  constexpr TraitPaths() {
    constexpr const char* kNames[kTraits] = {"Debug",    "Display",  "Octal",
                                             "LowerHex", "UpperHex", "Pointer",
                                             "Binary",   "LowerExp", "UpperExp"};
    for (size_t i = 0; i < kTraits; ++i) {
      Token* const t = of[i];
      // The template's own spacing: a `:` before another `:` or the `$` is joint.
      constexpr char kPunct[kLength] = {':', ':', 0, ':', ':', 0, ':', ':', 0};
      constexpr bool kJoint[kLength] = {true, false, false, true, false, false, true, true, false};
      for (size_t k = 0; k < kLength; ++k) {
        if (kPunct[k] == 0) {
          t[k].kind = syntax::TokenKind::Ident;
        } else {
          t[k].kind = syntax::TokenKind::Punct;
          t[k].punct = kPunct[k];
          t[k].spacing = kJoint[k] ? syntax::Spacing::Joint : syntax::Spacing::Alone;
        }
      }
      t[2].text.borrow_in_place("core", 4);
      t[5].text.borrow_in_place("fmt", 3);
      t[8].text.borrow_in_place(kNames[i], base::Str(kNames[i]).size());
    }
  }
};

constexpr TraitPaths kTraitPaths;

// The formatter parameter, at the mixed site.
struct Formatter {
  Token token;
  constexpr Formatter() {
    token.kind = syntax::TokenKind::Ident;
    token.text.borrow_in_place("__formatter", 11);
    token.span = Span::mixed_site();
  }
};
constexpr Formatter kFormatter;

}  // namespace

Tokens rendered(Trait trait) {
  const auto i = static_cast<size_t>(trait);
  if (i >= kTraits) {
    syntax::internal_error("unknown formatting trait");
    return Tokens();
  }
  return Tokens(kTraitPaths.of[i], TraitPaths::kLength);
}

const Token& formatter_ident() { return kFormatter.token; }

void render(const Display& display, TokenStream& out) {
  static constinit syntax::SharedTemplate write_macro("::core::write!($formatter, $format $args)");
  static constinit syntax::SharedTemplate write_str("$formatter.write_str($format)");
  if (display.needs_write_macro) {
    write_macro.expand(
        out, Span::call_site(),
        {{"formatter", formatter_ident()}, {"format", display.format}, {"args", display.args}});
  } else {
    write_str.expand(out, Span::call_site(),
                     {{"formatter", formatter_ident()}, {"format", display.format}});
  }
}

base::Opt<Span> span(const Attrs& attrs) {
  if (attrs.display) return attrs.display->format.span;
  if (attrs.transparent) return attrs.transparent->span;
  return {};
}

Result<Attrs> get(base::Slice<Attribute> attrs) {
  Attrs out;
  if (auto status = get(out, attrs); !status) return base::move(status.error());
  return out;
}

Status get(Attrs& out, base::Slice<Attribute> attrs) {
  using attr_detail::expect_bare;
  using attr_detail::record_once;
  for (const Attribute& attribute : attrs) {
    if (attribute.path_ident == nullptr) continue;
    // Constants: unoptimised, a literal's length is a strlen call on every
    // comparison, and every attribute of every item, variant and field is
    // compared here.
    static constexpr base::Str kError = "error";
    static constexpr base::Str kSource = "source";
    static constexpr base::Str kBacktrace = "backtrace";
    static constexpr base::Str kFrom = "from";
    const base::Str name = attribute.path_ident->text;
    if (name == kError) {
      if (auto status = parse_error_attribute(out, attribute); !status) return status;
    } else if (name == kSource) {
      if (auto status = expect_bare(attribute); !status) return status;
      if (auto status = record_once(out.source, attribute, "duplicate #[source] attribute");
          !status) {
        return status;
      }
    } else if (name == kBacktrace) {
      if (auto status = expect_bare(attribute); !status) return status;
      if (auto status = record_once(out.backtrace, attribute, "duplicate #[backtrace] attribute");
          !status) {
        return status;
      }
    } else if (name == kFrom) {
      // `#[from(...)]` and `#[from = ...]` belong to someone else's derive.
      if (attribute.meta != Attribute::Meta::Path) continue;
      if (auto status = record_once(out.from, attribute, "duplicate #[from] attribute"); !status) {
        return status;
      }
    }
  }
  return syntax::Ok{};
}

Status parse_error_attribute(Attrs& attrs, const Attribute& attribute) {
  switch (attribute.meta) {
    case Attribute::Meta::Path:
      return syntax::error_over(attribute.path,
                                "expected attribute arguments in parentheses: #[error(...)]");
    case Attribute::Meta::NameValue:
      return syntax::error_at(attribute.eq->span, "expected parentheses: #[error(...)]");
    case Attribute::Meta::List:
      break;
  }

  const Tokens arguments = syntax::group_contents(*attribute.list);
  const Span end_of_arguments = syntax::close_of(*attribute.list).span;

  // The first argument may come from a macro_rules fragment (`$msg:literal`,
  // `$kw:ident`), which the compiler hands over wrapped in invisible groups.
  const Token* first = arguments.empty() ? nullptr : &arguments[0];
  while (first != nullptr && first->is_open(syntax::Delimiter::None) && first->match == 2) ++first;
  const Tokens rest =
      arguments.empty() ? arguments : arguments.subspan(syntax::tree_size(arguments[0]));

  static constexpr base::Str kTransparent = "transparent";  // a literal costs a strlen call
  if (first != nullptr && first->is_ident(kTransparent)) {
    if (attrs.transparent) {
      return syntax::error_over(attribute.tokens, "duplicate #[error(transparent)] attribute");
    }
    attrs.transparent = TransparentAttr{&attribute, first->span};
    if (!rest.empty()) return syntax::error_at(attr_detail::span_at(rest[0]), "unexpected token");
    return syntax::Ok{};
  }

  if (first == nullptr) {
    return syntax::error_at(end_of_arguments, "unexpected end of input, expected string literal");
  }
  const Token& format = *first;
  if (!format.is_literal() || !syntax::is_string_literal(format.text)) {
    return syntax::error_at(attr_detail::span_at(arguments[0]), "expected string literal");
  }

  TokenStream args;
  const bool nothing_follows = rest.empty() || (rest.size() == 1 && rest[0].is_punct(','));
  if (!nothing_follows) {
    auto rewritten = parse_token_expr(rest, false);
    if (!rewritten) return rewritten.error();
    args = base::move(*rewritten);
  }

  if (attrs.display) {
    return syntax::error_over(attribute.tokens, "only one #[error(...)] attribute is allowed");
  }
  Display* const room = attrs.display.emplace();
  if (room == nullptr) return syntax::out_of_memory();
  Display& display = *room;
  display.attribute = &attribute;
  display.format = format;
  display.needs_write_macro = !args.empty();
  display.args = base::move(args);
  return syntax::Ok{};
}

Result<TokenStream> parse_token_expr(Tokens tokens, bool expr_start) {
  using namespace attr_detail;
  TokenStream out;
  size_t i = 0;
  while (i < tokens.size()) {
    const Token& t = tokens[i];
    if (expr_start && t.is_punct('.') && i + 1 < tokens.size()) {
      const Token& next = tokens[i + 1];
      // A field reference names the field's generated binding: it is only
      // located at the user's tokens and resolves where the binding is.
      // (Message rewriting gives a name that is no field its own span back.)
      if (is_field_name(next)) {
        Token field = next;
        field.span = Span::located_at(next.span);
        out.push(base::move(field));
        expr_start = false;
        i += 2;
        continue;
      }
      if (next.is_literal()) {
        if (auto literal = syntax::parse_integer_literal(next.text)) {
          if (!literal->suffix.empty()) {
            return syntax::error_at(next.span, "expected unsuffixed integer");
          }
          auto index = syntax::integer_value_u32(*literal);
          if (!index) return syntax::error_at(next.span, "number too large to fit in target type");
          out.push_ident(binding_name(*index), Span::located_at(next.span));
          expr_start = false;
          i += 2;
          continue;
        }
        if (is_float_literal(next)) {
          if (auto pair = tuple_index_pair(next.text)) {
            out.push_ident(binding_name(pair->first), Span::located_at(next.span));
            out.push_punct('.', Spacing::Alone, next.span);
            out.push_literal(base::decimal(pair->second), next.span);
            expr_start = false;
            i += 2;
            continue;
          }
        }
      }
    }

    expr_start = starts_expression(t);
    if (t.is_open() && t.delimiter != Delimiter::None) {
      auto inner = parse_token_expr(syntax::group_contents(t), true);
      if (!inner) return inner.error();
      const size_t open = out.open_group(t.delimiter, t.span);
      out.append(*inner);
      out.close_group(open, t.span);
    } else {
      out.append(tokens.subspan(i, syntax::tree_size(t)));
    }
    i += syntax::tree_size(t);
  }
  return out;
}

}  // namespace mishapkit

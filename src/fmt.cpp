#include "src/fmt.h"

#include "base/int_types.h"
#include "base/move.h"
#include "base/opt.h"
#include "base/sorted.h"
#include "base/string_index.h"
#include "base/vec.h"
#include "syntax/ident_chars.h"
#include "syntax/keyword.h"
#include "syntax/literal.h"

namespace mishapkit::fmt_detail {

using syntax::Delimiter;
using syntax::Spacing;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// What `take_ident` collects is not always an identifier: `r#` alone, `r#1`,
// `r#self`. Such a placeholder is left to the compiler's format checking.
bool forms_identifier(base::Str text) {
  if (text.size() < 2 || text[0] != 'r' || text[1] != '#') return true;
  const auto rest = text.substr(2);
  if (syntax::ident_start_length(rest) == 0) return false;
  const unsigned uses = syntax::keyword_uses(rest);
  return uses == 0 || (uses & syntax::kRawable) != 0;
}

// A keyword that a field can only be named by as `r#word`, so that `{type}`
// can only mean a field declared `r#type` (the compiler reads `{type}` in a
// format string as that raw name too). The keywords of later editions are
// among them: `r#async` is the name `async` in every edition, and an
// argument `async = async` would not parse from 2018 on. A field an older
// edition declares plainly (`async` in 2015) is found by its own name first.
bool is_rawable_keyword(base::Str word) {
  return (syntax::keyword_uses(word) & syntax::kRawable) != 0;
}

// Constants for the texts tested once or more a placeholder: unoptimised, a
// literal's length is a strlen call each time.
constexpr base::Str kRawPrefix = "r#";
constexpr base::Str kAsDisplay = "as_display";

base::Opt<uint32_t> parse_u32(base::Str digits) {
  if (digits.empty()) return {};
  uint64_t value = 0;
  for (const char c : digits) {
    if (!is_digit(c)) return {};
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > UINT32_MAX) return {};
  }
  return static_cast<uint32_t>(value);
}

// The trait a placeholder's formatting options ask for, by their last character.
Trait trait_for(char last) {
  switch (last) {
    case '?':
      return Trait::Debug;
    case 'o':
      return Trait::Octal;
    case 'x':
      return Trait::LowerHex;
    case 'X':
      return Trait::UpperHex;
    case 'p':
      return Trait::Pointer;
    case 'b':
      return Trait::Binary;
    case 'e':
      return Trait::LowerExp;
    case 'E':
      return Trait::UpperExp;
    default:
      return Trait::Display;
  }
}

// Positions of the fields by member: named members by their text as written
// (so `r#type` and `type` differ), unnamed ones by index, which is their
// position. The first field with a name wins, as the compiler reports the
// others.
struct MemberIndex {
  base::Slice<Field> fields;
  base::StringIndex names;
  Vec<size_t> named_at;  // the field of each name, as `names` numbers them

  // A handful of fields, as most definitions have, is found by a scan
  // sooner than an index is built.
  static constexpr size_t kScanned = 8;

  explicit MemberIndex(base::Slice<Field> all) : fields(all) {
    if (fields.size() <= kScanned) return;
    for (size_t i = 0; i < fields.size(); ++i) {
      const Member& m = fields[i].member;
      if (m.kind == Member::Kind::Named && names.insert(m.ident.text)) named_at.push_back(i);
    }
  }

  [[nodiscard]] base::Opt<size_t> find(base::Str name) const {
    if (fields.size() <= kScanned) {
      for (size_t i = 0; i < fields.size(); ++i) {
        const Member& m = fields[i].member;
        if (m.kind == Member::Kind::Named && m.ident.text.equals(name)) return i;
      }
      return {};
    }
    const size_t k = names.find(name);
    // (Past named_at's end only when memory ran out while it was built.)
    if (k == base::StringIndex::npos || k >= named_at.size()) return {};
    return named_at[k];
  }
  [[nodiscard]] base::Opt<size_t> find(uint32_t index) const {
    if (index >= fields.size()) return {};
    const Member& m = fields[index].member;
    if (m.kind == Member::Kind::Named || m.index != index) return {};
    return static_cast<size_t>(index);
  }
};

// The format argument name for a field local: `r#type` -> `r_type`, and a
// leading underscore, which format arguments may not carry, gets `field_`.
// Most locals are their own name; only a changed one is built in `storage`.
base::Str format_var(base::Str local, base::String& storage) {
  if (local.starts_with(kRawPrefix)) {
    storage = "r_";
    storage += local.substr(2);
    return storage;
  }
  if (!local.starts_with('_')) return local;
  storage = "field_";
  storage += local;
  return storage;
}

size_t next_named_arg(Tokens tokens, size_t from) {
  const Token* const first = tokens.data();
  const Token* const end = first + tokens.size();
  for (const Token* t = first + from; t < end; t += syntax::tree_size(*t)) {
    if (end - t > 2 && t[0].is_punct(',') && t[1].is_ident() && t[2].is_punct('=')) {
      return static_cast<size_t>(t + 1 - first);
    }
  }
  return kNone;
}

// The names the arguments give, explicit ones and those the rewrite adds,
// held as the positions of their name tokens in the arguments: a message
// names a few, which a scan finds sooner than an index of copied names is
// built (an allocation per message). Past a handful they go into an index,
// so a message with many stays linear.
class ArgNames {
 public:
  explicit ArgNames(const Vec<Token>& args) : args_(args) {
    for (size_t i = next_named_arg(args, 0); i != kNone; i = next_named_arg(args, i + 2)) {
      add(i);
    }
  }

  [[nodiscard]] bool contains(base::Str name) const {
    if (count_ > kScanned) return more_.contains(name);
    for (size_t k = 0; k < count_; ++k) {
      if (args_[at_[k]].text.equals(name)) return true;
    }
    return false;
  }

  // Records the name token at `index` of the arguments.
  void add(size_t index) {
    if (count_ < kScanned) {
      at_[count_++] = index;
      return;
    }
    if (count_ == kScanned) {
      for (size_t k = 0; k < kScanned; ++k) more_.insert(args_[at_[k]].text);
      ++count_;
    }
    more_.insert(args_[index].text);
  }

 private:
  static constexpr size_t kScanned = 8;
  const Vec<Token>& args_;  // read afresh each time: it grows as names are added
  // Only the first count_ entries are read, each written first.
  size_t at_[kScanned];  // NOLINT(cppcoreguidelines-pro-type-member-init)
  size_t count_ = 0;     // past kScanned: the names are in more_
  base::StringIndex more_;
};

// Attribute parsing located the field references of explicit arguments
// (`.name`, `.N`) at the user's tokens with the bindings' hygiene. One that
// names no field here gets its own span back: the compiler's complaint about
// it then reads exactly as on hand-written code.
void unlocate_non_fields(TokenStream& args, const MemberIndex& members) {
  for (Token& t : args.tokens) {
    if (!t.is_ident() || t.span.kind != Span::Kind::LocatedAt) continue;
    base::Str text = t.text;
    if (members.find(text)) continue;
    if (text.starts_with('_')) {
      const auto index = parse_u32(text.substr(1));
      if (index && members.find(*index)) continue;
    }
    t.span = Span{t.span.id};
  }
}

// A quoted literal with neither braces nor escapes: its text is its value
// and it holds no placeholder. (An escape may spell a brace.)
bool is_plain_message(base::Str literal) {
  // Searched for one character at a time: each search is the C library's,
  // fast even where the core is built unoptimised.
  return literal.size() >= 2 && literal[0] == '"' && literal.find('{') == base::Str::npos &&
         literal.find('}') == base::Str::npos && literal.find('\\') == base::Str::npos;
}

// The value of a message literal: most are quoted text without escapes or
// CRs, which is its own value; only the others are resolved, into `storage`.
base::Str message_value(base::Str literal, base::String& storage) {
  if (literal.size() >= 2 && literal[0] == '"' && literal[literal.size() - 1] == '"') {
    const base::Str body = literal.substr(1, literal.size() - 2);
    if (body.find('\\') == base::Str::npos && body.find('\r') == base::Str::npos &&
        body.find('"') == base::Str::npos) {
      return body;
    }
  }
  auto value = syntax::string_literal_value(literal);
  if (!value) {
    syntax::internal_error("a message literal is not a string literal");
    return base::Str();
  }
  storage = base::move(*value);
  return storage;
}

base::Str take_digits(base::Str& text) {
  size_t n = 0;
  while (n < text.size() && is_digit(text[n])) ++n;
  const base::Str digits = text.substr(0, n);
  text.remove_prefix(n);
  return digits;
}

base::Str take_name(base::Str& text) {
  const size_t prefix = text.starts_with(kRawPrefix) ? 2 : 0;
  const size_t n = prefix + syntax::ident_continue_length(text.substr(prefix));
  const base::Str name = text.substr(0, n);
  text.remove_prefix(n);
  return name;
}

// A placeholder that names a field or an argument, as the first pass finds
// it: `{name}`, `{name:?}`, `{0}` of a tuple field, `{type}` of a field
// declared `r#type`.
struct Placeholder {
  enum class Kind : uint8_t {
    Index,    // `{0}`: a tuple field, by position
    Name,     // `{name}`: a field, or an argument the user means to give
    Keyword,  // `{type}`: the field declared `r#type`
  };
  Kind kind = Kind::Name;
  // The name as written: [name_at, name_end) of the message's value.
  size_t name_at = 0;
  size_t name_end = 0;
  base::Opt<size_t> field;       // the field's position; none for a name no field has
  Trait trait = Trait::Display;  // what a field is formatted with
};

// The first pass: the placeholders of the message `value` that name a field
// or an argument, in order. None when one is malformed (a `{` that ends the
// message, an index past 32 bits, a field's placeholder never closed), which
// leaves the whole message as written.
base::Opt<Vec<Placeholder>> find_placeholders(base::Str value, const MemberIndex& members) {
  Vec<Placeholder> found;
  // `rest` is the text still to scan; it only ever shrinks from the front, so
  // the whole scan is linear in the message.
  base::Str rest = value;
  const size_t total = value.size();
  // Offset of the next `}` from the start of the message, kept across
  // placeholders so that many unclosed ones do not rescan the same text.
  size_t next_close = 0;
  bool next_close_known = false;
  for (;;) {
    const auto brace = rest.find('{');
    if (brace == base::Str::npos) return found;
    rest.remove_prefix(brace + 1);
    if (rest.starts_with('{')) {  // `{{`, a brace as text
      rest.remove_prefix(1);
      continue;
    }
    if (rest.empty()) return {};  // a `{` that ends the message

    Placeholder p;
    p.name_at = total - rest.size();
    if (is_digit(rest[0])) {
      const auto index = parse_u32(take_digits(rest));
      if (!index) return {};  // an index no field can have
      p.field = members.find(*index);
      if (!p.field) continue;  // no such field: the placeholder stays positional
      p.kind = Placeholder::Kind::Index;
    } else if (syntax::ident_start_length(rest) != 0) {
      const base::Str name = take_name(rest);
      if (!forms_identifier(name)) continue;
      p.field = members.find(name);
      if (!p.field && is_rawable_keyword(name)) {
        base::String raw = kRawPrefix;
        raw += name;
        p.field = members.find(base::Str(raw));
        // No field: an argument `type = type` would not parse, so the
        // compiler reports the placeholder as it does in `format!`.
        if (!p.field) continue;
        p.kind = Placeholder::Kind::Keyword;
      }
    } else {
      continue;  // `{}`, `{:?}`, a name the compiler reads no further
    }
    p.name_end = total - rest.size();

    if (p.field) {
      const size_t offset = p.name_end;
      if (!next_close_known || next_close < offset) {
        const auto close = rest.find('}');
        if (close == base::Str::npos) return {};  // a field placeholder never closed
        next_close = offset + close;
        next_close_known = true;
      }
      const size_t close = next_close - offset;
      p.trait = close == 0 ? Trait::Display : trait_for(rest[close - 1]);
    }
    found.push_back(p);
  }
}

// The second pass: each placeholder's name becomes its format variable in
// the message, and each variable no argument gives yet gets one, bound to
// the field's local; the fields' bounds are recorded.
void rewrite(Display& display, base::Str value, base::Slice<Placeholder> placeholders,
             ArgNames& named_args) {
  const Span span = display.format.span;
  const size_t total = value.size();
  // The rewritten message is only built once a placeholder's name changes
  // (most keep theirs): until then it is the message itself. It holds the
  // message's first `copied` chars as rewritten.
  base::String rewritten;
  bool changed = false;
  size_t copied = 0;
  TokenStream& args = display.args;
  bool trailing_comma = !args.empty() && args.tokens.back().is_punct(',');
  bool uses_as_display = false;
  Vec<FieldBound> bounds;  // sorted and made unique once all are in

  for (const Placeholder& p : placeholders) {
    const base::Str as_written = value.substr(p.name_at, p.name_end - p.name_at);
    if (p.field) bounds.push_back(FieldBound{*p.field, p.trait});

    base::String local_storage;  // a local the message does not spell
    base::Str local = as_written;
    if (p.kind == Placeholder::Kind::Index) {
      local_storage = binding_name(static_cast<uint32_t>(*p.field));
      local = local_storage;
    } else if (p.kind == Placeholder::Kind::Keyword) {
      local_storage = kRawPrefix;
      local_storage += as_written;
      local = local_storage;
    }
    // A keyword stays in the text as written and names its argument raw:
    // `{type}` with `r#type = ...`; the compiler takes the two as one name,
    // so an explicit argument of either spelling serves it.
    const bool keyword = p.kind == Placeholder::Kind::Keyword;
    base::String var_storage;
    const base::Str var = keyword ? local : format_var(local, var_storage);
    if (!keyword && !(var == as_written)) {
      if (!changed) rewritten.reserve(total);
      changed = true;
      rewritten.append(base::Str(value.data() + copied, p.name_at - copied));
      rewritten.append(var);
      copied = p.name_end;
    }
    if (keyword && named_args.contains(as_written)) continue;
    if (named_args.contains(var)) continue;

    if (!trailing_comma) args.push_punct(',', Spacing::Alone, span);
    const size_t name = args.size();
    args.push_ident(var, span);
    if (args.size() != name) named_args.add(name);  // (out of memory, no name to record)
    args.push_punct('=', Spacing::Alone, span);
    // A field's local is the generator's binding: located at the message,
    // resolving where the binding is. Any other name is the user's to resolve.
    args.push_ident(local, p.field ? Span::located_at(span) : span);
    // Without options the field is shown by the display adapter.
    if (p.field && p.name_end < total && value[p.name_end] == '}') {
      args.push_punct('.', Spacing::Alone, span);
      args.push_ident(kAsDisplay, span);
      args.close_group(args.open_group(Delimiter::Parenthesis, span), span);
      uses_as_display = true;
    }
    trailing_comma = false;
  }

  // An unchanged message goes back as the user's own token; only text the
  // rewrite made is a new literal.
  if (changed) {
    rewritten.append(base::Str(value.data() + copied, total - copied));
    Token format;
    format.kind = syntax::TokenKind::Literal;
    format.text = syntax::make_string_literal(rewritten);
    format.span = span;
    display.format = base::move(format);
  }
  display.uses_as_display = uses_as_display;
  base::sort_unique(bounds);
  display.field_bounds = base::move(bounds);
}

}  // namespace mishapkit::fmt_detail

namespace mishapkit {

void expand_shorthand(Display& display, base::Slice<Field> fields) {
  using namespace fmt_detail;
  // Nothing to rewrite and nothing to unlocate: the record stays as parsed.
  if (display.args.empty() && is_plain_message(display.format.text)) return;

  ArgNames named_args(display.args.tokens);
  const MemberIndex members(fields);
  unlocate_non_fields(display.args, members);
  base::String value_storage;
  const base::Str value = message_value(display.format.text, value_storage);
  // Any brace, even an escaped one, needs the formatting machinery.
  if (value.find('{') != base::Str::npos || value.find('}') != base::Str::npos) {
    display.needs_write_macro = true;
  }
  const auto placeholders = find_placeholders(value, members);
  // A malformed placeholder: the message and its arguments reach the
  // compiler's format checking as the user wrote them.
  if (!placeholders) return;
  rewrite(display, value, *placeholders, named_args);
}

}  // namespace mishapkit

// The parser: a cursor over the flat token buffer and one recursive-descent
// function per piece of grammar. Every function consumes what it recognises,
// fills its node and answers whether it succeeded; the first problem is the one diagnostic.
//
// Recursion is bounded twice: the group depth of the whole input is checked
// before parsing starts, and every grammar rule that can nest without a group
// (types, generic argument lists, bounds) counts its own depth.
#include "syntax/parse.h"

#include "base/always_inline.h"
#include "base/int_types.h"
#include "base/move.h"
#include "base/str.h"
#include "base/vec.h"
#include "syntax/keyword.h"

namespace syntax::parse_detail {

// A keyword of every edition (syntax/keyword.h says why the edition
// keywords are not). Inline: it runs on nearly every identifier of the input.
BASE_ALWAYS_INLINE inline bool is_keyword(Str text) {
  return (keyword_uses(text) & kNeverAName) != 0;
}

// A name being declared (item, field, variant, parameter): no keyword at all.
inline bool is_name(const Token& t) { return t.is_ident() && !is_keyword(t.text); }

// A segment of a path: `self`, `Self`, `super` and `crate` are allowed there.
inline bool is_segment_ident(const Token& t) {
  if (!t.is_ident()) return false;
  const unsigned uses = keyword_uses(t.text);
  return (uses & kNeverAName) == 0 || (uses & kPathSegment) != 0;
}

inline Tokens range(const Token* begin, const Token* end) {
  return Tokens(begin, static_cast<size_t>(end - begin));
}

// One level of token trees: the whole input, or the contents of one group.
// Its few tests run for nearly every token, so they are inlined even
// unoptimised.
struct Cursor {
  const Token* pos = nullptr;
  const Token* end = nullptr;
  // Where an unexpected end is reported: the group's closing delimiter, or
  // the call site at the end of the input.
  Span end_span = Span::call_site();

  [[nodiscard]] BASE_ALWAYS_INLINE bool at_end() const { return pos == end; }
  [[nodiscard]] BASE_ALWAYS_INLINE size_t left() const { return static_cast<size_t>(end - pos); }
  // tree_size, spelled out: a call on every token the parser steps over.
  void bump() { pos += pos->kind == TokenKind::Open ? pos->match + 1 : 1; }

  // The members read directly: the parser asks these of nearly every token,
  // and unoptimised each inline accessor still costs a frame's stores.
  [[nodiscard]] bool punct(char c) const {
    return pos != end && pos->kind == TokenKind::Punct && pos->punct == c;
  }
  [[nodiscard]] bool ident(Str name) const {
    return pos != end && pos->kind == TokenKind::Ident && pos->text.equals(name);
  }
  [[nodiscard]] bool open(Delimiter d) const {
    return pos != end && pos->kind == TokenKind::Open && pos->delimiter == d;
  }
  [[nodiscard]] bool literal() const { return !at_end() && pos->is_literal(); }

  // A two-character operator: the first character joint to the second.
  [[nodiscard]] bool op(char a, char b) const {
    const Token* const t = pos;
    return end - t >= 2 && t->kind == TokenKind::Punct && t->punct == a &&
           t->spacing == Spacing::Joint && t[1].kind == TokenKind::Punct && t[1].punct == b;
  }
  // `::`, spelled out: the most asked of the operators, where a call to
  // op() would be a second frame each time.
  [[nodiscard]] bool path_sep() const {
    const Token* const t = pos;
    return end - t >= 2 && t->kind == TokenKind::Punct && t->punct == ':' &&
           t->spacing == Spacing::Joint && t[1].kind == TokenKind::Punct && t[1].punct == ':';
  }
  [[nodiscard]] bool arrow() const { return op('-', '>'); }
  // `:` that is not the start of `::`.
  [[nodiscard]] bool colon() const { return punct(':') && !path_sep(); }
  // `=` that is not the start of `==` or `=>`.
  [[nodiscard]] bool eq() const { return punct('=') && !op('=', '=') && !op('=', '>'); }
  // A lifetime is a joint apostrophe followed by an identifier. A `lifetime`
  // fragment of a macro arrives inside an invisible group (nested ones when
  // it was forwarded as a token tree); the group then holds the lifetime and
  // nothing else. Answers the apostrophe, or nullptr when no lifetime starts here.
  [[nodiscard]] const Token* lifetime_at() const {
    const Token* p = pos;
    const Token* e = end;
    bool grouped = false;
    while (p != e && p->is_open(Delimiter::None)) {
      if (grouped && tree_size(*p) != static_cast<size_t>(e - p)) return nullptr;
      e = &close_of(*p);
      ++p;
      grouped = true;
    }
    if (e - p < 2 || !p[0].is_punct('\'') || !p[1].is_ident()) return nullptr;
    if (grouped && e - p != 2) return nullptr;
    return p;
  }
  [[nodiscard]] bool lifetime() const { return lifetime_at() != nullptr; }
  // Consumes the lifetime at the cursor (which must be there), its groups
  // included, and answers its apostrophe.
  const Token* skip_lifetime() {
    const Token* apostrophe = lifetime_at();
    pos += pos->is_open() ? tree_size(*pos) : 2;
    return apostrophe;
  }
  [[nodiscard]] bool segment_ident() const { return !at_end() && is_segment_ident(*pos); }
  [[nodiscard]] bool variadic() const {
    return left() >= 3 && op('.', '.') && pos[1].spacing == Spacing::Joint && pos[2].is_punct('.');
  }

  // The contents of the group at the cursor, which the cursor then skips.
  Cursor enter() {
    const Token& open_token = *pos;
    bump();
    Cursor inner;
    inner.pos = &open_token + 1;
    inner.end = &close_of(open_token);
    inner.end_span = inner.end->span;
    return inner;
  }

  // The cursor moved ahead by `n` tokens (only over leaves).
  [[nodiscard]] Cursor ahead(size_t n) const {
    Cursor c = *this;
    c.pos += n;
    return c;
  }
};

// The problem is the token at the cursor, or the end of its level.
inline Diagnostic unexpected(const Cursor& c, String message) {
  return error_at(c.at_end() ? c.end_span : c.pos->span, base::move(message));
}

inline String too_deep_message() {
  return "nesting deeper than " + decimal(kMaxNestingDepth) + " levels is not supported";
}

// Groups are checked once for the whole input, without recursion, so that
// nothing later can be driven deep by delimiters.
inline Status check_group_depth(Tokens tokens) {
  // Each level of nesting takes an Open and its Close, so a shorter stream
  // (nearly every item) cannot go too deep and is not walked.
  if (tokens.size() < 2 * (kMaxNestingDepth + 1)) return Ok{};
  size_t depth = 0;
  // The kind read once a token: this loop passes every input token, and
  // unoptimised, each is_open() and is_close() is a little call frame.
  for (const Token& t : tokens) {
    const TokenKind kind = t.kind;
    if (kind == TokenKind::Open) {
      if (++depth > kMaxNestingDepth) return error_at(t.span_open, too_deep_message());
    } else if (kind == TokenKind::Close) {
      --depth;
    }
  }
  return Ok{};
}

class DepthGuard {
 public:
  explicit DepthGuard(size_t& depth) : depth_(depth) { ++depth_; }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  [[nodiscard]] bool exceeded() const { return depth_ > kMaxNestingDepth; }

 private:
  size_t& depth_;
};

// Every parsing function answers whether it succeeded; the diagnostic of
// the first failure waits in `error`. A plain bool keeps the parser's many
// call sites free of result objects to construct, test and destroy.
class Parser {
 public:
  bool derive_input(Cursor& c, DeriveInput& out);
  bool type(Cursor& c, Type& out, bool allow_plus);

  Diagnostic error;

 private:
  // Attributes and visibility.
  bool outer_attributes(Cursor& c, Vec<Attribute>& out);
  bool attribute(Cursor& c, Attribute& out);
  bool visibility(Cursor& c, Tokens& out);
  bool mod_path(Cursor& c);

  // Generics.
  bool generic_params(Cursor& c, Generics& out);
  bool generic_param(Cursor& c, GenericParam& out);
  bool where_clause(Cursor& c, Generics& out);
  bool where_predicate(Cursor& c, WherePredicate& out);
  bool bound_lifetimes(Cursor& c);
  static void lifetime_bounds(Cursor& c);
  bool bounds(Cursor& c, bool allow_plus, bool require_one);
  bool bound(Cursor& c);
  bool precise_capture(Cursor& c);
  [[nodiscard]] static bool bound_start(const Cursor& c);

  // Bodies.
  bool fields(Cursor& c, Fields::Kind kind, Fields& out);
  bool named_fields(Cursor& c, Fields& out) { return fields(c, Fields::Kind::Named, out); }
  bool unnamed_fields(Cursor& c, Fields& out) { return fields(c, Fields::Kind::Unnamed, out); }
  bool variants(Cursor& c, Vec<Variant>& out);
  bool expression(Cursor& c);

  // Types and paths.
  bool element(Cursor& c, Type& out, bool allow_plus);
  bool path_type(Cursor& c, Type& out, bool allow_plus);
  bool path_type_after_segment(Cursor& c, Type& out, const Token* start, PathSegment first,
                               bool allow_plus);
  bool after_path(Cursor& c, Type& out, const Token* start, bool allow_plus);
  bool qself(Cursor& c, QSelf& out, Path& path);
  bool qpath_type(Cursor& c, Type& out, bool allow_plus);
  bool path_segments(Cursor& c, Path& out);
  bool path_segment(Cursor& c, PathSegment& out);
  bool angle_args(Cursor& c, Vec<GenericArgument>& out);
  bool generic_argument(Cursor& c, GenericArgument& out);
  bool parenthesized_args(Cursor& c, PathSegment& out);
  bool paren_type(Cursor& c, Type& out, bool allow_plus);
  bool bracket_type(Cursor& c, Type& out);
  bool group_type(Cursor& c, Type& out);
  bool reference_type(Cursor& c, Type& out);
  bool ptr_type(Cursor& c, Type& out);
  bool bare_fn_type(Cursor& c, Type& out);
  bool fn_args(Cursor& c);
  bool for_type(Cursor& c, Type& out, bool allow_plus);
  bool bounds_type(Cursor& c, Type& out, const Token* start, Type::Kind kind, bool allow_plus);
  static bool const_arg_start(const Cursor& c);
  static bool dyn_keyword(const Cursor& c);
  static void const_arg(Cursor& c);

  // Records the problem at the cursor (see `unexpected`) and fails.
  bool fail_at(const Cursor& c, String message) {
    error = unexpected(c, base::move(message));
    return false;
  }

  size_t depth_ = 0;
};

// ---------------------------------------------------------------------------
// Attributes and visibility

bool Parser::outer_attributes(Cursor& c, Vec<Attribute>& out) {
  // Built where it stays: a failed parse discards the whole tree.
  while (c.punct('#')) {
    Attribute* const attr = out.emplace_back();
    if (attr == nullptr || !attribute(c, *attr)) return false;  // (nullptr: out of memory)
  }
  return true;
}

bool Parser::attribute(Cursor& c, Attribute& out) {
  const Token* start = c.pos;
  c.bump();  // `#`
  if (!c.open(Delimiter::Bracket)) return fail_at(c, "expected `[`");
  Cursor in = c.enter();
  // `#[$m]` with a `meta` fragment: the compiler hands the meta over inside
  // an invisible group.
  if (in.open(Delimiter::None) && tree_size(*in.pos) == in.left()) in = in.enter();

  const Token* path_start = in.pos;
  const bool leading_colon = in.path_sep();
  if (leading_colon) in.pos += 2;
  size_t segments = 0;
  while (true) {
    // Attribute paths may be keywords (`#[unsafe(..)]`, `#[crate::x]`).
    if (in.at_end() || !in.pos->is_ident()) return fail_at(in, "expected identifier");
    in.bump();
    ++segments;
    if (!in.path_sep()) break;
    in.pos += 2;
  }
  out.path = range(path_start, in.pos);
  out.path_ident = (!leading_colon && segments == 1) ? path_start : nullptr;

  if (in.at_end()) {
    out.meta = Attribute::Meta::Path;
  } else if (in.pos->is_open() && in.pos->delimiter != Delimiter::None) {
    out.meta = Attribute::Meta::List;
    out.list = in.pos;
    in.bump();
    if (!in.at_end()) return fail_at(in, "unexpected token");
  } else if (in.eq()) {
    out.meta = Attribute::Meta::NameValue;
    out.eq = in.pos;
    in.bump();
    if (in.at_end()) return fail_at(in, "expected expression");
    out.value = range(in.pos, in.end);
  } else {
    return fail_at(in, "unexpected token");
  }
  out.style = Attribute::Style::Outer;
  out.tokens = range(start, c.pos);
  return true;
}

// `pub`, or `pub` with a restriction. Only `(crate)`, `(self)`, `(super)` and
// `(in path)` restrict: in a tuple field `pub (u8, u16)` the parenthesis is the
// field's type.
bool Parser::visibility(Cursor& c, Tokens& out) {
  const Token* start = c.pos;
  // A `vis` fragment arrives as an invisible group, empty for no visibility.
  if (c.open(Delimiter::None)) {
    Cursor look{c.pos + 1, &close_of(*c.pos), close_of(*c.pos).span};
    Tokens inner;
    if (!visibility(look, inner)) return false;
    if (look.at_end()) {
      c.bump();
      out = range(start, c.pos);
    } else {
      out = range(start, start);
    }
    return true;
  }
  // A constant: unoptimised, a literal's length is a strlen call each time,
  // and nearly every field and item asks this.
  static constexpr Str kPub = "pub";
  if (!c.ident(kPub)) {
    out = range(start, start);
    return true;
  }
  c.bump();
  if (c.open(Delimiter::Parenthesis)) {
    Cursor peek{c.pos + 1, &close_of(*c.pos), close_of(*c.pos).span};
    const bool single = peek.left() == 1;
    if (single && (peek.ident("crate") || peek.ident("self") || peek.ident("super"))) {
      c.bump();
    } else if (peek.ident("in")) {
      Cursor in = c.enter();
      in.bump();
      if (!mod_path(in)) return false;
      if (!in.at_end()) return fail_at(in, "unexpected token");
    }
  }
  out = range(start, c.pos);
  return true;
}

// A module path: `a::b`, `::a`, `crate::a`, `super::super`, or a macro's
// `path` fragment in its invisible group (`pub(in $p)`).
bool Parser::mod_path(Cursor& c) {
  if (c.open(Delimiter::None)) {
    Cursor in = c.enter();
    if (!mod_path(in)) return false;
    if (!in.at_end()) return fail_at(in, "unexpected token");
    return true;
  }
  if (c.path_sep()) c.pos += 2;
  while (true) {
    if (!c.segment_ident()) return fail_at(c, "expected identifier");
    c.bump();
    if (!c.path_sep()) return true;
    c.pos += 2;
  }
}

// ---------------------------------------------------------------------------
// Generics

bool Parser::generic_params(Cursor& c, Generics& out) {
  const Token* start = c.pos;
  c.bump();  // `<`
  while (true) {
    if (c.punct('>')) break;
    GenericParam param;
    if (!generic_param(c, param)) return false;
    out.params.push_back(param);
    if (c.punct(',')) {
      c.bump();
      continue;
    }
    if (c.punct('>')) break;
    return fail_at(c, "expected `,` or `>`");
  }
  c.bump();  // `>`
  out.params_tokens = range(start, c.pos);
  return true;
}

bool Parser::generic_param(Cursor& c, GenericParam& out) {
  const Token* start = c.pos;
  Vec<Attribute> attrs;
  if (!outer_attributes(c, attrs)) return false;
  out.attrs = range(start, c.pos);

  if (c.lifetime()) {
    out.kind = GenericParam::Kind::Lifetime;
    const Token* name_start = c.pos;
    c.skip_lifetime();
    out.name = range(name_start, c.pos);
    if (c.colon()) {
      const Token* bounds_start = c.pos;
      c.bump();
      lifetime_bounds(c);
      out.bounds = range(bounds_start, c.pos);
    }
  } else if (c.ident("const")) {
    out.kind = GenericParam::Kind::Const;
    out.const_keyword = c.pos;
    c.bump();
    if (c.at_end() || !is_name(*c.pos)) return fail_at(c, "expected identifier");
    out.name = range(c.pos, c.pos + 1);
    c.bump();
    if (!c.colon()) return fail_at(c, "expected `:`");
    const Token* bounds_start = c.pos;
    c.bump();
    Type ty;
    if (!type(c, ty, false)) return false;
    out.bounds = range(bounds_start, c.pos);
    if (c.eq()) {
      const Token* default_start = c.pos;
      c.bump();
      if (const_arg_start(c)) {
        const_arg(c);
      } else {
        Type value;  // a named constant: `= N`, `= a::MAX`
        if (!type(c, value, false)) return false;
      }
      out.default_value = range(default_start, c.pos);
    }
  } else {
    if (c.at_end() || !is_name(*c.pos)) return fail_at(c, "expected identifier");
    out.kind = GenericParam::Kind::Type;
    out.name = range(c.pos, c.pos + 1);
    c.bump();
    if (c.colon()) {
      const Token* bounds_start = c.pos;
      c.bump();
      if (!bounds(c, true, false)) return false;
      out.bounds = range(bounds_start, c.pos);
    }
    if (c.eq()) {
      const Token* default_start = c.pos;
      c.bump();
      Type value;
      if (!type(c, value, true)) return false;
      out.default_value = range(default_start, c.pos);
    }
  }
  out.tokens = range(start, c.pos);
  return true;
}

// The clause ends where a body starts (`{`, `;`) or the input ends.
bool Parser::where_clause(Cursor& c, Generics& out) {
  WhereClause clause;
  const Token* start = c.pos;
  clause.where_token = c.pos;
  c.bump();
  while (!c.at_end() && !c.open(Delimiter::Brace) && !c.punct(';')) {
    WherePredicate predicate;
    if (!where_predicate(c, predicate)) return false;
    clause.predicates.push_back(predicate);
    clause.trailing_comma = false;
    if (!c.punct(',')) break;
    c.bump();
    clause.trailing_comma = true;
  }
  clause.tokens = range(start, c.pos);
  out.where_clause = clause;
  return true;
}

bool Parser::where_predicate(Cursor& c, WherePredicate& out) {
  const Token* start = c.pos;
  if (c.lifetime()) {
    c.skip_lifetime();
    if (!c.colon()) return fail_at(c, "expected `:`");
    c.bump();
    lifetime_bounds(c);
  } else {
    // A leading `for<..>` binds lifetimes for the whole predicate.
    if (c.ident("for") && c.ahead(1).punct('<')) {
      c.bump();
      if (!bound_lifetimes(c)) return false;
    }
    Type bounded;
    if (!type(c, bounded, true)) return false;
    if (!c.colon()) return fail_at(c, "expected `:`");
    c.bump();
    if (!bounds(c, true, false)) return false;
  }
  out.tokens = range(start, c.pos);
  return true;
}

// `<'a, 'b: 'a>` after `for`. Flat (lifetimes only), so callers may parse it
// ahead and rewind.
bool Parser::bound_lifetimes(Cursor& c) {
  if (!c.punct('<')) return fail_at(c, "expected `<`");
  c.bump();
  while (!c.punct('>')) {
    if (!c.lifetime()) return fail_at(c, "expected lifetime");
    c.skip_lifetime();
    if (c.colon()) {
      c.bump();
      lifetime_bounds(c);
    }
    if (c.punct(',')) {
      c.bump();
    } else if (!c.punct('>')) {
      return fail_at(c, "expected `,` or `>`");
    }
  }
  c.bump();
  return true;
}

// `'b + 'c` (possibly empty, a trailing `+` allowed).
void Parser::lifetime_bounds(Cursor& c) {
  while (c.lifetime()) {
    c.skip_lifetime();
    if (!c.punct('+')) return;
    c.bump();
  }
}

bool Parser::bound_start(const Cursor& c) {
  if (c.at_end()) return false;
  return c.lifetime() || c.punct('?') || c.path_sep() || c.open(Delimiter::Parenthesis) ||
         c.open(Delimiter::None) || c.ident("for") || c.segment_ident() ||
         (c.ident("use") && c.ahead(1).punct('<'));
}

// `A + 'a + ?Sized`; without `allow_plus` a single bound. A trailing `+` is
// allowed, as the compiler allows it.
bool Parser::bounds(Cursor& c, bool allow_plus, bool require_one) {
  bool any = false;
  while (bound_start(c)) {
    if (!bound(c)) return false;
    any = true;
    if (!allow_plus || !c.punct('+')) break;
    c.bump();
  }
  if (require_one && !any) return fail_at(c, "expected trait bound");
  return true;
}

bool Parser::bound(Cursor& c) {
  DepthGuard guard(depth_);
  if (guard.exceeded()) return fail_at(c, too_deep_message());
  if (c.lifetime()) {
    c.skip_lifetime();
    return true;
  }
  // `(Tr)`, or a `path` fragment in its invisible group.
  if (c.open(Delimiter::Parenthesis) || c.open(Delimiter::None)) {
    Cursor in = c.enter();
    if (!bound_start(in)) return fail_at(in, "expected trait bound");
    if (!bound(in)) return false;
    if (!in.at_end()) return fail_at(in, "unexpected token");
    return true;
  }
  if (c.ident("use") && c.ahead(1).punct('<')) {
    c.bump();
    return precise_capture(c);
  }
  if (c.punct('?')) c.bump();
  if (c.ident("for")) {
    c.bump();
    if (!bound_lifetimes(c)) return false;
  }
  Path path;
  if (c.path_sep()) {
    path.leading_colon = true;
    c.pos += 2;
  }
  if (!c.segment_ident()) return fail_at(c, "expected trait bound");
  return path_segments(c, path);
}

// `use<'a, T, Self>` in an `impl Trait` bound list.
bool Parser::precise_capture(Cursor& c) {
  c.bump();  // `<`
  while (!c.punct('>')) {
    if (c.lifetime()) {
      c.skip_lifetime();
    } else if (c.segment_ident()) {
      c.bump();
    } else {
      return fail_at(c, "expected `>`");
    }
    if (c.punct(',')) {
      c.bump();
    } else if (!c.punct('>')) {
      return fail_at(c, "expected `,` or `>`");
    }
  }
  c.bump();
  return true;
}

// ---------------------------------------------------------------------------
// The item and its body

bool Parser::derive_input(Cursor& c, DeriveInput& out) {
  const Token* start = c.pos;
  if (!outer_attributes(c, out.attrs)) return false;
  if (!visibility(c, out.vis)) return false;

  static constexpr Str kStruct = "struct";  // constants: a literal costs a strlen call
  static constexpr Str kEnum = "enum";
  if (c.ident(kStruct)) {
    out.kind = DeriveInput::Kind::Struct;
  } else if (c.ident(kEnum)) {
    out.kind = DeriveInput::Kind::Enum;
  } else if (c.ident("union")) {
    out.kind = DeriveInput::Kind::Union;
  } else {
    return fail_at(c, "expected one of `struct`, `enum` or `union`");
  }
  out.keyword = c.pos;
  c.bump();

  if (c.at_end() || !is_name(*c.pos)) return fail_at(c, "expected identifier");
  out.ident = c.pos;
  c.bump();

  if (c.punct('<')) {
    if (!generic_params(c, out.generics)) return false;
  }

  switch (out.kind) {
    case DeriveInput::Kind::Struct:
      if (c.ident("where")) {
        if (!where_clause(c, out.generics)) return false;
        if (c.punct(';')) {
          c.bump();
        } else if (c.open(Delimiter::Brace)) {
          out.body = c.pos;
          if (!named_fields(c, out.fields)) return false;
        } else {
          return fail_at(c, "expected `{` or `;`");
        }
      } else if (c.open(Delimiter::Brace)) {
        out.body = c.pos;
        if (!named_fields(c, out.fields)) return false;
      } else if (c.open(Delimiter::Parenthesis)) {
        if (!unnamed_fields(c, out.fields)) return false;
        if (c.ident("where")) {
          if (!where_clause(c, out.generics)) return false;
        }
        if (!c.punct(';')) return fail_at(c, "expected `;`");
        c.bump();
      } else if (c.punct(';')) {
        c.bump();
      } else {
        return fail_at(c, "expected one of `where`, `{`, `(` or `;`");
      }
      break;
    case DeriveInput::Kind::Enum:
    case DeriveInput::Kind::Union:
      if (c.ident("where")) {
        if (!where_clause(c, out.generics)) return false;
      }
      if (!c.open(Delimiter::Brace)) return fail_at(c, "expected `{`");
      out.body = c.pos;
      if (out.kind == DeriveInput::Kind::Enum) {
        if (!variants(c, out.variants)) return false;
      } else {
        if (!named_fields(c, out.fields)) return false;
      }
      break;
  }

  if (!c.at_end()) return fail_at(c, "unexpected token");
  out.tokens = range(start, c.pos);
  return true;
}

// The fields inside `{...}` (each with a name and `:`) or `(...)`.
bool Parser::fields(Cursor& c, Fields::Kind kind, Fields& out) {
  out.kind = kind;
  out.group = c.pos;
  Cursor in = c.enter();
  while (!in.at_end()) {
    // Built where it stays: a failed parse discards the whole tree.
    Field* const room = out.fields.emplace_back();
    if (room == nullptr) return false;  // out of memory
    Field& field = *room;
    const Token* start = in.pos;
    if (!outer_attributes(in, field.attrs)) return false;
    if (!visibility(in, field.vis)) return false;
    if (kind == Fields::Kind::Named) {
      if (in.at_end() || !is_name(*in.pos)) return fail_at(in, "expected identifier");
      field.ident = in.pos;
      in.bump();
      if (!in.colon()) return fail_at(in, "expected `:`");
      in.bump();
    }
    if (!type(in, field.ty, true)) return false;
    field.tokens = range(start, in.pos);
    if (in.at_end()) break;
    if (!in.punct(',')) return fail_at(in, "expected `,`");
    in.bump();
  }
  return true;
}

bool Parser::variants(Cursor& c, Vec<Variant>& out) {
  Cursor in = c.enter();
  while (!in.at_end()) {
    Variant* const room = out.emplace_back();
    if (room == nullptr) return false;  // out of memory
    Variant& variant = *room;
    const Token* start = in.pos;
    if (!outer_attributes(in, variant.attrs)) return false;
    if (in.at_end() || !is_name(*in.pos)) return fail_at(in, "expected identifier");
    variant.ident = in.pos;
    in.bump();
    if (in.open(Delimiter::Brace)) {
      if (!named_fields(in, variant.fields)) return false;
    } else if (in.open(Delimiter::Parenthesis)) {
      if (!unnamed_fields(in, variant.fields)) return false;
    }
    if (in.eq()) {
      const Token* eq = in.pos;
      in.bump();
      if (!expression(in)) return false;
      variant.discriminant = range(eq, in.pos);
    }
    variant.tokens = range(start, in.pos);
    if (in.at_end()) break;
    if (!in.punct(',')) return fail_at(in, "expected `,`");
    in.bump();
  }
  return true;
}

// An expression, only as far as to find where it ends: at the first comma
// outside any group. Commas can also stand outside groups in generic
// arguments (`f::<A, B>()`, `x as Map<K, V>`, `<Map<K, V>>::N`); those pieces
// are parsed with the type grammar so that their commas are not taken for the end.
bool Parser::expression(Cursor& c) {
  const Token* start = c.pos;
  const Token* prev = nullptr;
  while (!c.at_end() && !c.punct(',')) {
    if (c.path_sep() && c.left() >= 3 && c.pos[2].is_punct('<')) {
      c.pos += 2;
      Vec<GenericArgument> args;
      if (!angle_args(c, args)) return false;
    } else if (c.ident("as")) {
      c.bump();
      Type ty;
      if (!type(c, ty, false)) return false;
    } else if (c.punct('<') &&
               (prev == nullptr || (prev->kind == TokenKind::Punct &&
                                    !(prev->punct == '<' && prev->spacing == Spacing::Joint)))) {
      // `<` where an operand starts is a qualified path, not a comparison.
      QSelf q;
      Path path;
      if (!qself(c, q, path)) return false;
    } else {
      c.bump();
    }
    prev = c.pos - 1;
  }
  if (c.pos == start) return fail_at(c, "expected expression");
  return true;
}

// ---------------------------------------------------------------------------
// Types

bool Parser::type(Cursor& c, Type& out, bool allow_plus) {
  DepthGuard guard(depth_);
  if (guard.exceeded()) return fail_at(c, too_deep_message());
  if (c.at_end()) return fail_at(c, "expected type");
  const Token& t = *c.pos;
  const Token* start = c.pos;
  switch (t.kind) {
    case TokenKind::Open:
      switch (t.delimiter) {
        case Delimiter::Parenthesis:
          return paren_type(c, out, allow_plus);
        case Delimiter::Bracket:
          return bracket_type(c, out);
        case Delimiter::None:
          return group_type(c, out);
        case Delimiter::Brace:
          break;
      }
      break;
    case TokenKind::Punct:
      if (t.punct == '!') {
        c.bump();
        out.kind = Type::Kind::Never;
        out.tokens = range(start, c.pos);
        return true;
      }
      if (t.punct == '&') return reference_type(c, out);
      if (t.punct == '*') return ptr_type(c, out);
      if (t.punct == '<') return qpath_type(c, out, allow_plus);
      if (c.path_sep()) return path_type(c, out, allow_plus);
      break;
    case TokenKind::Ident: {
      // Nearly every type starts with a plain name: a path, whatever follows.
      const Str text = t.text;
      static constexpr Str kDyn = "dyn";  // a constant: a literal costs a strlen call
      if (!is_keyword(text) && text != kDyn) return path_type(c, out, allow_plus);
      if (text == "_") {
        c.bump();
        out.kind = Type::Kind::Infer;
        out.tokens = range(start, c.pos);
        return true;
      }
      if (text == "fn" || text == "unsafe" || text == "extern") return bare_fn_type(c, out);
      if (text == "for") return for_type(c, out, allow_plus);
      if (text == "impl") {
        c.bump();
        return bounds_type(c, out, start, Type::Kind::ImplTrait, allow_plus);
      }
      if (dyn_keyword(c)) {
        c.bump();
        return bounds_type(c, out, start, Type::Kind::TraitObject, allow_plus);
      }
      if (is_segment_ident(t)) return path_type(c, out, allow_plus);
      break;
    }
    case TokenKind::Literal:
    case TokenKind::Close:
      break;
  }
  return fail_at(c, "expected type");
}

// `dyn A + B`, `impl A + B` (the keyword at `start` already consumed), or a
// bare `for<'a> Tr + Send` (`start` at the cursor).
bool Parser::bounds_type(Cursor& c, Type& out, const Token* start, Type::Kind kind,
                         bool allow_plus) {
  if (!bounds(c, allow_plus, true)) return false;
  out.kind = kind;
  out.tokens = range(start, c.pos);
  return true;
}

bool Parser::path_type(Cursor& c, Type& out, bool allow_plus) {
  const Token* start = c.pos;
  out.kind = Type::Kind::Path;
  if (c.path_sep()) {
    out.path.leading_colon = true;
    c.pos += 2;
  }
  if (!c.segment_ident()) return fail_at(c, "expected identifier");
  if (!path_segments(c, out.path)) return false;
  out.path.tokens = range(start, c.pos);
  return after_path(c, out, start, allow_plus);
}

bool Parser::path_type_after_segment(Cursor& c, Type& out, const Token* start, PathSegment first,
                                     bool allow_plus) {
  out.kind = Type::Kind::Path;
  out.path.segments.push_back(base::move(first));
  if (c.path_sep()) {
    c.pos += 2;
    if (!path_segments(c, out.path)) return false;
  }
  out.path.tokens = range(start, c.pos);
  return after_path(c, out, start, allow_plus);
}

// What may follow a path in type position: `!` and a group make it a macro
// call; `+` makes it the first bound of a trait object written without `dyn`
// (`Box<Error + Send>`).
bool Parser::after_path(Cursor& c, Type& out, const Token* start, bool allow_plus) {
  bool bare = !out.qself.has_value();
  for (const PathSegment& seg : out.path.segments)
    bare = bare && seg.args == PathSegment::Args::None;
  if (bare && c.punct('!')) {
    c.bump();
    if (c.at_end() || !c.pos->is_open() || c.pos->delimiter == Delimiter::None) {
      return fail_at(c, "expected `(`, `[` or `{`");
    }
    c.bump();
    out.kind = Type::Kind::Macro;
    out.path = Path{};
  } else if (allow_plus && !out.qself.has_value() && c.punct('+')) {
    c.bump();
    if (!bounds(c, true, false)) return false;
    out.kind = Type::Kind::TraitObject;
    out.path = Path{};
  }
  out.tokens = range(start, c.pos);
  return true;
}

// `<X as a::Trait>` or `<X>`; the trait's segments go into `path`.
bool Parser::qself(Cursor& c, QSelf& out, Path& path) {
  const Token* start = c.pos;
  c.bump();  // `<`
  Type* const self = out.type.emplace();
  if (self == nullptr || !type(c, *self, true)) return false;
  if (c.ident("as")) {
    c.bump();
    if (c.path_sep()) {
      path.leading_colon = true;
      c.pos += 2;
    }
    if (!c.segment_ident()) return fail_at(c, "expected identifier");
    if (!path_segments(c, path)) return false;
  }
  out.position = path.segments.size();
  if (!c.punct('>')) return fail_at(c, "expected `>`");
  c.bump();
  out.tokens = range(start, c.pos);
  return true;
}

bool Parser::qpath_type(Cursor& c, Type& out, bool allow_plus) {
  const Token* start = c.pos;
  out.kind = Type::Kind::Path;
  QSelf q;
  if (!qself(c, q, out.path)) return false;
  out.qself = base::move(q);
  if (!c.path_sep()) return fail_at(c, "expected `::`");
  c.pos += 2;
  if (!c.segment_ident()) return fail_at(c, "expected identifier");
  if (!path_segments(c, out.path)) return false;
  out.path.tokens = range(start, c.pos);
  return after_path(c, out, start, allow_plus);
}

// Segments separated by `::`, starting at an identifier.
bool Parser::path_segments(Cursor& c, Path& out) {
  while (true) {
    PathSegment* const segment = out.segments.emplace_back();
    if (segment == nullptr || !path_segment(c, *segment)) return false;
    if (!c.path_sep()) return true;
    c.pos += 2;
    if (!c.segment_ident()) return fail_at(c, "expected identifier");
  }
}

// An identifier with `<..>`, `::<..>` or `(..) -> R` arguments.
bool Parser::path_segment(Cursor& c, PathSegment& out) {
  const Token* start = c.pos;
  out.ident = c.pos;
  c.bump();
  if (c.punct('<')) {
    out.args = PathSegment::Args::Angle;
    if (!angle_args(c, out.angle_args)) return false;
  } else if (c.path_sep() && c.left() >= 3 && c.pos[2].is_punct('<')) {
    c.pos += 2;
    out.args = PathSegment::Args::Angle;
    if (!angle_args(c, out.angle_args)) return false;
  } else if (c.open(Delimiter::Parenthesis)) {
    out.args = PathSegment::Args::Parenthesized;
    if (!parenthesized_args(c, out)) return false;
  }
  out.tokens = range(start, c.pos);
  return true;
}

bool Parser::angle_args(Cursor& c, Vec<GenericArgument>& out) {
  DepthGuard guard(depth_);
  if (guard.exceeded()) return fail_at(c, too_deep_message());
  c.bump();  // `<`
  while (!c.punct('>')) {
    GenericArgument* const arg = out.emplace_back();
    if (arg == nullptr || !generic_argument(c, *arg)) return false;
    if (c.punct(',')) {
      c.bump();
    } else if (!c.punct('>')) {
      return fail_at(c, "expected `,` or `>`");
    }
  }
  c.bump();
  return true;
}

// `dyn` is a keyword only where a bound follows; in older editions `dyn` and
// `dyn::X` can be ordinary paths.
bool Parser::dyn_keyword(const Cursor& c) {
  return c.ident("dyn") && !c.ahead(1).path_sep() && bound_start(c.ahead(1));
}

// A `literal` fragment (`Foo<$n>`, `const N: usize = $n`) arrives in an
// invisible group that holds the whole argument.
bool Parser::const_arg_start(const Cursor& c) {
  if (c.open(Delimiter::None)) {
    Cursor in{c.pos + 1, &close_of(*c.pos), close_of(*c.pos).span};
    if (!const_arg_start(in)) return false;
    const_arg(in);
    return in.at_end();
  }
  return c.literal() || (c.punct('-') && c.ahead(1).literal()) || c.open(Delimiter::Brace) ||
         c.ident("true") || c.ident("false");
}

void Parser::const_arg(Cursor& c) {
  if (c.punct('-')) c.bump();
  c.bump();
}

bool Parser::generic_argument(Cursor& c, GenericArgument& out) {
  const Token* start = c.pos;
  if (c.lifetime()) {
    out.kind = GenericArgument::Kind::Lifetime;
    out.lifetime = c.skip_lifetime();
  } else if (const_arg_start(c)) {
    out.kind = GenericArgument::Kind::Const;
    const_arg(c);
  } else if (c.segment_ident() && !dyn_keyword(c)) {
    // `Item = T`, `N = 3` and `Item: Bound` start like a path type; the first
    // segment is parsed once and then decides.
    PathSegment first;
    if (!path_segment(c, first)) return false;
    const bool assoc = first.args != PathSegment::Args::Parenthesized;
    if (assoc && c.eq()) {
      c.bump();
      if (const_arg_start(c)) {
        out.kind = GenericArgument::Kind::AssocConst;
        const_arg(c);
      } else {
        out.kind = GenericArgument::Kind::AssocType;
        Type* const bound = out.type.emplace();
        if (bound == nullptr || !type(c, *bound, true)) return false;
      }
    } else if (assoc && c.colon()) {
      c.bump();
      out.kind = GenericArgument::Kind::Constraint;
      if (!bounds(c, true, false)) return false;
    } else {
      out.kind = GenericArgument::Kind::Type;
      Type* const arg = out.type.emplace();
      if (arg == nullptr || !path_type_after_segment(c, *arg, start, base::move(first), true)) {
        return false;
      }
    }
  } else {
    out.kind = GenericArgument::Kind::Type;
    Type* const arg = out.type.emplace();
    if (arg == nullptr || !type(c, *arg, true)) return false;
  }
  out.tokens = range(start, c.pos);
  return true;
}

// `(A, B) -> C` of `Fn(A, B) -> C`.
bool Parser::parenthesized_args(Cursor& c, PathSegment& out) {
  const Token* start = c.pos;
  Cursor in = c.enter();
  while (!in.at_end()) {
    Type input;
    if (!type(in, input, true)) return false;
    if (in.at_end()) break;
    if (!in.punct(',')) return fail_at(in, "expected `,`");
    in.bump();
  }
  if (c.arrow()) {
    c.pos += 2;
    Type output;
    if (!type(c, output, false)) return false;
  }
  out.parenthesized = range(start, c.pos);
  return true;
}

// `()`, `(A,)`, `(A, B)` or `(T)`.
bool Parser::paren_type(Cursor& c, Type& out, bool allow_plus) {
  const Token* start = c.pos;
  Cursor in = c.enter();
  out.kind = Type::Kind::Tuple;
  bool comma = false;
  while (!in.at_end()) {
    if (!element(in, out, true)) return false;
    if (in.at_end()) break;
    if (!in.punct(',')) return fail_at(in, "expected `,`");
    in.bump();
    comma = true;
  }
  if (out.elems.size() == 1 && !comma) {
    out.kind = Type::Kind::Paren;
    // `(Tr) + Send`: a parenthesised first bound of a trait object.
    const Type::Kind inner = out.elems[0].kind;
    const bool trait_like = (inner == Type::Kind::Path && !out.elems[0].qself.has_value()) ||
                            inner == Type::Kind::TraitObject;
    if (allow_plus && trait_like && c.punct('+')) {
      c.bump();
      if (!bounds(c, true, false)) return false;
      out.kind = Type::Kind::TraitObject;
      out.elems.clear();
    }
  }
  out.tokens = range(start, c.pos);
  return true;
}

// `[T]` or `[T; N]`, N any expression.
bool Parser::bracket_type(Cursor& c, Type& out) {
  const Token* start = c.pos;
  Cursor in = c.enter();
  if (!element(in, out, true)) return false;
  if (in.at_end()) {
    out.kind = Type::Kind::Slice;
  } else if (in.punct(';')) {
    in.bump();
    if (in.at_end()) return fail_at(in, "expected expression");
    out.kind = Type::Kind::Array;
    out.len = range(in.pos, in.end);
  } else {
    return fail_at(in, "expected `;` or `]`");
  }
  out.tokens = range(start, c.pos);
  return true;
}

// An invisible group a macro expansion left around a type.
bool Parser::group_type(Cursor& c, Type& out) {
  const Token* start = c.pos;
  Cursor in = c.enter();
  if (!element(in, out, true)) return false;
  if (!in.at_end()) return fail_at(in, "unexpected token");
  out.kind = Type::Kind::Group;
  out.tokens = range(start, c.pos);
  return true;
}

bool Parser::reference_type(Cursor& c, Type& out) {
  const Token* start = c.pos;
  c.bump();  // `&`
  out.kind = Type::Kind::Reference;
  if (c.lifetime()) out.lifetime = c.skip_lifetime();
  if (c.ident("mut")) {
    out.mutability = c.pos;
    c.bump();
  }
  if (!element(c, out, false)) return false;
  out.tokens = range(start, c.pos);
  return true;
}

// One element type of a reference, pointer, slice, array, tuple or group,
// parsed in place into `out.elems`.
bool Parser::element(Cursor& c, Type& out, bool allow_plus) {
  Type* const elem = out.elems.emplace_back();
  return elem != nullptr && type(c, *elem, allow_plus);
}

bool Parser::ptr_type(Cursor& c, Type& out) {
  const Token* start = c.pos;
  c.bump();  // `*`
  out.kind = Type::Kind::Ptr;
  if (!c.ident("const") && !c.ident("mut")) return fail_at(c, "expected `const` or `mut`");
  out.mutability = c.pos;
  c.bump();
  if (!element(c, out, false)) return false;
  out.tokens = range(start, c.pos);
  return true;
}

// `for<'a> unsafe extern "C" fn(a: &'a u8, ...) -> R`.
bool Parser::bare_fn_type(Cursor& c, Type& out) {
  const Token* start = c.pos;
  if (c.ident("for")) {
    c.bump();
    if (!bound_lifetimes(c)) return false;
  }
  if (c.ident("unsafe")) c.bump();
  if (c.ident("extern")) {
    c.bump();
    if (c.literal()) c.bump();
  }
  if (!c.ident("fn")) return fail_at(c, "expected `fn`");
  c.bump();
  if (!c.open(Delimiter::Parenthesis)) return fail_at(c, "expected `(`");
  Cursor in = c.enter();
  if (!fn_args(in)) return false;
  if (c.arrow()) {
    c.pos += 2;
    Type output;
    if (!type(c, output, false)) return false;
  }
  out.kind = Type::Kind::BareFn;
  out.tokens = range(start, c.pos);
  return true;
}

// The parameters of a function pointer: `a: A`, `_: B`, `C`, `...`.
bool Parser::fn_args(Cursor& c) {
  while (!c.at_end()) {
    Vec<Attribute> attrs;
    if (!outer_attributes(c, attrs)) return false;
    if (!c.at_end() && (is_name(*c.pos) || c.pos->is_ident("_")) && c.ahead(1).colon()) {
      c.pos += 2;
    }
    if (c.variadic()) {
      c.pos += 3;
    } else {
      Type arg;
      if (!type(c, arg, true)) return false;
    }
    if (c.at_end()) break;
    if (!c.punct(',')) return fail_at(c, "expected `,`");
    c.bump();
  }
  return true;
}

// `for<'a>` starts a function pointer or a trait bound (`for<'a> Fn(&'a u8)`).
bool Parser::for_type(Cursor& c, Type& out, bool allow_plus) {
  Cursor look = c;
  look.bump();
  if (!bound_lifetimes(look)) return false;
  if (look.ident("fn") || look.ident("unsafe") || look.ident("extern")) {
    return bare_fn_type(c, out);
  }
  return bounds_type(c, out, c.pos, Type::Kind::TraitObject, allow_plus);
}

}  // namespace syntax::parse_detail

namespace syntax {

Result<DeriveInput> parse_derive_input(TokenStream tokens) {
  DeriveInput input;
  input.stream = base::move(tokens);
  const Tokens all = input.stream.view();
  if (auto s = parse_detail::check_group_depth(all); !s) return s.error();
  parse_detail::Cursor c{all.data(), all.data() + all.size(), Span::call_site()};
  parse_detail::Parser parser;
  if (!parser.derive_input(c, input)) return base::move(parser.error);
  return input;
}

}  // namespace syntax

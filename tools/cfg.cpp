#include "tools/cfg.h"

#include <algorithm>

#include "syntax/lexer.h"
#include "syntax/literal.h"

namespace expand_tool {

using syntax::Delimiter;
using syntax::Diagnostic;
using syntax::Result;
using syntax::Spacing;
using syntax::Status;
using syntax::Token;
using syntax::Tokens;
using syntax::TokenStream;

bool CfgSet::has(std::string_view name) const {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool CfgSet::has(std::string_view name, std::string_view value) const {
  return std::any_of(pairs.begin(), pairs.end(),
                     [&](const auto& p) { return p.first == name && p.second == value; });
}

std::optional<std::string> add_cfg_spec(CfgSet& set, std::string_view spec) {
  const auto refused = [&](std::string_view why) {
    return "--cfg '" + std::string(spec) + "': " + std::string(why) +
           "; a SPEC is NAME or NAME=\"VALUE\", e.g. --cfg unix or --cfg 'feature=\"x\"'";
  };
  // The SPEC is read as Rust tokens, as the compiler reads its own `--cfg`.
  auto tokens = syntax::lex(spec, nullptr);
  if (!tokens) return refused(std::string_view(tokens.error().message));
  const Tokens t = *tokens;
  if (t.empty() || !t[0].is_ident() || t[0].is_raw_ident()) return refused("no name first");
  if (t.size() == 1) {
    set.names.emplace_back(std::string_view(t[0].text));
    return std::nullopt;
  }
  if (t.size() != 3 || !t[1].is_punct('=')) return refused("more than a name or a name and value");
  const auto value =
      t[2].is_literal() ? syntax::string_literal_value(t[2].text) : base::Opt<base::String>();
  if (!value) return refused("the value is not a string in double quotes");
  set.pairs.emplace_back(std::string_view(t[0].text), std::string_view(*value));
  return std::nullopt;
}

namespace {

// Deeper nesting than this is refused, so that recursion stays far from the
// end of the stack on any input.
constexpr int kMaxDepth = 256;

constexpr const char* kPredicateForms =
    "`name`, `name = \"value\"`, `all(...)`, `any(...)` or `not(...)`";

bool is_outer_attribute(Tokens t, std::size_t i) {
  return i + 1 < t.size() && t[i].is_punct('#') && t[i + 1].is_open(Delimiter::Bracket);
}

bool is_inner_attribute(Tokens t, std::size_t i) {
  return i + 2 < t.size() && t[i].is_punct('#') && t[i + 1].is_punct('!') &&
         t[i + 2].is_open(Delimiter::Bracket);
}

// The index just past the run of outer attributes starting at `i`.
std::size_t skip_outer_attributes(Tokens t, std::size_t i) {
  while (is_outer_attribute(t, i)) i += 1 + syntax::tree_size(t[i + 1]);
  return i;
}

// True when the attribute whose bracket is `bracket` is named `name` (not a
// path that merely starts with it).
bool attribute_named(const Token& bracket, base::Str name) {
  const Tokens body = syntax::group_contents(bracket);
  return !body.empty() && body[0].is_ident(name) && (body.size() == 1 || !body[1].is_punct(':'));
}

bool is_gating(const Token& bracket) {
  return attribute_named(bracket, "cfg") || attribute_named(bracket, "cfg_attr");
}

// A `>` that is half of `->` or `=>` closes no angle bracket.
bool is_arrow_head(Tokens t, std::size_t i) {
  return i > 0 && t[i - 1].spacing == Spacing::Joint &&
         (t[i - 1].is_punct('-') || t[i - 1].is_punct('='));
}

// A lone `=` (not part of `==`, `<=`, `=>`, `!=` ...): where a type or a
// generic list gives way to an expression, whose `<` compares.
bool is_lone_equals(Tokens t, std::size_t i) {
  if (!t[i].is_punct('=') || t[i].spacing == Spacing::Joint) return false;
  return i == 0 || t[i - 1].kind != syntax::TokenKind::Punct || t[i - 1].spacing == Spacing::Alone;
}

// Items introduced by a keyword, whose headers may hold commas outside any
// group (`where A: X, B: Y`) and end at their body.
bool is_keyword_item(Tokens t, std::size_t i) {
  if (i < t.size() && t[i].is_ident("pub")) {
    ++i;
    if (i < t.size() && t[i].is_open(Delimiter::Parenthesis)) i += syntax::tree_size(t[i]);
  }
  for (; i < t.size() && t[i].is_ident(); ++i) {
    const Token& w = t[i];
    if (w.is_ident("struct") || w.is_ident("enum") || w.is_ident("fn") || w.is_ident("impl") ||
        w.is_ident("trait") || w.is_ident("type") || w.is_ident("mod")) {
      return true;
    }
    if (w.is_ident("union")) return i + 1 < t.size() && t[i + 1].is_ident();
    if (w.is_ident("extern") && i + 1 < t.size() && t[i + 1].is_literal()) {
      ++i;
      continue;
    }
    if (!(w.is_ident("unsafe") || w.is_ident("async") || w.is_ident("const") ||
          w.is_ident("default") || w.is_ident("auto") || w.is_ident("safe") ||
          w.is_ident("extern"))) {
      return false;
    }
  }
  return false;
}

// One past the end of what the attributes before `i` apply to, within the
// group `i` is in: an item ends at its `;` or body, a statement, match arm or
// parameter at its `;`, `,` or block (a `;` or `,` right after the block
// included), a field or variant at its `,` when `list` is set (then the
// comma's index, not past it). Commas inside `<...>` of generics and types
// end nothing; from a lone `=` on (a discriminant, an initialiser), `<` is a
// comparison. The expander only needs to find where the next item starts,
// and no `;` stands inside angle brackets outside a group.
std::size_t target_end(Tokens t, std::size_t i, bool list) {
  const bool keyword = !list && is_keyword_item(t, i);
  bool angles = true;
  int angle = 0;
  for (std::size_t j = i; j < t.size(); j += syntax::tree_size(t[j])) {
    const Token& tok = t[j];
    if (tok.is_close()) return j;
    if (tok.is_punct(';') && !list) return j + 1;
    if (angles) {
      if (tok.is_punct('<')) ++angle;
      if (tok.is_punct('>') && !is_arrow_head(t, j) && angle > 0) --angle;
      if (angle == 0 && is_lone_equals(t, j)) angles = false;
      if (angle > 0) continue;
    }
    if (list) {
      if (tok.is_punct(',')) return j;
      continue;
    }
    if (!keyword && tok.is_punct(',')) return j + 1;
    if (tok.is_open(Delimiter::Brace)) {
      std::size_t end = j + syntax::tree_size(tok);
      if (!keyword && end < t.size() && (t[end].is_punct(';') || t[end].is_punct(','))) ++end;
      return end;
    }
  }
  return t.size();
}

class Evaluator {
 public:
  explicit Evaluator(const CfgSet& set) : set_(set) {}

  // The one predicate inside `group` (the parentheses of `cfg(...)` or
  // `not(...)`); `what` names the operator in messages.
  Result<bool> single(const Token& group, const char* what, int depth) {
    auto values = list(syntax::group_contents(group), depth);
    if (!values) return values.error();
    if (values->size() != 1) {
      return syntax::error_at(group.span, std::string(what) + " takes exactly one cfg predicate (" +
                                              kPredicateForms + "), found " +
                                              std::to_string(values->size()));
    }
    return static_cast<bool>((*values)[0]);
  }

 private:
  // Predicates separated by commas, a trailing comma allowed.
  Result<std::vector<bool>> list(Tokens t, int depth) {
    std::vector<bool> values;
    for (std::size_t i = 0; i < t.size();) {
      auto value = predicate(t, i, depth);
      if (!value) return value.error();
      values.push_back(*value);
      if (i == t.size()) break;
      if (!t[i].is_punct(',')) {
        return syntax::error_at(t[i].span, "expected `,` between cfg predicates");
      }
      ++i;
    }
    return values;
  }

  Result<bool> predicate(Tokens t, std::size_t& i, int depth) {
    const Token& name = t[i];
    if (depth > kMaxDepth) return syntax::error_at(name.span, "cfg predicate nested too deeply");
    if (!name.is_ident()) {
      return syntax::error_at(name.span,
                              std::string("expected a cfg predicate: ") + kPredicateForms);
    }
    ++i;
    const bool raw = name.is_raw_ident();
    const std::string_view text = std::string_view(name.text).substr(raw ? 2 : 0);
    if (i < t.size() && t[i].is_punct(':')) {
      return syntax::error_at(name.span, "a cfg predicate's name is an identifier, not a path");
    }
    if (i < t.size() && t[i].is_open(Delimiter::Parenthesis)) {
      const Token& group = t[i];
      i += syntax::tree_size(group);
      // `r#not` is the name `not` made an identifier: like `r#true`, it is
      // never the keyword-like operator, and a list after it is malformed.
      if (raw) {
        return syntax::error_at(name.span,
                                "invalid cfg predicate `" + std::string(name.text) +
                                    "(...)`: a raw identifier is no operator; the "
                                    "operators are `all`, `any` and `not`, without `r#`");
      }
      if (text == "not") return negate(single(group, "`not`", depth + 1));
      if (text != "all" && text != "any") {
        return syntax::error_at(name.span, "invalid cfg predicate `" + std::string(text) +
                                               "(...)`: the operators are `all`, `any` and `not`");
      }
      auto values = list(syntax::group_contents(group), depth + 1);
      if (!values) return values.error();
      const auto is_true = [](bool v) { return v; };
      return text == "all" ? std::all_of(values->begin(), values->end(), is_true)
                           : std::any_of(values->begin(), values->end(), is_true);
    }
    if (i < t.size() && t[i].is_punct('=')) {
      const Token& equals = t[i++];
      if (i == t.size() || !t[i].is_literal() || !syntax::is_string_literal(t[i].text)) {
        return syntax::error_at(i < t.size() ? t[i].span : equals.span,
                                "the value of `" + std::string(text) +
                                    " = ...` must be a string, as in `" + std::string(text) +
                                    " = \"value\"`");
      }
      const auto value = syntax::string_literal_value(t[i++].text);
      return set_.has(text, std::string_view(*value));
    }
    if (!raw && text == "true") return true;
    if (!raw && text == "false") return false;
    return set_.has(text);
  }

  static Result<bool> negate(Result<bool> value) {
    if (!value) return value.error();
    return !*value;
  }

  const CfgSet& set_;
};

// The attributes of one run after configuration, and whether the run's
// target stays.
struct Configured {
  TokenStream kept;
  bool keep = true;
};

class Configurer {
 public:
  explicit Configurer(const CfgSet& set) : evaluator_(set) {}

  TokenStream out;

  // Items, statements, match arms, parameters: the contents of the file or
  // of any group that is not a list of fields or variants.
  Status items(Tokens t, int depth) {
    if (depth > kMaxDepth) return too_deep(t);
    std::size_t i = 0;
    const std::size_t start = out.size();
    while (is_inner_attribute(t, i)) {
      const std::size_t next = i + 2 + syntax::tree_size(t[i + 2]);
      auto run = attributes(t.subspan(i, next - i));
      if (!run) return run.error();
      // A false `#![cfg]` removes the module or file it is in; what
      // encloses it stays, and an empty module derives nothing.
      if (!run->keep) {
        while (out.size() > start) out.tokens.pop_back();
        return syntax::Ok{};
      }
      out.append(run->kept);
      i = next;
    }
    while (i < t.size()) {
      if (is_outer_attribute(t, i)) {
        const std::size_t after = skip_outer_attributes(t, i);
        auto run = attributes(t.subspan(i, after - i));
        if (!run) return run.error();
        if (!run->keep) {
          i = target_end(t, after, false);
          continue;
        }
        out.append(run->kept);
        i = after;
        continue;
      }
      if (const std::size_t end = adt_end(t, i); end != 0) {
        if (Status s = adt(t.subspan(i, end - i), depth); !s) return s;
        i = end;
        continue;
      }
      if (t[i].is_open()) {
        if (Status s = group_as(t[i], depth, Contents::Items); !s) return s;
        i += syntax::tree_size(t[i]);
        continue;
      }
      out.push(t[i]);
      ++i;
    }
    return syntax::Ok{};
  }

 private:
  static Diagnostic too_deep(Tokens t) {
    return syntax::error_over(t, "nesting too deep to evaluate #[cfg] in");
  }

  // Expands the `cfg_attr`s of a run of attributes and evaluates its `cfg`s.
  Result<Configured> attributes(Tokens run) {
    TokenStream expanded;
    for (std::size_t i = 0; i < run.size();) {
      const bool inner = run[i + 1].is_punct('!');
      const Token& bracket = run[inner ? i + 2 : i + 1];
      if (Status s = expand(run[i], inner ? &run[i + 1] : nullptr, bracket, expanded, 0); !s) {
        return s.error();
      }
      i += (inner ? 2 : 1) + syntax::tree_size(bracket);
    }
    Configured result;
    const Tokens e = expanded;
    for (std::size_t i = 0; i < e.size();) {
      const bool inner = e[i + 1].is_punct('!');
      const Token& bracket = e[inner ? i + 2 : i + 1];
      const std::size_t size = (inner ? 2 : 1) + syntax::tree_size(bracket);
      if (attribute_named(bracket, "cfg")) {
        const Tokens body = syntax::group_contents(bracket);
        if (body.size() != 1 + syntax::tree_size(body[1]) ||
            !body[1].is_open(Delimiter::Parenthesis)) {
          return syntax::error_over(body, "malformed `cfg` attribute: expected #[cfg(predicate)]");
        }
        auto value = evaluator_.single(body[1], "`cfg`", 0);
        if (!value) return value.error();
        // Later attributes are still read: a malformed one is an error even
        // on an item that an earlier `cfg` removes.
        result.keep = result.keep && *value;
      } else {
        result.kept.append(e.subspan(i, size));
      }
      i += size;
    }
    return result;
  }

  // Appends the attribute `hash [bang] bracket` to `to`, or what it expands
  // to when it is a `cfg_attr`: each of its attributes, themselves expanded,
  // when its predicate holds; nothing otherwise.
  Status expand(const Token& hash, const Token* bang, const Token& bracket, TokenStream& to,
                int depth) {
    if (!attribute_named(bracket, "cfg_attr")) {
      to.push(hash);
      if (bang != nullptr) to.push(*bang);
      to.append(Tokens(&bracket, syntax::tree_size(bracket)));
      return syntax::Ok{};
    }
    const Tokens body = syntax::group_contents(bracket);
    if (depth > kMaxDepth) return syntax::error_over(body, "cfg_attr nested too deeply");
    const char* const malformed =
        "malformed `cfg_attr` attribute: expected #[cfg_attr(predicate, attribute, ...)]";
    if (body.size() < 2 || body.size() != 1 + syntax::tree_size(body[1]) ||
        !body[1].is_open(Delimiter::Parenthesis)) {
      return syntax::error_over(body, malformed);
    }
    const Tokens args = syntax::group_contents(body[1]);
    // The predicate: everything up to the first comma outside a group.
    std::size_t comma = 0;
    while (comma < args.size() && !args[comma].is_punct(',')) {
      comma += syntax::tree_size(args[comma]);
    }
    if (comma == 0) return syntax::error_over(body, malformed);
    // A predicate is read as the inside of a `cfg(...)` would be.
    TokenStream predicate;
    const std::size_t open = predicate.open_group(Delimiter::Parenthesis, body[1].span);
    predicate.append(args.subspan(0, comma));
    predicate.close_group(open);
    auto holds = evaluator_.single(predicate.tokens[0], "the predicate of `cfg_attr`", 0);
    if (!holds) return holds.error();
    // Every entry is checked even when the predicate is false, as the
    // compiler reads them all.
    for (std::size_t i = comma; i < args.size();) {
      std::size_t end = i + 1;
      while (end < args.size() && !args[end].is_punct(',')) end += syntax::tree_size(args[end]);
      if (end == i + 1) {
        if (end == args.size()) break;  // a trailing comma
        return syntax::error_at(args[i].span, "expected an attribute after `,` in `cfg_attr`");
      }
      if (*holds) {
        TokenStream entry;
        const std::size_t entry_open = entry.open_group(Delimiter::Bracket, bracket.span);
        entry.tokens[entry_open].span_open = bracket.span_open;
        entry.append(args.subspan(i + 1, end - i - 1));
        entry.close_group(entry_open, syntax::close_of(bracket).span);
        if (Status s = expand(hash, bang, entry.tokens[0], to, depth + 1); !s) return s;
      }
      i = end;
    }
    return syntax::Ok{};
  }

  enum class Contents { Items, Fields, Variants };

  // Copies the group opened by `open` with its contents configured as
  // `contents`.
  Status group_as(const Token& open, int depth, Contents contents) {
    const std::size_t at = out.size();
    out.push(open);
    const Tokens inside = syntax::group_contents(open);
    Status s = contents == Contents::Items
                   ? items(inside, depth + 1)
                   : list(inside, contents == Contents::Variants, depth + 1);
    if (!s) return s;
    Token close = syntax::close_of(open);
    const auto distance = static_cast<std::uint32_t>(out.size() - at);
    close.match = distance;
    out.tokens[at].match = distance;
    out.push(std::move(close));
    return syntax::Ok{};
  }

  // One past the end of the struct, enum or union starting at `i` (at its
  // visibility or keyword); zero when none starts there.
  static std::size_t adt_end(Tokens t, std::size_t i) {
    std::size_t k = i;
    if (k < t.size() && t[k].is_ident("pub")) {
      ++k;
      if (k < t.size() && t[k].is_open(Delimiter::Parenthesis)) k += syntax::tree_size(t[k]);
    }
    if (k + 1 >= t.size() || !t[k + 1].is_ident() ||
        !(t[k].is_ident("struct") || t[k].is_ident("enum") || t[k].is_ident("union"))) {
      return 0;
    }
    return target_end(t, i, false);
  }

  // A struct, enum or union: its header as written, its fields or variants
  // configured.
  Status adt(Tokens t, int depth) {
    std::size_t k = 0;
    while (!(t[k].is_ident("struct") || t[k].is_ident("enum") || t[k].is_ident("union"))) {
      k += syntax::tree_size(t[k]);
    }
    const bool is_enum = t[k].is_ident("enum");
    int angle = 0;
    bool where = false;
    std::size_t body = t.size();
    for (std::size_t j = k + 2; j < t.size(); j += syntax::tree_size(t[j])) {
      if (t[j].is_punct('<')) ++angle;
      if (t[j].is_punct('>') && !is_arrow_head(t, j) && angle > 0) --angle;
      if (angle == 0 && t[j].is_ident("where")) where = true;
      if (angle == 0 && (t[j].is_open(Delimiter::Brace) ||
                         (!where && !is_enum && t[j].is_open(Delimiter::Parenthesis)))) {
        body = j;
        break;
      }
    }
    if (body == t.size()) {
      out.append(t);
      return syntax::Ok{};
    }
    out.append(t.subspan(0, body));
    if (Status s = group_as(t[body], depth, is_enum ? Contents::Variants : Contents::Fields); !s) {
      return s;
    }
    const std::size_t rest = body + syntax::tree_size(t[body]);
    out.append(t.subspan(rest, t.size() - rest));
    return syntax::Ok{};
  }

  // Fields or variants, separated by commas.
  Status list(Tokens t, bool variants, int depth) {
    if (depth > kMaxDepth) return too_deep(t);
    for (std::size_t i = 0; i < t.size();) {
      const std::size_t after = skip_outer_attributes(t, i);
      const std::size_t end = target_end(t, after, true);
      const std::size_t next = end < t.size() ? end + 1 : end;
      auto run = attributes(t.subspan(i, after - i));
      if (!run) return run.error();
      if (!run->keep) {
        i = next;
        continue;
      }
      out.append(run->kept);
      for (std::size_t j = after; j < end; j += syntax::tree_size(t[j])) {
        // A variant's fields follow its name directly.
        if (variants && j == after + 1 &&
            (t[j].is_open(Delimiter::Parenthesis) || t[j].is_open(Delimiter::Brace))) {
          if (Status s = group_as(t[j], depth, Contents::Fields); !s) return s;
        } else {
          out.append(Tokens(&t[j], syntax::tree_size(t[j])));
        }
      }
      if (end < t.size()) out.push(t[end]);
      i = next;
    }
    return syntax::Ok{};
  }

  Evaluator evaluator_;
};

}  // namespace

Result<bool> eval_cfg(Tokens predicate, const CfgSet& set) {
  TokenStream wrapped;
  const syntax::Span span = predicate.empty() ? syntax::Span::call_site() : predicate[0].span;
  const std::size_t open = wrapped.open_group(Delimiter::Parenthesis, span);
  wrapped.append(predicate);
  wrapped.close_group(open);
  return Evaluator(set).single(wrapped.tokens[0], "`cfg`", 0);
}

Result<TokenStream> configure(Tokens file, const CfgSet& set) {
  Configurer configurer(set);
  if (Status s = configurer.items(file, 0); !s) return s.error();
  return std::move(configurer.out);
}

std::vector<bool> cfg_gated(Tokens file) {
  // Marks as +1 at a part's start and -1 past its end, summed in one pass.
  std::vector<int> marks(file.size() + 1, 0);
  const auto mark = [&](std::size_t begin, std::size_t end) {
    ++marks[begin];
    --marks[end];
  };
  // The group each token is in, for inner attributes: index of its Open,
  // or none at the top level.
  std::vector<std::size_t> open_groups;
  for (std::size_t i = 0; i < file.size(); ++i) {
    const Token& t = file[i];
    if (t.is_open()) open_groups.push_back(i);
    if (t.is_close() && !open_groups.empty()) open_groups.pop_back();
    if (is_inner_attribute(file, i) && is_gating(file[i + 2])) {
      if (open_groups.empty()) {
        mark(0, file.size());
      } else {
        mark(open_groups.back(), open_groups.back() + syntax::tree_size(file[open_groups.back()]));
      }
    } else if (is_outer_attribute(file, i) && is_gating(file[i + 1])) {
      const std::size_t after = skip_outer_attributes(file, i);
      mark(i, std::max(after, target_end(file, after, false)));
    }
  }
  std::vector<bool> gated(file.size());
  int depth = 0;
  for (std::size_t i = 0; i < file.size(); ++i) {
    depth += marks[i];
    gated[i] = depth > 0;
  }
  return gated;
}

}  // namespace expand_tool

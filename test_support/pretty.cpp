// The readable form for people: operators joined as written, lines broken
// after braces and statements, with indentation. Only the tools and tests
// show it, so the crate never compiles it.
#include "test_support/pretty.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "base/str.h"
#include "base/vec.h"

namespace syntax::print_detail {

inline bool is_word(const Token& t) {
  return t.kind == TokenKind::Ident || t.kind == TokenKind::Literal;
}

// Whether two punctuation characters written together lex as (the start of)
// one operator or a comment. `.=` counts because `..` then `=` would read
// back as `..=`.
inline bool forms_operator(char a, char b) {
  switch (a) {
    case ':':
      return b == ':';
    case '-':
    case '=':
      return b == '>' || b == '=';
    case '!':
    case '+':
    case '*':
    case '%':
    case '^':
      return b == '=';
    case '<':
      return b == '=' || b == '<' || b == '-';
    case '>':
      return b == '=' || b == '>';
    case '&':
      return b == '&' || b == '=';
    case '|':
      return b == '|' || b == '=';
    case '/':
      return b == '=' || b == '/' || b == '*';
    case '.':
      return b == '.' || b == '=';
    default:
      return false;
  }
}

// Keywords after which `(` or `[` opens an expression rather than a call.
inline bool is_keyword_before_group(const Token& t) {
  static constexpr Str kWords[] = {"if",  "while", "match", "in",   "return", "for",
                                   "as",  "let",   "else",  "move", "mut",    "ref",
                                   "dyn", "impl",  "where", "box",  "break",  "yield"};
  if (!t.is_ident()) return false;
  for (Str w : kWords) {
    if (t.text == w) return true;
  }
  return false;
}

// A numeric literal written right before `.` could swallow it (`1` `.` `0`
// would read back as `1.0`).
inline bool literal_needs_space_before_dot(const Token& t) {
  if (!t.is_literal() || t.text.empty()) return false;
  const char first = t.text.front();
  return (first >= '0' && first <= '9') || t.text.back() == '.';
}

enum class Role : std::uint8_t { Plain, PathSep, Bang, Unary, GenericOpen, GenericClose };

// Keywords that a path may follow: `&mut ::core::fmt::Formatter`, `impl ::X`.
inline bool is_keyword_before_path(const Token& t) {
  static constexpr Str kWords[] = {"as",    "break", "const",  "dyn",  "else",   "enum",   "extern",
                                   "fn",    "for",   "if",     "impl", "in",     "let",    "match",
                                   "move",  "mut",   "pub",    "ref",  "return", "static", "struct",
                                   "trait", "type",  "unsafe", "use",  "where",  "while",  "yield"};
  if (!t.is_ident()) return false;
  for (Str w : kWords) {
    if (t.text == w) return true;
  }
  return false;
}

// A brace group short and simple enough to stay on one line: `{ a, b }`,
// `{ .. }`, `{ x }`; nothing with statements, items or attributes.
inline bool fits_on_one_line(const Token& open) {
  constexpr std::size_t kMaxTokens = 24;
  constexpr std::size_t kMaxWidth = 60;
  if (open.match > kMaxTokens) return false;
  std::size_t width = 0;
  for (const Token& t : group_contents(open)) {
    if (t.is_open(Delimiter::Brace) || t.is_punct(';') || t.is_punct('#')) return false;
    width += t.text.size() + 1;
  }
  return width <= kMaxWidth;
}

// Angle brackets open in the current group: how many, and for each (up to
// 64 deep) whether it opened the parameters of `impl<...>` or `for<...>`,
// after which a `::` starts a new path.
struct Generics {
  int depth = 0;
  std::uint64_t declarations = 0;

  void open(bool declaration) {
    if (depth < 64) {
      const std::uint64_t bit = std::uint64_t{1} << depth;
      declarations = declaration ? (declarations | bit) : (declarations & ~bit);
    }
    ++depth;
  }
  // Returns whether the bracket closed was a declaration's.
  bool close() {
    --depth;
    return depth < 64 && (declarations >> depth & 1U) != 0;
  }
};

struct Frame {
  Delimiter delimiter;
  bool block;               // statements and items live here: `;` ends a line
  bool inline_braces;       // a brace group kept on one line
  bool attribute;           // the brackets of `#[...]`
  Generics saved_generics;  // angle brackets opened outside this group
};

class Pretty {
 public:
  String run(Tokens tokens) {
    out_.reserve(tokens.size() * 5);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      const Token& t = tokens[i];
      const Token* next = i + 1 < tokens.size() ? &tokens[i + 1] : nullptr;
      switch (t.kind) {
        case TokenKind::Open: {
          const Token* after = i + 2 < tokens.size() ? &tokens[i + 2] : nullptr;
          if (open(t, next, after)) ++i;  // an empty brace group was printed whole
          break;
        }
        case TokenKind::Close:
          close(t, next);
          break;
        case TokenKind::Punct:
          punct(t, next);
          break;
        case TokenKind::Ident:
        case TokenKind::Literal:
          write(t, t.text, Role::Plain);
          break;
      }
    }
    if (!out_.empty() && out_.back() != '\n') out_ += '\n';
    return std::move(out_);
  }

 private:
  String out_;
  int indent_ = 0;
  bool line_start_ = true;
  const Token* prev_ = nullptr;  // the last token written on this line
  Role prev_role_ = Role::Plain;
  Generics generics_;
  bool closed_declaration_ = false;  // the last `>` closed `impl<...>` or `for<...>`
  Vec<Frame> frames_;

  [[nodiscard]] bool in_block() const { return frames_.empty() || frames_.back().block; }
  [[nodiscard]] bool in_braces() const { return !frames_.empty() && frames_.back().block; }

  void newline() {
    if (line_start_) return;
    out_ += '\n';
    line_start_ = true;
    prev_ = nullptr;
    prev_role_ = Role::Plain;
  }

  void write(const Token& t, Str text, Role role) {
    if (line_start_) {
      out_.append(static_cast<std::size_t>(indent_) * 4, ' ');
      line_start_ = false;
    } else if (needs_space(t, role)) {
      out_ += ' ';
    }
    out_ += text;
    prev_ = &t;
    prev_role_ = role;
  }

  bool needs_space(const Token& t, Role role) const {
    if (prev_ == nullptr) return false;
    const Token& p = *prev_;
    if (is_word(p) && is_word(t)) return true;  // they would run together
    if (t.is_close()) return false;
    if (p.is_open()) return p.is_open(Delimiter::Brace);  // only an inline brace group
    if (p.kind == TokenKind::Punct) {
      if (p.punct == '\'') return false;
      const bool t_op = t.kind == TokenKind::Punct && is_op_char(t.punct);
      // At the very start, `#!` not followed by `[` would read as a shebang line.
      if (p.punct == '#' && t.is_punct('!') && role != Role::Bang && out_ == "#") return true;
      if (p.spacing == Spacing::Joint && t_op) {
        return p.punct == '/' && (t.punct == '/' || t.punct == '*');  // not a comment
      }
      if (t_op) {
        // Side by side they would read back as one operator: keep them apart.
        if (forms_operator(p.punct, t.punct)) return true;
        if (t.punct == ',' || t.punct == ';') return false;
        if (p.punct == '?' && (t.punct == '.' || t.punct == '?')) return false;
        // Only `#![` may be glued: `#!` anywhere else could read as a shebang line.
        if (p.punct == '#' && t.punct == '!' && role == Role::Bang) return false;
        if (prev_role_ == Role::GenericClose &&
            ((t.punct == ':' && !closed_declaration_) || t.punct == '>')) {
          return false;
        }
        if (prev_role_ == Role::PathSep || prev_role_ == Role::Unary ||
            prev_role_ == Role::GenericOpen) {
          return false;
        }
        return true;
      }
      if (p.punct == '.') return false;
      switch (prev_role_) {
        case Role::PathSep:
        case Role::Bang:
        case Role::Unary:
        case Role::GenericOpen:
          return false;
        case Role::GenericClose:
          return !t.is_open(Delimiter::Parenthesis);
        case Role::Plain:
          break;
      }
      if (p.punct == '#' && t.is_open(Delimiter::Bracket)) return false;
      return true;
    }
    // After an identifier, a literal or a closing delimiter.
    if (t.kind == TokenKind::Punct) {
      switch (t.punct) {
        case ',':
        case ';':
        case '?':
          return false;
        case '.':
          return literal_needs_space_before_dot(p);
        case ':':
          return t.spacing == Spacing::Joint && is_keyword_before_path(p);
        case '\'':
          return true;
        default:
          return !(role == Role::Bang || role == Role::GenericOpen || role == Role::GenericClose);
      }
    }
    if (t.is_open(Delimiter::Brace)) return true;
    if (t.is_open()) {
      if (p.is_close()) return false;
      return !p.is_ident() || is_keyword_before_group(p);
    }
    return true;
  }

  void punct(const Token& t, const Token* next) {
    Role role = Role::Plain;
    const Token* p = prev_;
    const bool after_value = p != nullptr &&
                             (is_word(*p) || p->is_close() || prev_role_ == Role::GenericClose) &&
                             !is_keyword_before_group(*p);
    switch (t.punct) {
      case ':':
        if (p != nullptr && p->is_punct(':') && p->spacing == Spacing::Joint &&
            prev_role_ != Role::PathSep) {
          role = Role::PathSep;
        }
        break;
      case '!':
        // A macro's `!`, or the `!` of an inner attribute `#![...]`.
        if (p != nullptr && next != nullptr &&
            ((p->is_ident() && next->is_open()) ||
             (p->is_punct('#') && next->is_open(Delimiter::Bracket)))) {
          role = Role::Bang;
        } else if (!after_value) {
          role = Role::Unary;
        }
        break;
      case '<':
        // `<<`, `<=` and `<-` are operators; otherwise after a name or `::`
        // it opens generic arguments.
        if (!(t.spacing == Spacing::Joint && next != nullptr &&
              (next->is_punct('<') || next->is_punct('=') || next->is_punct('-'))) &&
            p != nullptr && (p->is_ident() || prev_role_ == Role::PathSep)) {
          role = Role::GenericOpen;
          generics_.open(p->is_ident("impl") || p->is_ident("for"));
        }
        break;
      case '>':
        if (generics_.depth > 0 &&
            !(p != nullptr && p->kind == TokenKind::Punct && p->spacing == Spacing::Joint &&
              (p->is_punct('-') || p->is_punct('=')))) {
          role = Role::GenericClose;
          closed_declaration_ = generics_.close();
        }
        break;
      case '&':
      case '*':
      case '-':
        if (!after_value) {
          // The second character of `&&` or `->` keeps the role of the first.
          const bool continues = p != nullptr && p->kind == TokenKind::Punct &&
                                 p->spacing == Spacing::Joint && forms_operator(p->punct, t.punct);
          role = !continues || prev_role_ == Role::Unary ? Role::Unary : Role::Plain;
        }
        break;
      default:
        break;
    }
    const char text[1] = {t.punct};
    write(t, Str(text, 1), role);
    if (t.punct == ';' && in_block()) newline();
    if (t.punct == ',' && in_braces()) newline();
  }

  // Returns true when it printed an empty brace group together with its Close.
  bool open(const Token& t, const Token* next, const Token* after) {
    const bool parent_block = in_block();
    if (t.delimiter == Delimiter::None) {
      frames_.push_back(Frame{Delimiter::None, parent_block, false, false, generics_});
      return false;
    }
    const bool attribute =
        t.delimiter == Delimiter::Bracket && prev_ != nullptr &&
        (prev_->is_punct('#') || (prev_->is_punct('!') && prev_role_ == Role::Bang));
    if (t.delimiter == Delimiter::Brace && next != nullptr && next->is_close()) {
      write(t, "{}", Role::Plain);
      after_brace(after);
      return true;
    }
    const char text[1] = {open_char(t.delimiter)};
    write(t, Str(text, 1), Role::Plain);
    const bool braces = t.delimiter == Delimiter::Brace;
    const bool one_line = braces && fits_on_one_line(t);
    frames_.push_back(
        Frame{t.delimiter, braces && !one_line, one_line, attribute && parent_block, generics_});
    generics_ = Generics{};
    if (braces && !one_line) {
      ++indent_;
      newline();
    }
    return false;
  }

  void close(const Token& t, const Token* next) {
    if (frames_.empty()) return;  // a stray Close: nothing sensible to print
    const Frame frame = frames_.back();
    frames_.pop_back();
    generics_ = frame.saved_generics;
    if (frame.delimiter == Delimiter::None) return;
    if (frame.inline_braces) {
      if (!line_start_) out_ += ' ';
    } else if (frame.delimiter == Delimiter::Brace) {
      --indent_;
      newline();
    }
    const char text[1] = {close_char(frame.delimiter)};
    write(t, Str(text, 1), Role::Plain);
    if (frame.delimiter == Delimiter::Brace) {
      after_brace(next);
    } else if (frame.attribute) {
      newline();
    }
  }

  // A closing brace ends a line unless what follows continues the expression.
  void after_brace(const Token* next) {
    if (next != nullptr) {
      if (next->kind == TokenKind::Punct &&
          (next->punct == ',' || next->punct == ';' || next->punct == '.' || next->punct == '?' ||
           next->punct == '=')) {
        return;
      }
      if (next->is_close() && next->delimiter != Delimiter::Brace) return;
      if (next->is_ident("else")) return;
    }
    newline();
  }
};

}  // namespace syntax::print_detail

namespace syntax {

String pretty(Tokens tokens) { return print_detail::Pretty().run(tokens); }

}  // namespace syntax

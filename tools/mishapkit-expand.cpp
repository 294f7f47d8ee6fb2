// mishapkit-expand FILE.rs: shows what #[derive(Error)] generates for every
// type in a Rust file that derives it, without a compiler in the loop.
// With --model it shows the input model the derive built instead; --cfg
// evaluates `#[cfg]` and `#[cfg_attr]` first, for one configuration of the
// build; --fmt passes the generated code through rustfmt.
//
// Each such item is handed to the core the way the compiler hands it to the
// derive: its tokens with the `#[derive(...)]` attribute taken out. A compile
// error in the output is reported as `file:line:col: message` with the
// source line under it; the exit status is then 1.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "src/ast.h"
#include "src/lib.h"
#include "syntax/diagnostic.h"
#include "syntax/lexer.h"
#include "syntax/literal.h"
#include "syntax/parse.h"
#include "syntax/print.h"
#include "syntax/token.h"
#include "tools/cfg.h"
#include "tools/model_print.h"
#include "tools/rustfmt.h"
#include "tools/std_interop.h"

namespace expand_tool {

using syntax::Delimiter;
using syntax::Span;
using syntax::SpanTable;
using syntax::Token;
using syntax::Tokens;
using syntax::TokenStream;

struct Options {
  std::string file;
  bool model = false;  // print the input model instead of the output
  bool fmt = false;    // format the generated code with rustfmt
  // With no --cfg nothing is evaluated: every variant of every
  // configuration is shown at once, as the file is written.
  bool evaluate_cfg = false;
  CfgSet cfg;
};

struct Item {
  std::string name;
  Span name_span;
  TokenStream input;  // what the derive receives
  // Tokens [begin, end) of the file, its attributes included.
  std::size_t begin = 0;
  std::size_t end = 0;
  // Unevaluated #[cfg] or #[cfg_attr] on it, in it or around it: what the
  // derive reports may then be something no build of the file meets.
  bool gated = false;
};

// Said once per diagnostic of a gated item.
constexpr const char* kCfgNote =
    "note: this type is in or has code under #[cfg] or #[cfg_attr], which is not evaluated "
    "without --cfg; a build may not see the error: expand it for that build's configuration "
    "with --cfg (e.g. --cfg 'feature=\"x\"')\n";

bool read_file(const std::string& path, std::string& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

bool is_outer_attribute(Tokens t, std::size_t i) {
  return i + 1 < t.size() && t[i].is_punct('#') && t[i + 1].is_open(Delimiter::Bracket);
}

// `Error`, `mishapkit::Error` or `::mishapkit::Error` as one entry of a
// derive list, given the entry's tokens.
bool names_error(Tokens entry) {
  std::vector<std::string_view> words;
  for (const Token& t : entry) {
    if (t.is_ident()) {
      words.push_back(t.text);
    } else if (!t.is_punct(':')) {
      return false;
    }
  }
  return (words.size() == 1 && words[0] == "Error") ||
         (words.size() == 2 && words[0] == "mishapkit" && words[1] == "Error");
}

// True when the attribute starting at `hash` is `#[derive(..., Error, ...)]`.
bool derives_error(const Token& hash) {
  const Token& bracket = *(&hash + 1);
  const Tokens body = syntax::group_contents(bracket);
  if (body.size() < 2 || !body[0].is_ident("derive") || !body[1].is_open(Delimiter::Parenthesis) ||
      1 + syntax::tree_size(body[1]) != body.size()) {
    return false;
  }
  const Tokens list = syntax::group_contents(body[1]);
  std::size_t start = 0;
  for (std::size_t i = 0; i <= list.size(); i += i < list.size() ? syntax::tree_size(list[i]) : 1) {
    if (i == list.size() || list[i].is_punct(',')) {
      if (names_error(list.subspan(start, i - start))) return true;
      start = i + 1;
    }
  }
  return false;
}

// The end (one past) of the struct, enum or union starting at `i` (at its
// visibility or keyword), at the same nesting level: the first `;` or brace
// group outside generic angle brackets. Zero when `i` starts no such item.
std::size_t item_end(Tokens t, std::size_t i, std::string& name, Span& name_span) {
  if (i < t.size() && t[i].is_ident("pub")) {
    ++i;
    if (i < t.size() && t[i].is_open(Delimiter::Parenthesis)) i += syntax::tree_size(t[i]);
  }
  if (i + 1 >= t.size() ||
      !(t[i].is_ident("struct") || t[i].is_ident("enum") || t[i].is_ident("union")) ||
      !t[i + 1].is_ident()) {
    return 0;
  }
  name = t[i + 1].text;
  name_span = t[i + 1].span;
  int angle = 0;
  for (i += 2; i < t.size(); i += syntax::tree_size(t[i])) {
    const Token& tok = t[i];
    if (tok.is_close()) return 0;  // the enclosing group ended first
    // `->` and `=>` are not closing angle brackets.
    const bool arrow = i > 0 && t[i - 1].spacing == syntax::Spacing::Joint &&
                       (t[i - 1].is_punct('-') || t[i - 1].is_punct('='));
    if (tok.is_punct('<')) ++angle;
    if (tok.is_punct('>') && !arrow && angle > 0) --angle;
    if (angle == 0 && (tok.is_punct(';') || tok.is_open(Delimiter::Brace))) {
      return i + syntax::tree_size(tok);
    }
  }
  return 0;
}

// Every item in `t`, at any depth (modules, function bodies), that derives
// Error. The token buffer is flat, so one pass sees every nesting level.
std::vector<Item> find_items(Tokens t) {
  std::vector<Item> items;
  for (std::size_t i = 0; i < t.size();) {
    if (!is_outer_attribute(t, i)) {
      ++i;
      continue;
    }
    const std::size_t begin = i;
    std::vector<std::size_t> attrs;
    bool derive = false;
    while (is_outer_attribute(t, i)) {
      attrs.push_back(i);
      derive = derive || derives_error(t[i]);
      i += 1 + syntax::tree_size(t[i + 1]);
    }
    if (!derive) continue;  // keep scanning inside the item: it may be a module
    Item item;
    const std::size_t end = item_end(t, i, item.name, item.name_span);
    if (end == 0) continue;
    for (const std::size_t a : attrs) {
      if (!derives_error(t[a])) item.input.append(t.subspan(a, 1 + syntax::tree_size(t[a + 1])));
    }
    item.input.append(t.subspan(i, end - i));
    item.begin = begin;
    item.end = end;
    items.push_back(std::move(item));
    i = end;
  }
  return items;
}

std::string line_of(std::string_view source, std::uint32_t begin) {
  std::size_t start = source.rfind('\n', begin == 0 ? 0 : begin - 1);
  start = (start == std::string_view::npos || begin == 0) ? 0 : start + 1;
  std::size_t end = source.find('\n', begin);
  if (end == std::string_view::npos) end = source.size();
  return std::string(source.substr(start, end - start));
}

// `file:line:col: message`, the source line, and carets under the range
// (up to the end of the first line when the range spans several).
void report(const std::string& file, std::string_view source, const SpanTable& spans, Span start,
            Span end, std::string_view message) {
  std::fflush(stdout);  // keep reports next to the item they belong to
  const syntax::SpanInfo* a = spans.find(start);
  if (a == nullptr) {
    std::fprintf(stderr, "%s: %.*s\n", file.c_str(), static_cast<int>(message.size()),
                 message.data());
    return;
  }
  const syntax::SpanInfo* b = spans.find(end);
  std::fprintf(stderr, "%s:%u:%u: %.*s\n", file.c_str(), a->line, a->column,
               static_cast<int>(message.size()), message.data());
  const std::string line = line_of(source, a->begin);
  std::size_t width = 1;
  if (b != nullptr && b->end_line == a->line && b->end_column > a->column) {
    width = b->end_column - a->column;
  } else if (b != nullptr && b->end_line > a->line && line.size() + 1 > a->column) {
    width = line.size() + 1 - a->column;
  }
  std::string caret(a->column - 1, ' ');
  for (std::size_t i = 0; i + 1 < a->column && i < line.size(); ++i) {
    if (line[i] == '\t') caret[i] = '\t';
  }
  caret.append(width, '^');
  std::fprintf(stderr, "  %s\n  %s\n", line.c_str(), caret.c_str());
}

// Reports every `compile_error! { "..." }` in the output; returns how many.
int report_compile_errors(const std::string& file, std::string_view source, const SpanTable& spans,
                          Tokens out, bool gated) {
  int count = 0;
  for (std::size_t i = 0; i + 2 < out.size(); ++i) {
    if (!out[i].is_ident("compile_error") || !out[i + 1].is_punct('!') || !out[i + 2].is_open()) {
      continue;
    }
    const Tokens args = syntax::group_contents(out[i + 2]);
    if (args.empty() || !args[0].is_literal()) continue;
    const auto message = syntax::string_literal_value(args[0].text);
    report(file, source, spans, out[i].span, args[0].span,
           message ? base::Str(*message) : base::Str(args[0].text));
    if (gated) std::fputs(kCfgNote, stderr);
    ++count;
  }
  return count;
}

int usage(std::FILE* to) {
  std::fputs(
      "usage: mishapkit-expand [--model] [--fmt] [--cfg SPEC]... FILE.rs\n"
      "Prints the code #[derive(Error)] generates for each type in FILE.rs that derives it.\n"
      "  --model     print the input model the derive builds for each type instead\n"
      "  --fmt       format the generated code with rustfmt (when it is installed and\n"
      "              answers within 10 s; otherwise the code is printed as it is)\n"
      "  --cfg SPEC  evaluate #[cfg] and #[cfg_attr] first, with SPEC set: a name (unix)\n"
      "              or a name and a value (feature=\"x\"); repeat for more. Only what\n"
      "              is given is set. Without --cfg nothing is evaluated.\n",
      to);
  return to == stdout ? 0 : 2;
}

// The code as rustfmt formats it; as it is, with the reason said on stderr,
// when it cannot. A rustfmt that is missing, hangs or fails once is not
// asked again, and said so once: it would only fail the same way for every
// item, at up to the time limit each.
std::string formatted(std::string text, bool& rustfmt_unusable) {
  if (rustfmt_unusable) return text;
  Formatted f = rustfmt(text);
  if (f.status == Formatted::Status::Formatted) return std::move(f.text);
  rustfmt_unusable = true;
  std::fflush(stdout);
  if (f.status == Formatted::Status::NotInstalled) {
    std::fprintf(stderr, "mishapkit-expand: --fmt: %s; printing the code unformatted\n",
                 f.message.c_str());
  } else {
    std::fprintf(stderr,
                 "mishapkit-expand: --fmt: rustfmt failed, printing the code unformatted:\n%s\n",
                 f.message.c_str());
  }
  return text;
}

// The generated code; returns the number of compile errors in it.
int expand(const Options& options, std::string_view source, const SpanTable& spans, Item item,
           bool& rustfmt_unusable) {
  const bool gated = item.gated;
  const TokenStream out = mishapkit::derive_error(std::move(item.input));
  const int errors = report_compile_errors(options.file, source, spans, out, gated);
  std::string text = syntax::pretty(out);
  if (!text.empty() && text.back() != '\n') text += '\n';
  if (options.fmt) text = formatted(std::move(text), rustfmt_unusable);
  std::fputs(text.c_str(), stdout);
  return errors;
}

// The input model, or the diagnostic that stopped building it (1 then).
int model(const Options& options, std::string_view source, const SpanTable& spans, Item item) {
  // Said on both streams, so that the model read alone still shows the gap.
  const auto fail = [&](const syntax::Diagnostic& d) {
    std::printf("no model: %s\n", d.message.c_str());
    report(options.file, source, spans, d.start, d.end, d.message);
    if (item.gated) std::fputs(kCfgNote, stderr);
    return 1;
  };
  auto parsed = syntax::parse_derive_input(std::move(item.input));
  if (!parsed) return fail(parsed.error());
  auto input = mishapkit::Input::from_syntax(*parsed);
  if (!input) return fail(input.error());
  std::fputs(print_model(*input, options.file, spans).c_str(), stdout);
  return 0;
}

int run(const Options& options) {
  std::string source;
  if (!read_file(options.file, source)) {
    std::fprintf(stderr, "mishapkit-expand: cannot read %s\n", options.file.c_str());
    return 2;
  }
  SpanTable spans;
  auto tokens = syntax::lex(source, &spans);
  if (!tokens) {
    report(options.file, source, spans, tokens.error().start, tokens.error().end,
           tokens.error().message);
    return 1;
  }
  // Spans of the configured tokens are still those of the file.
  std::vector<Item> items;
  if (options.evaluate_cfg) {
    auto configured = configure(*tokens, options.cfg);
    if (!configured) {
      report(options.file, source, spans, configured.error().start, configured.error().end,
             configured.error().message);
      return 1;
    }
    items = find_items(*configured);
  } else {
    items = find_items(*tokens);
    const std::vector<bool> gated = cfg_gated(*tokens);
    for (Item& item : items) {
      item.gated = std::find(gated.begin() + static_cast<std::ptrdiff_t>(item.begin),
                             gated.begin() + static_cast<std::ptrdiff_t>(item.end),
                             true) != gated.begin() + static_cast<std::ptrdiff_t>(item.end);
    }
  }
  if (items.empty()) {
    std::fprintf(stderr, "no type in %s derives Error\n", options.file.c_str());
    return 0;
  }
  int errors = 0;
  bool first = true;
  bool rustfmt_unusable = false;
  for (Item& item : items) {
    const syntax::SpanInfo* at = spans.find(item.name_span);
    std::printf("%s// %s for %s (%s:%u)\n", first ? "" : "\n",
                options.model ? "input model" : "#[derive(Error)]", item.name.c_str(),
                options.file.c_str(), at != nullptr ? at->line : 0);
    first = false;
    errors += options.model ? model(options, source, spans, std::move(item))
                            : expand(options, source, spans, std::move(item), rustfmt_unusable);
  }
  return errors == 0 ? 0 : 1;
}

}  // namespace expand_tool

int main(int argc, char** argv) {
#ifdef _WIN32
  // Byte for byte what the core generates, as on other systems: text mode
  // would turn each newline into CR LF.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  expand_tool::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") return expand_tool::usage(stdout);
    if (arg == "--model") {
      options.model = true;
    } else if (arg == "--fmt") {
      options.fmt = true;
    } else if (arg == "--cfg" || arg.starts_with("--cfg=")) {
      // `--cfg=SPEC` too, for callers that pass options as single words.
      std::string_view spec;
      if (arg != "--cfg") {
        spec = arg.substr(6);
      } else {
        if (i + 1 == argc) {
          std::fputs("mishapkit-expand: --cfg needs a SPEC\n", stderr);
          return expand_tool::usage(stderr);
        }
        spec = argv[++i];
      }
      if (auto refused = expand_tool::add_cfg_spec(options.cfg, spec)) {
        std::fprintf(stderr, "mishapkit-expand: %s\n", refused->c_str());
        return 2;
      }
      options.evaluate_cfg = true;
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "mishapkit-expand: unknown option %s\n", argv[i]);
      return expand_tool::usage(stderr);
    } else if (options.file.empty()) {
      options.file = arg;
    } else {
      return expand_tool::usage(stderr);
    }
  }
  if (options.file.empty()) return expand_tool::usage(stderr);
  if (options.fmt && options.model) {
    std::fputs("mishapkit-expand: --fmt formats generated code; --model prints no code\n", stderr);
    return 2;
  }
  try {
    return expand_tool::run(options);
  } catch (const base::InternalError& e) {
    std::fprintf(stderr, "mishapkit internal error: %s\n", e.what);
    return 3;
  }
}

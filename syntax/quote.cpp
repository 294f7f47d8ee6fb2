#include "syntax/quote.h"

#include "base/always_inline.h"
#include "base/atomic_pointer.h"
#include "base/failure.h"
#include "base/int_types.h"
#include "base/move.h"
#include "base/place.h"
#include "base/vec.h"
#include "syntax/diagnostic.h"
#include "syntax/lexer.h"

namespace syntax {

Template::Template(Str source) {
  auto lexed = lex(source, nullptr);
  if (!lexed) {
    internal_error("a template does not lex");
    return;
  }
  Vec<Token>& t = lexed->tokens;

  size_t room = 0;
  for (const Token& token : t) room += token.text.size() + 1;
  // On the heap even when short, so that the text never moves.
  text_.reserve(room > 16 ? room : 16);
  const auto keep = [&](Str text) {
    const size_t at = text_.size();
    text_.append(text);
    text_.push_back(0);
    return Str(text_.data() + at, text.size());
  };

  // Groups still open (indices into tokens_), and which ones hold an insertion.
  Vec<size_t> open;
  Vec<uint8_t> holds;
  // All the room at once: out of memory, the template is abandoned here,
  // and the loops below never grow an array (nor move the text).
  tokens_.reserve(t.size());
  holds.reserve(t.size());
  open.reserve(t.size());
  runs_.reserve(t.size() + 1);
  fixups_.reserve(t.size());
  if (text_.capacity() < room || tokens_.capacity() < t.size() || holds.capacity() < t.size() ||
      open.capacity() < t.size() || runs_.capacity() < t.size() + 1 ||
      fixups_.capacity() < t.size()) {
    abandon();
    return;
  }
  TemplateRun run;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].is_punct('$') && i + 1 < t.size() && t[i + 1].is_ident()) {
      run.name = keep(t[i + 1].text);
      runs_.push_back(run);
      run = TemplateRun{};
      run.first = static_cast<uint32_t>(tokens_.size());
      for (const size_t o : open) holds[o] = 1;
      ++i;
      continue;
    }
    // The lexed token is not needed again: taken, not copied.
    Token token = base::move(t[i]);
    token.text = token.text.empty() ? String() : String::borrow(keep(token.text));
    token.origin = kNoOrigin;
    // Kept at the call site, where nearly every expansion puts them, so
    // that those expansions copy the tokens as they are.
    token.span = Span::call_site();
    token.span_open = Span::call_site();
    holds.push_back(0);
    if (token.kind == TokenKind::Open) open.push_back(tokens_.size());
    if (token.kind == TokenKind::Close) {
      if (open.empty()) {
        internal_error("unbalanced template");
        abandon();
        return;
      }
      if (holds[open.back()] != 0) holds.back() = 1;
      open.pop_back();
    }
    tokens_.push_back(base::move(token));
    ++run.count;
  }
  runs_.push_back(run);
  size_t depth = 0;
  for (size_t i = 0; i < holds.size(); ++i) {
    if (holds[i] == 0) continue;
    fixups_.push_back(static_cast<uint32_t>(i));
    if (tokens_[i].kind != TokenKind::Open) {
      --depth;
    } else if (++depth > kMaxFixupDepth) {
      internal_error("a template nests its insertions too deeply");
      abandon();
      return;
    }
  }
  size_t next_fixup = 0;
  for (TemplateRun& r : runs_) {
    const size_t first_fixup = next_fixup;
    while (next_fixup < fixups_.size() && fixups_[next_fixup] < r.first + r.count) ++next_fixup;
    r.fixups = static_cast<uint32_t>(next_fixup - first_fixup);
  }
}

void Template::abandon() {
  tokens_.clear();
  runs_.clear();
  fixups_.clear();
}

// A published template: the lexed form and its view, in one block that
// stays put (the tokens borrow their text from it). The view is kept so
// that each use reads it through the one published pointer, not through
// the arrays' accessors, which are calls unoptimised.
struct SharedTemplate::Lexed {
  explicit Lexed(Str source) : lexed(source), view(lexed.view()) {}
  Template lexed;
  TemplateView view;
};

TemplateView SharedTemplate::lex_first() const {
  // Lexed in a scope of its own, so that what publishing rests on is this
  // lexing's outcome alone: an invocation that failed earlier still gets
  // a whole template, and one that fails here (out of memory, or a source
  // that does not lex) publishes nothing, so the next use tries again.
  Failure lexing;
  Lexed* mine = nullptr;
  {
    const FailureScope scope(lexing);
    if (void* const room = allocate(sizeof(Lexed))) mine = new (Place{room}) Lexed(Str(source_));
  }
  if (lexing.failed() || mine == nullptr || !mine->lexed.complete()) {
    // Out of memory, the lexer gives up as on a source that does not lex:
    // running out is the cause to report.
    if (lexing.out_of_memory) {
      record_out_of_memory();
    } else if (lexing.internal_error != nullptr) {
      record_internal_error(lexing.internal_error);
    }
    if (mine != nullptr) {
      mine->~Lexed();
      deallocate(mine);
    }
    return TemplateView{nullptr, nullptr, 0, nullptr};
  }
  const TemplateView* const published = base::publish_once<const TemplateView>(view_, &mine->view);
  if (published != &mine->view) {
    // Another thread lexed the same source first: its copy is the one kept.
    mine->~Lexed();
    deallocate(mine);
  }
  return *published;
}

Tokens template_call_site_tokens(const TemplateView& t) {
  if (t.run_count != 1 || !t.runs[0].name.empty()) {
    internal_error("a template with insertions used as fixed tokens");
    return Tokens();
  }
  return Tokens(t.tokens, t.runs[0].count);
}

void expand_template(const TemplateView& t, TokenStream& out, Span span,
                     std::initializer_list<Insertion> insertions) {
  // Open tokens of groups around insertions still waiting for their Close,
  // as indices into `out`; the constructor made sure they fit. Only entries
  // below `depth` are read, each written first; left uninitialised, since
  // clearing them was a call on every expansion.
  size_t open_at[kMaxFixupDepth];  // NOLINT(cppcoreguidelines-pro-type-member-init)
  size_t depth = 0;
  const size_t start = out.tokens.size();

  const bool call_site = span.kind == Span::Kind::CallSite && span.id == Span::kNoId;
  // (end() would call begin() and size() again.)
  const Insertion* const first_insertion = insertions.begin();
  const Insertion* const last_insertion = first_insertion + insertions.size();
  // Walked by pointer: unoptimised, each size() and operator[] is a call,
  // and this loop runs for every run of every expansion. Each run knows how
  // many fixups are its own.
  const uint32_t* next_fixup = t.fixups;
  // Callers mostly list insertions in the order the template names them,
  // so the one after the last found is tried first.
  const Insertion* next_insertion = first_insertion;
  const Token* const tokens = t.tokens;
  const TemplateRun* const runs_end = t.runs + t.run_count;
  for (const TemplateRun* run_at = t.runs; run_at != runs_end; ++run_at) {
    const TemplateRun& run = *run_at;
    // A run without tokens of its own (two insertions side by side) has
    // nothing to copy and no fixups.
    if (run.count != 0) {
      const size_t base = out.tokens.size();
      // The template's tokens own no text, so their bytes are a valid copy.
      Token* const to = out.tokens.append_uninitialized(run.count);
      if (to == nullptr) {
        // Out of memory: groups opened by earlier runs would be left
        // without their Close, so the expansion takes back all it
        // appended and the stream stays balanced.
        while (out.tokens.size() > start) out.tokens.pop_back();
        return;
      }
      BASE_MEMCPY(static_cast<void*>(to), static_cast<const void*>(tokens + run.first),
                  run.count * sizeof(Token));
      if (!call_site) {
        for (size_t k = 0; k < run.count; ++k) {
          to[k].span = span;
          if (to[k].kind == TokenKind::Open) to[k].span_open = span;
        }
      }
      for (const uint32_t* const run_fixups_end = next_fixup + run.fixups;
           next_fixup != run_fixups_end; ++next_fixup) {
        const size_t at = base + (*next_fixup - run.first);
        if (out.tokens[at].kind == TokenKind::Open) {
          open_at[depth++] = at;
          continue;
        }
        // The constructor paired every Close with an Open before it.
        if (depth == 0) {
          internal_error("unbalanced template");
          continue;
        }
        const size_t open = open_at[--depth];
        const auto distance = static_cast<uint32_t>(at - open);
        out.tokens[at].match = distance;
        out.tokens[open].match = distance;
      }
    }
    const size_t name_size = run.name.size();
    if (name_size == 0) continue;
    // Compared by hand, on a name that is never empty: unoptimised, the
    // equality operator copies both views and calls each accessor.
    const char* const name = run.name.data();
    const Insertion* found = nullptr;
    if (next_insertion != last_insertion && next_insertion->name.size() == name_size &&
        BASE_MEMCMP(next_insertion->name.data(), name, name_size) == 0) {
      found = next_insertion;
    } else {
      for (const Insertion* it = first_insertion; it != last_insertion; ++it) {
        if (it->name.size() == name_size && BASE_MEMCMP(it->name.data(), name, name_size) == 0) {
          found = it;
          break;
        }
      }
      if (found == nullptr) {
        internal_error("a template insertion has no value");
        continue;
      }
    }
    next_insertion = found + 1;
    if (found->piece.writer.write != nullptr) {
      found->piece.writer.write(out, found->piece.writer.context);
    } else {
      out.append(found->piece.tokens);
    }
  }
}

}  // namespace syntax

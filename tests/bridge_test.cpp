// The byte format between the Rust shim and the core: what goes in comes out
// the same, and a buffer that is not well formed is refused, never overread.
#include "src/bridge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "syntax/diagnostic.h"
#include "syntax/token.h"
#include "test_support/bridge_codec.h"
#include "tools/std_interop.h"

namespace {

using mishapkit::bridge::decode_input;
using mishapkit::bridge::decode_output;
using mishapkit::bridge::Decoded;
using mishapkit::bridge::encode_input;
using mishapkit::bridge::encode_output;
using syntax::Delimiter;
using syntax::Spacing;
using syntax::Span;
using syntax::Token;
using syntax::TokenKind;
using syntax::TokenStream;

Span at(std::uint32_t id) { return Span{id}; }

// `#[doc = "x"] pub(crate) struct r#type<'a> { f: [u8; 3], g: (), h: «i32» } >>=`,
// each token with its own span, groups with three, as the shim numbers them.
struct Sample {
  TokenStream tokens;
  std::uint32_t spans = 0;

  Span next() { return at(spans++); }
  void ident(const char* s) { tokens.push_ident(s, next()); }
  void punct(char c, Spacing sp = Spacing::Alone) { tokens.push_punct(c, sp, next()); }
  void literal(const char* s) { tokens.push_literal(s, next()); }
  std::size_t open(Delimiter d) {
    const Span whole = next();
    const std::size_t i = tokens.open_group(d, whole);
    tokens.tokens[i].span_open = next();
    return i;
  }
  void close(std::size_t i) { tokens.close_group(i, next()); }

  Sample() {
    punct('#');
    auto attr = open(Delimiter::Bracket);
    ident("doc");
    punct('=');
    literal("\"x\"");
    close(attr);
    ident("pub");
    auto vis = open(Delimiter::Parenthesis);
    ident("crate");
    close(vis);
    ident("struct");
    ident("r#type");
    punct('<');
    punct('\'', Spacing::Joint);
    ident("a");
    punct('>');
    auto body = open(Delimiter::Brace);
    ident("f");
    punct(':');
    auto array = open(Delimiter::Bracket);
    ident("u8");
    punct(';');
    literal("3");
    close(array);
    punct(',');
    ident("g");
    punct(':');
    auto unit = open(Delimiter::Parenthesis);
    close(unit);
    punct(',');
    ident("h");
    punct(':');
    auto invisible = open(Delimiter::None);
    ident("i32");
    close(invisible);
    close(body);
    punct('>', Spacing::Joint);
    punct('>', Spacing::Joint);
    punct('=');
    literal("r#\"raw \"\" text\"#");
    literal("b'\\x7f'");
    literal("-1.5e3f64");
  }
};

void expect_same(const TokenStream& got, const TokenStream& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    const Token& a = got.tokens[i];
    const Token& b = want.tokens[i];
    SCOPED_TRACE("token " + std::to_string(i));
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.punct, b.punct);
    EXPECT_EQ(a.spacing, b.spacing);
    EXPECT_EQ(a.span, b.span);
    if (a.is_open() || a.is_close()) {
      EXPECT_EQ(a.delimiter, b.delimiter);
      EXPECT_EQ(a.match, b.match);
    }
    if (a.is_open()) {
      EXPECT_EQ(a.span_open, b.span_open);
    }
  }
}

std::size_t count_records(base::Slice<std::uint8_t> bytes, std::size_t from,
                          mishapkit::bridge::RecordKind kind) {
  // Only valid for outputs made of Leaf records and groups, whose records have
  // fixed sizes: Leaf 6, Open 10, Close 6.
  std::size_t n = 0;
  for (std::size_t i = from; i < bytes.size();) {
    const auto k = static_cast<mishapkit::bridge::RecordKind>(bytes[i]);
    if (k == kind) ++n;
    i += k == mishapkit::bridge::RecordKind::Open ? 10 : 6;
  }
  return n;
}

TEST(BridgeInput, RoundTripKeepsEveryTokenSpanAndGroup) {
  Sample s;
  const Decoded d = decode_input(encode_input(s.tokens, s.spans));
  expect_same(d.tokens, s.tokens);
  EXPECT_EQ(d.span_count, s.spans);
}

TEST(BridgeInput, LeavesAreNumberedDepthFirst) {
  Sample s;
  const Decoded d = decode_input(encode_input(s.tokens, s.spans));
  std::uint32_t leaf = 0;
  for (const Token& t : d.tokens.tokens) {
    if (t.is_open() || t.is_close()) {
      EXPECT_EQ(t.origin, syntax::kNoOrigin);
      continue;
    }
    ASSERT_EQ(t.origin, leaf);
    EXPECT_EQ(d.leaves[leaf].text, t.text);
    EXPECT_EQ(d.leaves[leaf].span, t.span);
    ++leaf;
  }
  EXPECT_EQ(d.leaves.size(), leaf);
  EXPECT_EQ(d.leaves[7].text, "r#type");
}

// Decoded text, borrowed from the decoder's copy of the records, ends in a
// NUL like any string's, the last record's and the longest's too, and
// copies of the tokens read the same.
TEST(BridgeInput, TextEndsInANulWhereverItStands) {
  Sample s;
  const auto bytes = encode_input(s.tokens, s.spans);
  const auto original = bytes;
  const Decoded d = decode_input(bytes);
  const TokenStream copy(d.tokens);
  for (const syntax::Tokens tokens : {d.tokens.view(), copy.view(), syntax::Tokens(d.leaves)}) {
    for (const Token& t : tokens) {
      if (t.kind != TokenKind::Ident && t.kind != TokenKind::Literal) continue;
      SCOPED_TRACE(std::string(t.text));
      EXPECT_EQ(t.text.c_str()[t.text.size()], '\0');
    }
  }
  expect_same(copy, s.tokens);
  // The buffer the shim handed over is left as it was.
  EXPECT_EQ(bytes, original);
}

TEST(BridgeInput, EmptyStream) {
  const Decoded d = decode_input(encode_input(TokenStream{}.view(), 0));
  EXPECT_TRUE(d.tokens.empty());
  EXPECT_TRUE(d.leaves.empty());
}

// Depth that would overflow a recursive decoder's stack.
TEST(BridgeInput, DeepNestingNeedsNoRecursion) {
  constexpr std::size_t kDepth = 100000;
  TokenStream t;
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < kDepth; ++i)
    open.push_back(t.open_group(Delimiter::Parenthesis, at(0)));
  t.push_ident("x", at(0));
  while (!open.empty()) {
    t.close_group(open.back(), at(0));
    open.pop_back();
  }
  const Decoded d = decode_input(encode_input(t, 1));
  ASSERT_EQ(d.tokens.size(), 2 * kDepth + 1);
  EXPECT_EQ(d.tokens.tokens.front().match, 2 * kDepth);
  const auto out = decode_output(encode_output(d.tokens, d), d);
  EXPECT_EQ(out.size(), d.tokens.size());
}

TEST(BridgeOutput, UnchangedInputTokensBecomeLeafReferences) {
  Sample s;
  const Decoded d = decode_input(encode_input(s.tokens, s.spans));
  const auto bytes = encode_output(d.tokens, d);
  EXPECT_EQ(count_records(bytes, 0, mishapkit::bridge::RecordKind::Leaf), d.leaves.size());
  expect_same(decode_output(bytes, d), s.tokens);
}

TEST(BridgeOutput, ChangedOrGeneratedTokensAreWrittenInFull) {
  Sample s;
  const Decoded d = decode_input(encode_input(s.tokens, s.spans));
  TokenStream out;
  Token moved = d.leaves[0];  // `#` at another span
  moved.span = at(5);
  out.push(moved);
  Token respaced = d.leaves[0];  // `#`, now joint
  respaced.spacing = Spacing::Joint;
  out.push(respaced);
  Token renamed = d.leaves[7];  // `r#type` renamed, origin kept
  renamed.text = "r#match";
  out.push(renamed);
  Token bogus = d.leaves[1];  // an origin that names another leaf
  bogus.origin = 2;
  out.push(bogus);
  auto g = out.open_group(Delimiter::Brace, Span::call_site());
  out.push_op("::", Span::call_site());
  out.push_literal("\"m\"", at(s.spans - 1));
  out.close_group(g);
  out.push(d.leaves[3]);  // unchanged

  const auto back = decode_output(encode_output(out, d), d);
  expect_same(back, out);
  EXPECT_EQ(back.tokens.back().origin, 3u);
  EXPECT_EQ(back.tokens[0].origin, syntax::kNoOrigin);
}

std::vector<std::uint8_t> u32le(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

std::vector<std::uint8_t> cat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct Malformed {
  const char* name;
  std::vector<std::uint8_t> bytes;
};

TEST(BridgeInput, MalformedBuffersAreInternalErrors) {
  using B = std::vector<std::uint8_t>;
  const B x = {'x'};
  const std::vector<Malformed> cases = {
      {"no header", {}},
      {"short header", {1, 0, 0, 0, 0}},
      {"truncated record", cat({u32le(1), u32le(1), B{0, 0}, u32le(0)})},
      {"text past the end", cat({u32le(1), u32le(1), B{0, 0}, u32le(0), u32le(2), x})},
      {"huge text length", cat({u32le(1), u32le(1), B{0, 0}, u32le(0), u32le(0xFFFFFFFF), x})},
      {"empty ident", cat({u32le(1), u32le(1), B{0, 0}, u32le(0), u32le(0)})},
      {"unknown kind", cat({u32le(1), u32le(0), B{9, 0}, u32le(0)})},
      {"leaf record in input", cat({u32le(1), u32le(0), B{5, 0}, u32le(0)})},
      {"span outside the table", cat({u32le(1), u32le(1), B{0, 0}, u32le(1), u32le(1), x})},
      {"bad spacing", cat({u32le(1), u32le(1), B{1, 2, '+'}, u32le(0)})},
      {"not punctuation", cat({u32le(1), u32le(1), B{1, 0, 'a'}, u32le(0)})},
      {"nul punctuation", cat({u32le(1), u32le(1), B{1, 0, 0}, u32le(0)})},
      {"unknown delimiter",
       cat({u32le(1), u32le(0), B{3, 4}, u32le(0), u32le(0), B{4, 4}, u32le(0)})},
      {"close without open", cat({u32le(1), u32le(0), B{4, 0}, u32le(0)})},
      {"mismatched close",
       cat({u32le(1), u32le(0), B{3, 0}, u32le(0), u32le(0), B{4, 1}, u32le(0)})},
      {"unclosed group", cat({u32le(1), u32le(0), B{3, 0}, u32le(0), u32le(0)})},
      {"leaf count too high", cat({u32le(1), u32le(2), B{0, 0}, u32le(0), u32le(1), x})},
      {"leaf count too low", cat({u32le(1), u32le(0), B{0, 0}, u32le(0), u32le(1), x})},
      {"trailing byte", cat({u32le(1), u32le(1), B{0, 0}, u32le(0), u32le(1), x, B{0}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(decode_input(c.bytes), base::InternalError);
  }
  // The same shapes, well formed, are accepted: the cases fail for their one fault.
  EXPECT_NO_THROW(decode_input(cat({u32le(1), u32le(1), B{0, 0}, u32le(0), u32le(1), x})));
  EXPECT_NO_THROW(
      decode_input(cat({u32le(1), u32le(0), B{3, 0}, u32le(0), u32le(0), B{4, 0}, u32le(0)})));
}

// A buffer with more than one fault is refused for the first one met
// reading it record by record, each record's fields in order.
TEST(BridgeInput, TheFirstFaultIsTheOneNamed) {
  using B = std::vector<std::uint8_t>;
  const B x = {'x'};
  struct Case {
    const char* name;
    B bytes;
    const char* message;
  };
  const Case cases[] = {
      {"bad span, then a record cut short",
       cat({u32le(1), u32le(2), B{0, 0}, u32le(5), u32le(1), x, B{0, 0}, u32le(0)}),
       "bridge: span outside the span table"},
      {"unknown kind with nothing after it", cat({u32le(0), u32le(0), B{42, 0}}),
       "bridge: unknown record kind"},
      {"text run with nothing after it", cat({u32le(0), u32le(0), B{6, 0}}),
       "bridge: text run in input"},
      {"bad span and empty text", cat({u32le(1), u32le(1), B{0, 0}, u32le(5), u32le(0)}),
       "bridge: span outside the span table"},
      {"unclosed group and a wrong leaf count",
       cat({u32le(1), u32le(7), B{3, 0}, u32le(0), u32le(0)}), "bridge: unclosed group"},
      {"close of an unknown delimiter",
       cat({u32le(1), u32le(0), B{3, 0}, u32le(0), u32le(0), B{4, 9}, u32le(0)}),
       "bridge: unknown delimiter"},
      {"bad spacing before a bad character", cat({u32le(1), u32le(1), B{1, 5, 'a'}, u32le(0)}),
       "bridge: unknown spacing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      (void)decode_input(c.bytes);
      ADD_FAILURE() << "accepted";
    } catch (const base::InternalError& e) {
      EXPECT_STREQ(e.what, c.message);
    }
  }
}

// The header's leaf count makes every proper prefix of a buffer invalid, so
// each one must be refused, wherever it is cut, without reading past its end.
TEST(BridgeInput, EveryTruncationIsRefusedCleanly) {
  Sample s;
  const auto bytes = encode_input(s.tokens, s.spans);
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    const std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + n);
    EXPECT_THROW(decode_input(prefix), base::InternalError) << "prefix of " << n << " bytes";
  }
}

TEST(BridgeOutput, TokensTheShimCannotBuildAreInternalErrors) {
  Sample s;
  const Decoded d = decode_input(encode_input(s.tokens, s.spans));
  {
    TokenStream out;
    out.push_ident("x", at(s.spans));
    EXPECT_THROW(encode_output(out, d), base::InternalError) << "span outside the table";
  }
  {
    TokenStream out;
    out.push_punct('a', Spacing::Alone, Span::call_site());
    EXPECT_THROW(encode_output(out, d), base::InternalError) << "letter as punctuation";
  }
  {
    TokenStream out;
    out.open_group(Delimiter::Brace, Span::call_site());
    EXPECT_THROW(encode_output(out, d), base::InternalError) << "unclosed group";
  }
  {
    TokenStream out;
    out.push_ident("", Span::call_site());
    EXPECT_THROW(encode_output(out, d), base::InternalError) << "empty identifier";
  }
}

TEST(BridgeOutput, LeafReferenceOutOfRangeIsRefused) {
  Sample s;
  const Decoded d = decode_input(encode_input(s.tokens, s.spans));
  const auto bytes = cat({{5, 0}, u32le(static_cast<std::uint32_t>(d.leaves.size()))});
  EXPECT_THROW(decode_output(bytes, d), base::InternalError);
}

// The u32 span field of an output record, for records written in full:
// Ident and Literal after kind and aux; Punct after its character.
std::uint32_t span_code_at(base::Slice<std::uint8_t> bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t{bytes[at + i]} << (8 * i);
  return v;
}

// Each way the output can ask the shim to build a span has its own code,
// the same on every kind of record, and reads back as it was written.
TEST(BridgeOutput, SpanKindsHaveTheirCodes) {
  Sample s;
  const Decoded d = decode_input(encode_input(s.tokens, s.spans));
  const Span input = at(3);
  const struct {
    Span span;
    std::uint32_t code;
  } kinds[] = {
      {input, 3},
      {Span::call_site(), 0xFFFFFFFF},
      {Span::located_at(input), 0x80000003},
      {Span::mixed_site(), 0xFFFFFFFE},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.code);
    TokenStream out;
    out.push_ident("x", k.span);
    out.push_punct('+', Spacing::Joint, k.span);
    out.push_literal("1", k.span);
    const auto g = out.open_group(Delimiter::Parenthesis, k.span);
    out.tokens[g].span_open = k.span;
    out.close_group(g, k.span);
    const auto bytes = encode_output(out, d);
    // Records of 11 (ident), 7 (punct), 11 (literal), 10 (open) and 6 (close)
    // bytes, the span field after kind, aux (and a punct's character).
    EXPECT_EQ(span_code_at(bytes, 2), k.code);
    EXPECT_EQ(span_code_at(bytes, 11 + 3), k.code);
    EXPECT_EQ(span_code_at(bytes, 18 + 2), k.code);
    EXPECT_EQ(span_code_at(bytes, 29 + 2), k.code);
    EXPECT_EQ(span_code_at(bytes, 29 + 6), k.code);
    EXPECT_EQ(span_code_at(bytes, 39 + 2), k.code);
    EXPECT_EQ(bytes.size(), 45u);
    expect_same(decode_output(bytes, d), out);
  }
}

TEST(BridgeOutput, LocatedAtKeepsTheLocationOnly) {
  EXPECT_EQ(Span::located_at(at(7)).id, 7u);
  EXPECT_NE(Span::located_at(at(7)), at(7));
  EXPECT_EQ(Span::located_at(Span::located_at(at(7))), Span::located_at(at(7)));
  // Without a location of its own, a span located anywhere is the call site.
  EXPECT_EQ(Span::located_at(Span::call_site()), Span::call_site());
  EXPECT_EQ(Span::located_at(Span::mixed_site()), Span::call_site());
  EXPECT_NE(Span::mixed_site(), Span::call_site());
}

// A copy of an input token that is only located at it no longer is that
// token (its names resolve elsewhere), so it is written in full.
TEST(BridgeOutput, ALocatedCopyIsNoLeaf) {
  Sample s;
  const Decoded d = decode_input(encode_input(s.tokens, s.spans));
  TokenStream out;
  Token located = d.leaves[7];  // `r#type`, origin kept
  located.span = Span::located_at(located.span);
  out.push(located);
  out.push(d.leaves[7]);
  const auto bytes = encode_output(out, d);
  EXPECT_EQ(bytes[0], static_cast<std::uint8_t>(mishapkit::bridge::RecordKind::Ident));
  EXPECT_EQ(span_code_at(bytes, 2), 0x80000000u | d.leaves[7].span.id);
  EXPECT_EQ(bytes[16], static_cast<std::uint8_t>(mishapkit::bridge::RecordKind::Leaf));
  const auto back = decode_output(bytes, d);
  expect_same(back, out);
  EXPECT_EQ(back.tokens[0].origin, syntax::kNoOrigin);
}

// An identifier located at one input span and resolving as another is an
// IdentAt record, its two table indices as they were; the hygiene of a span
// that is not located at another changes nothing.
TEST(BridgeOutput, AnIdentifierAtTwoSpansIsAnIdentAtRecord) {
  namespace w = mishapkit::wire;
  using K = mishapkit::bridge::RecordKind;
  Sample s;
  const Decoded d = decode_input(encode_input(s.tokens, s.spans));
  TokenStream out;
  out.push_ident("code", Span::located_at(at(3)));
  out.tokens.back().hygiene = 5;
  out.push_ident("x", at(2));
  out.tokens.back().hygiene = 5;
  for (const std::size_t min_run : {std::size_t{1}, SIZE_MAX}) {
    const auto bytes = encode_output(out, d, min_run);
    ASSERT_GE(bytes.size(), w::ident_at::kSize + 4);
    EXPECT_EQ(bytes[0], static_cast<std::uint8_t>(K::IdentAt));
    EXPECT_EQ(span_code_at(bytes, w::ident_at::location.at), 3u);
    EXPECT_EQ(span_code_at(bytes, w::ident_at::hygiene.at), 5u);
    EXPECT_EQ(span_code_at(bytes, w::ident_at::length.at), 4u);
    EXPECT_EQ(bytes[w::ident_at::kSize + 4], static_cast<std::uint8_t>(K::Ident));
    const auto back = decode_output(bytes, d);
    expect_same(back, out);
    EXPECT_EQ(back.tokens[0].hygiene, 5u);
    EXPECT_EQ(back.tokens[1].hygiene, Span::kNoId);
  }
  // A hygiene outside the table is refused on both sides, and the input
  // has no such record.
  out.tokens[0].hygiene = s.spans;
  EXPECT_THROW(encode_output(out, d), base::InternalError);
  using B = std::vector<std::uint8_t>;
  const auto ident_at = [](std::uint32_t location, std::uint32_t hygiene) {
    return cat({B{static_cast<std::uint8_t>(K::IdentAt), 0}, u32le(location), u32le(hygiene),
                u32le(1), B{'x'}});
  };
  EXPECT_NO_THROW(decode_output(ident_at(0, s.spans - 1), d));
  EXPECT_THROW(decode_output(ident_at(s.spans, 0), d), base::InternalError);
  EXPECT_THROW(decode_output(ident_at(0, s.spans), d), base::InternalError);
  EXPECT_THROW(decode_input(cat({u32le(1), u32le(1), ident_at(0, 0)})), base::InternalError);
}

TEST(BridgeOutput, SpanCodesOutsideTheTableAreRefused) {
  Sample s;
  const Decoded d = decode_input(encode_input(s.tokens, s.spans));
  for (const Span bad : {at(s.spans), Span::located_at(at(s.spans))}) {
    TokenStream out;
    out.push_ident("x", bad);
    EXPECT_THROW(encode_output(out, d), base::InternalError);
  }
  // The shim's side refuses the same, located or not.
  using B = std::vector<std::uint8_t>;
  for (const std::uint32_t code : {s.spans, 0x80000000u | s.spans, 0x7FFFFFFFu}) {
    SCOPED_TRACE(code);
    EXPECT_THROW(decode_output(cat({B{0, 0}, u32le(code), u32le(1), B{'x'}}), d),
                 base::InternalError);
  }
  // A table larger than the core's spans can index (a billion entries)
  // cannot be used beyond that index, on either side.
  Decoded huge;
  huge.span_count = UINT32_MAX;
  for (const Span span : {at(Span::kMaxId), Span::located_at(at(Span::kMaxId))}) {
    TokenStream out;
    out.push_ident("x", span);
    const auto bytes = encode_output(out, huge);
    expect_same(decode_output(bytes, huge), out);
  }
  for (const std::uint32_t code : {Span::kMaxId + 1, 0x80000000u | (Span::kMaxId + 1)}) {
    EXPECT_THROW(decode_output(cat({B{0, 0}, u32le(code), u32le(1), B{'x'}}), huge),
                 base::InternalError);
  }
  EXPECT_THROW(decode_input(cat({u32le(UINT32_MAX), u32le(1), B{0, 0}, u32le(Span::kMaxId + 1),
                                 u32le(1), B{'x'}})),
               base::InternalError);
}

// The kinds and aux bytes of an output's records, in order, the text of each
// Text one and the run each Again one names.
struct Records {
  std::vector<mishapkit::bridge::RecordKind> kinds;
  std::vector<std::uint8_t> aux;
  std::vector<std::string> texts;
  std::vector<std::uint32_t> named;
};

Records records(base::Slice<std::uint8_t> bytes) {
  using K = mishapkit::bridge::RecordKind;
  Records r;
  const auto u32 = [&](std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
           std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
  };
  for (std::size_t i = 0; i < bytes.size();) {
    const auto k = static_cast<K>(bytes[i]);
    r.kinds.push_back(k);
    r.aux.push_back(bytes[i + 1]);
    namespace w = mishapkit::wire;
    switch (k) {
      case K::Ident:
      case K::Literal:
        i += w::ident::kSize + u32(i + w::ident::length.at);
        break;
      case K::IdentAt:
        i += w::ident_at::kSize + u32(i + w::ident_at::length.at);
        break;
      case K::Text:
        r.texts.emplace_back(reinterpret_cast<const char*>(bytes.data() + i + w::text::kSize),
                             u32(i + w::text::length.at));
        i += w::text::kSize + u32(i + w::text::length.at);
        break;
      case K::Punct:
        i += w::punct::kSize;
        break;
      case K::Open:
        i += w::open::kSize;
        break;
      case K::Again:
        r.named.push_back(u32(i + w::again::run.at));
        i += w::again::kSize;
        break;
      case K::Close:
        i += w::close::kSize;
        break;
      case K::Leaf:
        i += w::leaf::kSize;
        break;
    }
  }
  return r;
}

// Generated code at the call site: identifiers, operators, a lifetime,
// groups, integer and string literals.
TokenStream call_site_code() {
  const Span cs = Span::call_site();
  TokenStream t;
  t.push_ident("impl", cs);
  t.push_punct('<', Spacing::Alone, cs);
  t.push_lifetime("a", cs);
  t.push_punct('>', Spacing::Alone, cs);
  t.push_ident("Trait", cs);
  t.push_ident("for", cs);
  t.push_ident("X", cs);
  const auto body = t.open_group(Delimiter::Brace, cs);
  t.push_ident("fn", cs);
  t.push_ident("f", cs);
  const auto args = t.open_group(Delimiter::Parenthesis, cs);
  t.push_punct('&', Spacing::Alone, cs);
  t.push_ident("self", cs);
  t.close_group(args);
  t.push_op("->", cs);
  t.push_ident("u8", cs);
  const auto block = t.open_group(Delimiter::Brace, cs);
  t.push_literal("1u8", cs);
  t.push_op("+=", cs);
  t.push_literal("\"s\\\"\\n{0:?}\"", cs);
  t.push_punct('.', Spacing::Alone, cs);
  t.push_ident("len", cs);
  const auto call = t.open_group(Delimiter::Parenthesis, cs);
  t.close_group(call);
  t.push_op("::", cs);
  t.push_punct('<', Spacing::Joint, cs);
  t.push_punct('-', Spacing::Alone, cs);
  t.close_group(block);
  t.close_group(body);
  return t;
}

TEST(BridgeOutput, CallSiteRunsTravelAsTextThatLexesBack) {
  const Decoded d = decode_input(encode_input(TokenStream{}.view(), 0));
  const TokenStream code = call_site_code();
  const auto bytes = encode_output(code, d);
  const Records r = records(bytes);
  ASSERT_EQ(r.kinds.size(), 1u);
  EXPECT_EQ(r.kinds[0], mishapkit::bridge::RecordKind::Text);
  // Joint punctuation is glued to what follows, everything else spaced.
  EXPECT_EQ(r.texts[0],
            "impl < 'a > Trait for X { fn f ( & self ) -> u8 { 1u8 += \"s\\\"\\n{0:?}\" . len ( "
            ") :: <- } }");
  expect_same(decode_output(bytes, d), code);
  // Written token by token, the same tokens come back.
  const auto records_only = encode_output(code, d, SIZE_MAX);
  EXPECT_EQ(records(records_only).texts.size(), 0u);
  expect_same(decode_output(records_only, d), code);
}

// `words` as identifiers at the call site.
void push_words(TokenStream& t, std::initializer_list<const char*> words) {
  for (const char* word : words) t.push_ident(word, Span::call_site());
}

// A parse reads a first line starting `#!` as a script's interpreter line
// and drops it, unless a `[` follows: a run that starts so must still come
// back whole.
TEST(BridgeOutput, ARunStartingLikeAnInterpreterLineKeepsItsTokens) {
  const Decoded d = decode_input(encode_input(TokenStream{}.view(), 0));
  const Span cs = Span::call_site();
  for (const bool bracket : {false, true}) {
    TokenStream t;
    t.push_punct('#', Spacing::Joint, cs);
    t.push_punct('!', Spacing::Alone, cs);
    if (bracket) {
      const auto g = t.open_group(Delimiter::Bracket, cs);
      t.push_ident("x", cs);
      t.close_group(g);
    }
    push_words(t, {"a", "b", "c", "d", "e", "f", "g", "h"});
    const auto bytes = encode_output(t, d);
    const Records r = records(bytes);
    ASSERT_EQ(r.texts.size(), 1u) << bracket;
    EXPECT_EQ(r.texts[0].substr(0, 3), " #!") << bracket;
    expect_same(decode_output(bytes, d), t);
  }
}

TEST(BridgeOutput, ShortRunsStayRecords) {
  const Decoded d = decode_input(encode_input(TokenStream{}.view(), 0));
  for (const std::size_t n : {mishapkit::bridge::kMinTextRun - 1, mishapkit::bridge::kMinTextRun}) {
    TokenStream t;
    for (std::size_t i = 0; i < n; ++i) t.push_ident("x", Span::call_site());
    const Records r = records(encode_output(t, d));
    EXPECT_EQ(r.texts.size(), n < mishapkit::bridge::kMinTextRun ? 0u : 1u) << n;
  }
}

// Tokens the parse would not give back exactly as they are keep their own
// records, between the runs of plain tokens around them.
TEST(BridgeOutput, TokensTextCannotCarryKeepTheirRecords) {
  using K = mishapkit::bridge::RecordKind;
  Sample s;
  const Decoded d = decode_input(encode_input(s.tokens, s.spans));
  const Span cs = Span::call_site();
  struct Case {
    const char* name;
    void (*add)(TokenStream&, const Decoded&);
    std::vector<K> kinds;  // the records between the two runs
  };
  const Case cases[] = {
      {"located ident",
       [](TokenStream& t, const Decoded&) { t.push_ident("x", Span::located_at(Span{0})); },
       {K::Ident}},
      {"mixed-site ident",
       [](TokenStream& t, const Decoded&) { t.push_ident("x", Span::mixed_site()); },
       {K::Ident}},
      {"input token", [](TokenStream& t, const Decoded& in) { t.push(in.leaves[2]); }, {K::Leaf}},
      {"raw ident",
       [](TokenStream& t, const Decoded&) { t.push_ident("r#type", Span::call_site()); },
       {K::Ident}},
      {"non-ASCII ident",
       [](TokenStream& t, const Decoded&) { t.push_ident("na\xC3\xAFve", Span::call_site()); },
       {K::Ident}},
      {"char literal",
       [](TokenStream& t, const Decoded&) { t.push_literal("'c'", Span::call_site()); },
       {K::Literal}},
      {"float literal",
       [](TokenStream& t, const Decoded&) { t.push_literal("1.5", Span::call_site()); },
       {K::Literal}},
      {"negative literal",
       [](TokenStream& t, const Decoded&) { t.push_literal("-1", Span::call_site()); },
       {K::Literal}},
      {"odd suffix",
       [](TokenStream& t, const Decoded&) { t.push_literal("1e", Span::call_site()); },
       {K::Literal}},
      {"byte string",
       [](TokenStream& t, const Decoded&) { t.push_literal("b\"x\"", Span::call_site()); },
       {K::Literal}},
      {"raw string",
       [](TokenStream& t, const Decoded&) { t.push_literal("r\"x\"", Span::call_site()); },
       {K::Literal}},
      {"string suffix",
       [](TokenStream& t, const Decoded&) { t.push_literal("\"x\"s", Span::call_site()); },
       {K::Literal}},
      {"unicode escape",
       [](TokenStream& t, const Decoded&) { t.push_literal("\"\\u{41}\"", Span::call_site()); },
       {K::Literal}},
      {"line break in string",
       [](TokenStream& t, const Decoded&) { t.push_literal("\"a\nb\"", Span::call_site()); },
       {K::Literal}},
      {"non-ASCII string",
       [](TokenStream& t, const Decoded&) {
         t.push_literal("\"gr\xC3\xB6\xC3\x9F\xC3\xA9\"", Span::call_site());
       },
       {K::Literal}},
      {"string that is not UTF-8",
       [](TokenStream& t, const Decoded&) { t.push_literal("\"a\xD3 b\"", Span::call_site()); },
       {K::Literal}},
      {"unterminated string",
       [](TokenStream& t, const Decoded&) { t.push_literal("\"a\\\"", Span::call_site()); },
       {K::Literal}},
      {"joint before ident",
       [](TokenStream& t, const Decoded&) { t.push_punct('#', Spacing::Joint, Span::call_site()); },
       {K::Punct}},
      {"joint before lifetime",
       [](TokenStream& t, const Decoded&) {
         t.push_punct('&', Spacing::Joint, Span::call_site());
         t.push_lifetime("a", Span::call_site());
       },
       {K::Punct}},
      {"lone apostrophe",
       [](TokenStream& t, const Decoded&) {
         t.push_punct('\'', Spacing::Alone, Span::call_site());
       },
       {K::Punct}},
      {"raw lifetime",
       [](TokenStream& t, const Decoded&) { t.push_lifetime("r#a", Span::call_site()); },
       {K::Punct, K::Ident}},
      {"comment opener",
       [](TokenStream& t, const Decoded&) { t.push_op("//", Span::call_site()); },
       {K::Punct}},
      {"block comment opener",
       [](TokenStream& t, const Decoded&) { t.push_op("/*", Span::call_site()); },
       {K::Punct}},
      {"invisible group",
       [](TokenStream& t, const Decoded&) {
         t.close_group(t.open_group(Delimiter::None, Span::call_site()));
       },
       {K::Open, K::Close}},
      {"group at a span",
       [](TokenStream& t, const Decoded&) {
         const auto g = t.open_group(Delimiter::Parenthesis, Span::call_site());
         t.push_ident("x", Span::call_site());
         t.close_group(g, Span::mixed_site());
       },
       {K::Open, K::Ident, K::Close}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TokenStream t;
    for (int i = 0; i < 8; ++i) t.push_ident("a", cs);
    c.add(t, d);
    for (int i = 0; i < 8; ++i) t.push_ident("b", cs);
    const auto bytes = encode_output(t, d);
    const Records r = records(bytes);
    std::vector<K> want = {K::Text};
    want.insert(want.end(), c.kinds.begin(), c.kinds.end());
    want.push_back(K::Text);
    EXPECT_EQ(r.kinds, want);
    expect_same(decode_output(bytes, d), t);
  }
}

TEST(BridgeOutput, TextThatDoesNotLexIsRefused) {
  using B = std::vector<std::uint8_t>;
  const Decoded d = decode_input(encode_input(TokenStream{}.view(), 0));
  for (const std::string text : {"\"open", ")", "( ]", "/* x"}) {
    SCOPED_TRACE(text);
    const B bytes =
        cat({B{6, 0}, u32le(static_cast<std::uint32_t>(text.size())), B(text.begin(), text.end())});
    EXPECT_THROW(decode_output(bytes, d), base::InternalError);
  }
  // Text has no place in the input.
  EXPECT_THROW(decode_input(cat({u32le(0), u32le(0), B{6, 0}, u32le(1), B{'x'}})),
               base::InternalError);
}

// A run whose text was written before is named, not written again: the
// first of its kind is kept, and only the last Again record naming a run
// hands it on.
TEST(BridgeOutput, ARepeatedRunNamesTheFirstTextOfIt) {
  using K = mishapkit::bridge::RecordKind;
  Sample s;
  const Decoded d = decode_input(encode_input(s.tokens, s.spans));
  const auto a = {"a", "b", "c", "d", "e", "f", "g", "h"};
  const auto b = {"a", "b", "c", "d", "e", "f", "g", "i"};
  const auto c = {"a", "b", "c", "d", "e", "f", "g"};  // shorter than a run
  TokenStream t;
  // a, x, b, x, a, x, a, x, b, x, c, x, c
  for (const auto& words : {a, b, a, a, b, c}) {
    push_words(t, words);
    t.push_ident("x", Span::located_at(at(0)));
  }
  push_words(t, c);
  const auto bytes = encode_output(t, d);
  const Records r = records(bytes);
  const std::vector<K> kinds = {K::Text,  K::Ident, K::Text,  K::Ident, K::Again,
                                K::Ident, K::Again, K::Ident, K::Again, K::Ident};
  ASSERT_GE(r.kinds.size(), kinds.size());
  EXPECT_EQ(std::vector<K>(r.kinds.begin(), r.kinds.begin() + 10), kinds);
  EXPECT_EQ(r.texts, (std::vector<std::string>{"a b c d e f g h", "a b c d e f g i"}));
  EXPECT_EQ(r.named, (std::vector<std::uint32_t>{0, 0, 1}));
  // Both runs kept; the first Again of a is not its last.
  EXPECT_EQ(std::vector<std::uint8_t>(r.aux.begin(), r.aux.begin() + 10),
            (std::vector<std::uint8_t>{1, 0, 1, 0, 0, 0, 1, 0, 1, 0}));
  expect_same(decode_output(bytes, d), t);
}

// Runs are looked for among the first few only, so an output of many runs
// pays a bounded search per run; a repeat of a later one is written again.
TEST(BridgeOutput, OnlyTheFirstRunsAreLookedFor) {
  using K = mishapkit::bridge::RecordKind;
  Sample s;
  const Decoded d = decode_input(encode_input(s.tokens, s.spans));
  TokenStream t;
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("n" + std::to_string(i));
  const auto run = [&](const std::string& last) {
    push_words(t, {"a", "b", "c", "d", "e", "f", "g"});
    t.push_ident(last, Span::call_site());
    t.push_ident("x", Span::located_at(at(0)));
  };
  for (const std::string& name : names) run(name);
  run(names[0]);
  run(names[39]);
  const auto bytes = encode_output(t, d);
  const Records r = records(bytes);
  EXPECT_EQ(r.texts.size(), 41u);
  ASSERT_EQ(r.named.size(), 1u);
  EXPECT_EQ(r.named[0], 0u);
  EXPECT_EQ(r.kinds[r.kinds.size() - 4], K::Again);
  EXPECT_EQ(r.kinds[r.kinds.size() - 2], K::Text);
  expect_same(decode_output(bytes, d), t);
}

// The last run Again records may name is the 32nd Text record: a repeat of
// it is named, and kept; a repeat of the 33rd, which the shim has no room
// to keep, is written again.
TEST(BridgeOutput, AgainNamesNoRunPastTheKeptLimit) {
  using K = mishapkit::bridge::RecordKind;
  constexpr std::size_t kKept = mishapkit::bridge::kKeptRuns;
  Sample s;
  const Decoded d = decode_input(encode_input(s.tokens, s.spans));
  TokenStream t;
  const auto run = [&](std::size_t n) {
    push_words(t, {"a", "b", "c", "d", "e", "f", "g"});
    t.push_ident("n" + std::to_string(n), Span::call_site());
    t.push_ident("x", Span::located_at(at(0)));
  };
  for (std::size_t n = 0; n <= kKept; ++n) run(n);
  run(kKept - 1);
  run(kKept);
  const auto bytes = encode_output(t, d);
  const Records r = records(bytes);
  ASSERT_EQ(r.texts.size(), kKept + 2);
  EXPECT_EQ(r.named, (std::vector<std::uint32_t>{static_cast<std::uint32_t>(kKept - 1)}));
  // Text records are every other record (each run is followed by its `x`):
  // the 32nd is kept, the 33rd not.
  ASSERT_EQ(r.kinds[2 * (kKept - 1)], K::Text);
  EXPECT_EQ(r.aux[2 * (kKept - 1)], 1);
  EXPECT_EQ(r.aux[2 * kKept], 0);
  EXPECT_EQ(r.kinds[r.kinds.size() - 4], K::Again);
  EXPECT_EQ(r.kinds[r.kinds.size() - 2], K::Text);
  expect_same(decode_output(bytes, d), t);
}

// What the shim could not follow: a run that is not there, not kept, or
// already handed on, and flags it does not know.
TEST(BridgeOutput, AgainRecordsTheShimCannotFollowAreRefused) {
  using B = std::vector<std::uint8_t>;
  const Decoded d = decode_input(encode_input(TokenStream{}.view(), 0));
  const auto text = [](std::uint8_t aux) { return cat({B{6, aux}, u32le(1), B{'x'}}); };
  const auto again = [](std::uint8_t aux, std::uint32_t run) {
    return cat({B{7, aux}, u32le(run)});
  };
  constexpr auto kKeptRuns = static_cast<std::uint32_t>(mishapkit::bridge::kKeptRuns);
  const auto kept_runs = [&](std::uint32_t n) {
    B bytes;
    for (std::uint32_t i = 0; i < n; ++i) bytes = cat({bytes, text(1)});
    return bytes;
  };
  // As many kept runs as the shim has room for, and one not kept, named.
  const auto past_kept = [&] { return cat({kept_runs(kKeptRuns), text(0), again(1, kKeptRuns)}); };
  struct Case {
    const char* name;
    B bytes;
    std::size_t tokens;  // 0: refused
  };
  const Case cases[] = {
      {"kept, named, handed on", cat({text(1), again(0, 0), again(1, 0)}), 3},
      {"two kept runs", cat({text(1), text(0), text(1), again(1, 2), again(1, 0)}), 5},
      {"no such run", cat({text(1), again(1, 1)}), 0},
      {"before any run", again(1, 0), 0},
      {"not kept", cat({text(0), again(1, 0)}), 0},
      {"handed on before", cat({text(1), again(1, 0), again(1, 0)}), 0},
      {"unknown text flag", cat({text(2), again(1, 0)}), 0},
      {"unknown again flag", cat({text(1), again(2, 0)}), 0},
      {"truncated", cat({text(1), B{7, 1, 0, 0}}), 0},
      {"past the kept runs", past_kept(), 0},
      {"the last run kept named", cat({kept_runs(kKeptRuns), again(1, kKeptRuns - 1)}),
       kKeptRuns + 1},
      {"a run kept past the kept runs", kept_runs(kKeptRuns + 1), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.tokens != 0) {
      EXPECT_EQ(decode_output(c.bytes, d).size(), c.tokens);
    } else {
      EXPECT_THROW(decode_output(c.bytes, d), base::InternalError);
    }
  }
  // Again has no place in the input.
  EXPECT_THROW(decode_input(cat({u32le(0), u32le(0), again(1, 0)})), base::InternalError);
}

// The input format has no such kinds: its codes are indices or the call site.
TEST(BridgeInput, OnlyIndicesAndTheCallSite) {
  using B = std::vector<std::uint8_t>;
  const B x = {'x'};
  const Decoded call_site =
      decode_input(cat({u32le(0), u32le(1), B{0, 0}, u32le(0xFFFFFFFF), u32le(1), x}));
  EXPECT_EQ(call_site.tokens.tokens[0].span, Span::call_site());
  for (const std::uint32_t code : {0xFFFFFFFEu, 0x80000000u}) {
    SCOPED_TRACE(code);
    EXPECT_THROW(decode_input(cat({u32le(1), u32le(1), B{0, 0}, u32le(code), u32le(1), x})),
                 base::InternalError);
  }
  for (const Span span : {Span::located_at(at(0)), Span::mixed_site()}) {
    TokenStream in;
    in.push_ident("x", span);
    EXPECT_THROW(encode_input(in, 1), base::InternalError);
  }
}

// A group text carries whole, closed right before the group around it
// closes: the run ends with it when the outer group keeps its records,
// wherever the outer group stands (itself in a group here, whose Close
// comes after).
TEST(BridgeOutput, AGroupClosedBeforeItsOuterGroupEndsItsRun) {
  using K = mishapkit::bridge::RecordKind;
  const Decoded d = decode_input(encode_input(TokenStream{}.view(), 0));
  const Span cs = Span::call_site();
  for (const bool tail : {false, true}) {
    SCOPED_TRACE(tail);
    TokenStream t;
    const auto all = t.open_group(Delimiter::Bracket, cs);
    for (int i = 0; i < 8; ++i) t.push_ident("a", cs);
    const auto outer = t.open_group(Delimiter::Parenthesis, cs);
    t.push_ident("x", Span::mixed_site());
    const auto inner = t.open_group(Delimiter::Brace, cs);
    for (int i = 0; i < 8; ++i) t.push_ident("b", cs);
    t.close_group(inner);
    t.close_group(outer);
    if (tail) {
      for (int i = 0; i < 8; ++i) t.push_ident("c", cs);
    }
    t.close_group(all);
    const auto bytes = encode_output(t, d);
    const Records r = records(bytes);
    std::vector<K> want = {K::Open, K::Text, K::Open, K::Ident, K::Text, K::Close};
    if (tail) want.push_back(K::Text);
    want.push_back(K::Close);
    EXPECT_EQ(r.kinds, want);
    ASSERT_GE(r.texts.size(), 2u);
    EXPECT_EQ(r.texts[1], "{ b b b b b b b b }");
    expect_same(decode_output(bytes, d), t);
  }
}

// Distances between an Open and its Close that do not match the tokens'
// order are never followed out of the stream: groups that nest by their
// order are still written (as records) and read back as they nest; groups
// the shim could not rebuild are refused.
TEST(BridgeOutput, GroupsAreMatchedByTheirOrderWhateverTheirDistances) {
  Sample s;
  const Decoded d = decode_input(encode_input(s.tokens, s.spans));
  const Span cs = Span::call_site();
  const auto nested = [&] {
    TokenStream t;
    const auto outer = t.open_group(Delimiter::Parenthesis, cs);
    const auto inner = t.open_group(Delimiter::Bracket, cs);
    t.push_ident("x", cs);
    t.close_group(inner);
    t.close_group(outer);
    return t;
  };
  struct Case {
    const char* name;
    void (*damage)(TokenStream&);
    bool refused;
  };
  const Case cases[] = {
      {"distance short of its close", [](TokenStream& t) { t.tokens[0].match = 3; }, false},
      {"distance past the end", [](TokenStream& t) { t.tokens[1].match = 1000; }, false},
      {"distance of zero", [](TokenStream& t) { t.tokens[1].match = 0; }, false},
      {"close of another delimiter",
       [](TokenStream& t) { t.tokens[3].delimiter = Delimiter::Brace; }, true},
      {"stray close", [](TokenStream& t) { t.tokens[0].kind = TokenKind::Ident; }, true},
  };
  for (const std::size_t min_run : {std::size_t{1}, SIZE_MAX}) {
    SCOPED_TRACE(min_run);
    expect_same(decode_output(encode_output(nested(), d, min_run), d), nested());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      TokenStream t = nested();
      c.damage(t);
      if (c.refused) {
        EXPECT_THROW(encode_output(t, d, min_run), base::InternalError);
      } else {
        expect_same(decode_output(encode_output(t, d, min_run), d), nested());
      }
    }
  }
}

// More tokens and text than the encoder keeps on its stack: the runs still
// come back whole, one text far longer than the rest among them.
TEST(BridgeOutput, LongOutputsComeBackWhole) {
  const Decoded d = decode_input(encode_input(TokenStream{}.view(), 0));
  const Span cs = Span::call_site();
  TokenStream t;
  for (int i = 0; i < 3000; ++i) {
    t.push_ident(i % 2 == 0 ? "abcdefghij" : "k", cs);
    if (i % 500 == 499) t.push_ident("x", Span::mixed_site());
    if (i == 1700) t.push_literal("\"" + std::string(20000, 'z') + "\"", cs);
  }
  const auto bytes = encode_output(t, d);
  const Records r = records(bytes);
  // Six runs, the five without the long literal alike: written once.
  EXPECT_EQ(r.texts.size(), 2u);
  EXPECT_EQ(r.named, (std::vector<std::uint32_t>{0, 0, 0, 0}));
  expect_same(decode_output(bytes, d), t);
}

// Random streams of every kind of token at every kind of span, nested in
// every kind of group: whatever text carries and whatever keeps its record,
// at any minimum run, reading the output back gives the very same tokens.
TEST(BridgeOutput, RandomStreamsComeBackTheSameAtEveryRunLength) {
  Sample s;
  const Decoded d = decode_input(encode_input(s.tokens, s.spans));
  std::uint32_t state = 12345;
  const auto pick = [&](std::uint32_t n) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % n;
  };
  const char* const idents[] = {"a",      "fn", "core", "Display", "unused_qualifications",
                                "r#type", "_",  "x1"};
  const char* const literals[] = {"1", "0u8", "\"s\"", "\"\\n\"", "'c'", "1.5", "b\"x\""};
  const char puncts[] = {'#', '!', '<', '>', ':', '&', '\'', '/', '*', '=', ',', '.', '-'};
  const auto span = [&] {
    switch (pick(6)) {
      case 0:
        return Span::mixed_site();
      case 1:
        return Span::located_at(at(pick(s.spans)));
      case 2:
        return at(pick(s.spans));
      default:
        return Span::call_site();
    }
  };
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    TokenStream t;
    std::vector<std::size_t> open;
    const std::uint32_t count = 1 + pick(60);
    for (std::uint32_t i = 0; i < count; ++i) {
      switch (pick(9)) {
        case 0:
        case 1:
          t.push_ident(idents[pick(std::size(idents))], span());
          break;
        case 2:
          t.push_literal(literals[pick(std::size(literals))], span());
          break;
        case 3:
        case 4:
          t.push_punct(puncts[pick(std::size(puncts))],
                       pick(2) == 0 ? Spacing::Alone : Spacing::Joint, span());
          break;
        case 5:
          t.push(d.leaves[pick(static_cast<std::uint32_t>(d.leaves.size()))]);
          break;
        case 6:
          open.push_back(t.open_group(static_cast<Delimiter>(pick(4)), span()));
          break;
        default:
          if (!open.empty()) {
            t.close_group(open.back(), span());
            open.pop_back();
          }
          break;
      }
    }
    while (!open.empty()) {
      t.close_group(open.back(), span());
      open.pop_back();
    }
    for (const std::size_t min_run : {std::size_t{1}, std::size_t{3}, std::size_t{8}, SIZE_MAX}) {
      SCOPED_TRACE(min_run);
      expect_same(decode_output(encode_output(t, d, min_run), d), t);
    }
  }
}

// The decoder's and the encoder's table of punctuation agree with the
// lexer's operator characters.
TEST(BridgeOutput, PunctuationIsTheLexersOperatorsAndTheApostrophe) {
  for (int c = 0; c < 256; ++c) {
    const auto ch = static_cast<char>(c);
    EXPECT_EQ(mishapkit::bridge::is_punct_char(ch), ch == '\'' || syntax::is_op_char(ch)) << c;
  }
}

// The decoder's borrowed text is what String::borrow makes: the same text
// at the same address, in copies too, never owned.
TEST(BridgeInput, BorrowInPlaceBorrowsAsStringBorrowDoes) {
  static const char kStatic[] = "a text longer than the inline room";
  base::String s;
  s.borrow_in_place(kStatic, sizeof kStatic - 1);
  const base::String expected = base::String::borrow(kStatic);
  EXPECT_EQ(base::Str(s).data(), kStatic);
  EXPECT_EQ(s, expected);
  EXPECT_EQ(s.capacity(), expected.capacity());
  EXPECT_FALSE(s.owns_heap());
  const base::String copy = s;  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_EQ(base::Str(copy).data(), kStatic);
  base::String changed = s;
  changed.push_back('!');
  EXPECT_NE(base::Str(changed).data(), kStatic);
  EXPECT_EQ(s, expected);
}

}  // namespace

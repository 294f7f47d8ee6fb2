// The byte format between the Rust shim and the core: what goes in comes out
// the same, and a buffer that is not well formed is refused, never overread.
#include "src/bridge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "syntax/diagnostic.h"
#include "syntax/token.h"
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

std::size_t count_records(syntax::Slice<std::uint8_t> bytes, std::size_t from,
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
    EXPECT_THROW(decode_input(c.bytes), syntax::InternalError);
  }
  // The same shapes, well formed, are accepted: the cases fail for their one fault.
  EXPECT_NO_THROW(decode_input(cat({u32le(1), u32le(1), B{0, 0}, u32le(0), u32le(1), x})));
  EXPECT_NO_THROW(
      decode_input(cat({u32le(1), u32le(0), B{3, 0}, u32le(0), u32le(0), B{4, 0}, u32le(0)})));
}

// The header's leaf count makes every proper prefix of a buffer invalid, so
// each one must be refused, wherever it is cut, without reading past its end.
TEST(BridgeInput, EveryTruncationIsRefusedCleanly) {
  Sample s;
  const auto bytes = encode_input(s.tokens, s.spans);
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    const std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + n);
    EXPECT_THROW(decode_input(prefix), syntax::InternalError) << "prefix of " << n << " bytes";
  }
}

TEST(BridgeOutput, TokensTheShimCannotBuildAreInternalErrors) {
  Sample s;
  const Decoded d = decode_input(encode_input(s.tokens, s.spans));
  {
    TokenStream out;
    out.push_ident("x", at(s.spans));
    EXPECT_THROW(encode_output(out, d), syntax::InternalError) << "span outside the table";
  }
  {
    TokenStream out;
    out.push_punct('a', Spacing::Alone, Span::call_site());
    EXPECT_THROW(encode_output(out, d), syntax::InternalError) << "letter as punctuation";
  }
  {
    TokenStream out;
    out.open_group(Delimiter::Brace, Span::call_site());
    EXPECT_THROW(encode_output(out, d), syntax::InternalError) << "unclosed group";
  }
  {
    TokenStream out;
    out.push_ident("", Span::call_site());
    EXPECT_THROW(encode_output(out, d), syntax::InternalError) << "empty identifier";
  }
}

TEST(BridgeOutput, LeafReferenceOutOfRangeIsRefused) {
  Sample s;
  const Decoded d = decode_input(encode_input(s.tokens, s.spans));
  const auto bytes = cat({{5, 0}, u32le(static_cast<std::uint32_t>(d.leaves.size()))});
  EXPECT_THROW(decode_output(bytes, d), syntax::InternalError);
}

// The u32 span field of an output record, for records written in full:
// Ident and Literal after kind and aux; Punct after its character.
std::uint32_t span_code_at(syntax::Slice<std::uint8_t> bytes, std::size_t at) {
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

TEST(BridgeOutput, SpanCodesOutsideTheTableAreRefused) {
  Sample s;
  const Decoded d = decode_input(encode_input(s.tokens, s.spans));
  for (const Span bad : {at(s.spans), Span::located_at(at(s.spans))}) {
    TokenStream out;
    out.push_ident("x", bad);
    EXPECT_THROW(encode_output(out, d), syntax::InternalError);
  }
  // The shim's side refuses the same, located or not.
  using B = std::vector<std::uint8_t>;
  for (const std::uint32_t code : {s.spans, 0x80000000u | s.spans, 0x7FFFFFFFu}) {
    SCOPED_TRACE(code);
    EXPECT_THROW(decode_output(cat({B{0, 0}, u32le(code), u32le(1), B{'x'}}), d),
                 syntax::InternalError);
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
                 syntax::InternalError);
  }
  EXPECT_THROW(decode_input(cat({u32le(UINT32_MAX), u32le(1), B{0, 0}, u32le(Span::kMaxId + 1),
                                 u32le(1), B{'x'}})),
               syntax::InternalError);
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
                 syntax::InternalError);
  }
  for (const Span span : {Span::located_at(at(0)), Span::mixed_site()}) {
    TokenStream in;
    in.push_ident("x", span);
    EXPECT_THROW(encode_input(in, 1), syntax::InternalError);
  }
}

}  // namespace

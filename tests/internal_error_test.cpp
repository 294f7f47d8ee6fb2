// Conditions the earlier stages rule out end the expansion as an internal
// error that names the problem, never as undefined behaviour; the C entry
// hands that message to the shim with its error status (the shim's panic,
// and rustc's report of it, are checked by scripts/hardening.sh through a
// real derive).
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "src/ast.h"
#include "src/attr.h"
#include "src/bridge.h"
#include "src/expand.h"
#include "src/fmt.h"
#include "src/generics.h"
#include "src/lib.h"
#include "syntax/diagnostic.h"
#include "tests/support.h"

namespace internal_error_test {

// The internal error `f` recorded, or "" when it recorded none: run in a
// scope of its own, as the C entry runs an invocation, so `f` goes on past
// the error along the path the crate's core takes (the sanitizer builds
// check that the path stays within bounds).
template <class F>
std::string internal_error_of(F&& f) {
  base::Failure failure;
  {
    const base::FailureScope scope(failure);
    f();
  }
  EXPECT_FALSE(failure.out_of_memory);
  return failure.internal_error == nullptr ? "" : failure.internal_error;
}

struct Call {
  int status = -1;
  std::string message;
  bool output_null = true;
};

Call call(const std::vector<std::uint8_t>& input) {
  std::uint8_t* out = reinterpret_cast<std::uint8_t*>(&out);  // must be reset by the entry
  std::size_t len = 12345;
  Call c;
  c.status = mishapkit_derive_error(input.data(), input.size(), &out, &len);
  c.output_null = out == nullptr;
  if (out != nullptr) {
    c.message.assign(reinterpret_cast<const char*>(out), len);
    mishapkit_free(out, len);
  }
  return c;
}

// A little-endian buffer written field by field.
struct Bytes {
  std::vector<std::uint8_t> b;
  Bytes& u8(std::uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Bytes& u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  Bytes& text(std::string_view s) {
    u32(static_cast<std::uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
};

constexpr std::uint8_t kIdent = 0, kPunct = 1, kOpen = 3, kClose = 4, kLeaf = 5;

// `struct E;` as the shim writes it: three spans, three leaves.
Bytes unit_struct() {
  return Bytes()
      .u32(3)
      .u32(3)
      .u8(kIdent)
      .u8(0)
      .u32(0)
      .text("struct")
      .u8(kIdent)
      .u8(0)
      .u32(1)
      .text("E")
      .u8(kPunct)
      .u8(0)
      .u8(';')
      .u32(2);
}

TEST(CEntryInternalError, EachMalformedBufferIsRefusedByName) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  const Case cases[] = {
      {"no header", {}, "bridge: truncated buffer"},
      {"record cut short", Bytes().u32(1).u32(1).u8(kIdent).u8(0).u32(0).u32(10).b,
       "bridge: truncated buffer"},
      {"length past the end", Bytes().u32(1).u32(1).u8(kIdent).u8(0).u32(0).u32(0xFFFFFFFF).b,
       "bridge: truncated buffer"},
      {"empty identifier", Bytes().u32(1).u32(1).u8(kIdent).u8(0).u32(0).text("").b,
       "bridge: empty token text"},
      {"span outside the table", Bytes().u32(1).u32(1).u8(kIdent).u8(0).u32(1).text("a").b,
       "bridge: span outside the span table"},
      {"letter as punctuation", Bytes().u32(1).u32(1).u8(kPunct).u8(0).u8('a').u32(0).b,
       "bridge: not a punctuation"},
      {"unknown spacing", Bytes().u32(1).u32(1).u8(kPunct).u8(7).u8(';').u32(0).b,
       "bridge: unknown spacing"},
      {"unknown delimiter", Bytes().u32(2).u32(0).u8(kOpen).u8(9).u32(0).u32(1).b,
       "bridge: unknown delimiter"},
      {"close without open", Bytes().u32(1).u32(0).u8(kClose).u8(0).u32(0).b,
       "bridge: close without open"},
      {"mismatched delimiters",
       Bytes().u32(3).u32(0).u8(kOpen).u8(0).u32(0).u32(1).u8(kClose).u8(1).u32(2).b,
       "bridge: mismatched delimiters"},
      {"unclosed group", Bytes().u32(2).u32(0).u8(kOpen).u8(0).u32(0).u32(1).b,
       "bridge: unclosed group"},
      {"leaf record in the input", Bytes().u32(0).u32(0).u8(kLeaf).u8(0).u32(0).b,
       "bridge: leaf reference in input"},
      {"unknown record kind", Bytes().u32(0).u32(0).u8(42).u8(0).b, "bridge: unknown record kind"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Call result = call(c.bytes);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.message, c.message);
    EXPECT_FALSE(result.output_null);
  }
  // A good buffer whose header promises one leaf more than it holds.
  EXPECT_EQ(call(unit_struct().b).status, 0);
  Bytes wrong = unit_struct();
  wrong.b[4] = 4;
  const Call result = call(wrong.b);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.message, "bridge: wrong leaf count");
}

// The buffer the entry reads is exactly `input_len` bytes: every prefix of a
// good buffer is either a good buffer or refused, never read past its end
// (the sanitizer builds make a read past it fail).
TEST(CEntryInternalError, EveryPrefixOfAGoodBufferIsAnsweredWithoutOverread) {
  const std::vector<std::uint8_t> good = unit_struct().b;
  for (std::size_t n = 0; n < good.size(); ++n) {
    // A buffer of exactly n bytes on the heap, so a sanitizer sees any overread.
    const std::vector<std::uint8_t> prefix(good.begin(), good.begin() + n);
    const Call result = call(prefix);
    EXPECT_EQ(result.status, 1) << n;
    EXPECT_FALSE(result.message.empty()) << n;
  }
  EXPECT_EQ(call(good).status, 0);
}

// Models the earlier stages would never hand on: the generators abort with a
// message that says what was wrong.
TEST(GeneratorInternalError, MessagesNameTheBrokenPrecondition) {
  struct Case {
    const char* source;
    const char* message;
  };
  const Case cases[] = {
      {"#[error(transparent)] struct E(A, B);", "a transparent item without its one field"},
      {"#[error(transparent)] struct E;", "a transparent item without its one field"},
      {"enum E { #[error(transparent)] A(X, Y) }", "a transparent item without its one field"},
      {"enum E { #[error(\"a\")] A, B }",
       "a variant without a display attribute that is not transparent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto parsed = testing_support::parse(c.source);
    ASSERT_NE(parsed, nullptr);
    auto model = mishapkit::Input::from_syntax(parsed->input);
    ASSERT_TRUE(model.ok());
    EXPECT_EQ(internal_error_of([&] {
                if (auto* s = model->as_struct()) {
                  mishapkit::impl_struct(std::move(*s));
                } else {
                  mishapkit::impl_enum(std::move(model->enum_item));
                }
              }),
              c.message);
  }
}

TEST(StageInternalError, RecordsOutsideTheirDomainAreNamed) {
  auto parsed = testing_support::parse("#[error(\"{0}\")] struct E(u8);");
  ASSERT_NE(parsed, nullptr);
  auto model = mishapkit::Input::from_syntax(parsed->input);
  ASSERT_TRUE(model.ok());
  const auto& fields = model->struct_item.fields;

  EXPECT_EQ(internal_error_of([&] {
              mishapkit::InferredBounds bounds;
              const base::Vec<mishapkit::FieldBound> beyond = {
                  mishapkit::FieldBound{7, mishapkit::Trait::Display}};
              mishapkit::insert_display_bounds(bounds, fields, beyond);
            }),
            "a display bound on a field the item does not have");
  EXPECT_EQ(internal_error_of([&] {
              mishapkit::Display display;
              display.format.kind = syntax::TokenKind::Literal;
              display.format.text = "1";
              mishapkit::expand_shorthand(display, fields);
            }),
            "a message literal is not a string literal");
  EXPECT_EQ(
      internal_error_of([] { (void)mishapkit::rendered(static_cast<mishapkit::Trait>(200)); }),
      "unknown formatting trait");
}

TEST(ResultInternalError, ReadingTheSideAResultDoesNotHoldIsNamed) {
  syntax::Result<int> failed = syntax::error_at(syntax::Span::call_site(), "no");
  syntax::Result<int> succeeded = 3;
  EXPECT_EQ(internal_error_of([&] { (void)failed.value(); }),
            "the value of a result that holds a diagnostic was read");
  EXPECT_EQ(internal_error_of([&] { (void)*failed; }),
            "the value of a result that holds a diagnostic was read");
  EXPECT_EQ(internal_error_of([&] { (void)succeeded.error(); }),
            "the diagnostic of a result that holds a value was read");
  // Past the error, each side read is one the result holds: the value it
  // always keeps, and an empty diagnostic it was given.
  EXPECT_EQ(internal_error_of([&] { EXPECT_EQ(failed.value(), 0); }),
            "the value of a result that holds a diagnostic was read");
  EXPECT_FALSE(succeeded.ok());
  EXPECT_EQ(succeeded.error().message, "");
  EXPECT_EQ(failed.error().message, "no");
}

}  // namespace internal_error_test

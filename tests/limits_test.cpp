// Inputs no real program writes, which must still get an answer: nesting far
// beyond the depth limit gets one clear compile error (never a stack
// overflow), and very large definitions expand completely.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "src/lib.h"
#include "syntax/lexer.h"
#include "syntax/parse.h"
#include "syntax/print.h"
#include "syntax/quote.h"
#include "tests/support.h"

namespace {

using testing_support::canon;

std::string expand(const std::string& source) {
  auto tokens = syntax::lex(source, nullptr);
  if (!tokens) return "lex error: " + tokens.error().message;
  return syntax::to_string(mishapkit::derive_error(std::move(*tokens)));
}

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// The output of an input that expanded: its error impl, and no compile error.
bool expanded(const std::string& out) {
  return out.find(canon("std::error::Error for E")) != std::string::npos &&
         out.find("compile_error") == std::string::npos;
}

std::string too_deep_error() {
  return canon(R"(::core::compile_error! { "nesting deeper than 256 levels is not supported" })");
}

// Every grammar path that can nest, as a derive input `depth` levels deep.
struct Nesting {
  const char* name;
  std::string (*source)(std::size_t depth);
};

const Nesting kNestings[] = {
    {"groups in a field type",
     [](std::size_t n) { return "struct E { a: [" + repeat("(", n) + repeat(")", n) + "; 1] }"; }},
    {"tuple types",
     [](std::size_t n) {
       return "struct E { a: " + repeat("(", n) + "u8" + repeat(",)", n) + " }";
     }},
    {"slice types",
     [](std::size_t n) {
       return "struct E { a: " + repeat("[", n) + "u8" + repeat("]", n) + " }";
     }},
    {"references", [](std::size_t n) { return "struct E { a: " + repeat("&", n) + "u8 }"; }},
    {"raw pointers",
     [](std::size_t n) { return "struct E { a: " + repeat("*const ", n) + "u8 }"; }},
    {"function pointer results",
     [](std::size_t n) { return "struct E { a: " + repeat("fn() -> ", n) + "u8 }"; }},
    {"generic arguments",
     [](std::size_t n) {
       return "struct E { a: " + repeat("Box<", n) + "u8" + repeat(">", n) + " }";
     }},
    {"trait objects in arguments",
     [](std::size_t n) {
       return "struct E { a: " + repeat("Box<dyn Tr<", n) + "u8" + repeat(">>", n) + " }";
     }},
    {"qualified paths",
     [](std::size_t n) {
       return "struct E { a: " + repeat("<", n) + "u8" + repeat(" as Tr>::A", n) + " }";
     }},
    {"parameter bounds",
     [](std::size_t n) {
       return "struct E<T: " + repeat("Tr<", n) + "u8" + repeat(">", n) + "> { a: T }";
     }},
    {"where clauses",
     [](std::size_t n) {
       return "struct E<T> where T: " + repeat("Tr<", n) + "u8" + repeat(">", n) + " { a: T }";
     }},
    {"associated type bounds",
     [](std::size_t n) {
       return "struct E<T> where T: " + repeat("Tr<A: Tr<", n) + "u8" + repeat(">>", n) +
              " { a: T }";
     }},
    {"const parameter defaults",
     [](std::size_t n) {
       return "struct E<const N: usize = " + repeat("{", n) + "1" + repeat("}", n) + ">;";
     }},
    {"attribute arguments",
     [](std::size_t n) {
       return "#[error(\"x\", " + repeat("(", n) + repeat(")", n) + ")] struct E;";
     }},
    {"message arguments",
     [](std::size_t n) {
       return "#[error(\"{}\", " + repeat("(", n) + ".0" + repeat(")", n) + ")] struct E(u8);";
     }},
    {"other attributes",
     [](std::size_t n) { return "#[doc" + repeat("(", n) + repeat(")", n) + "] struct E;"; }},
    {"discriminant expressions",
     [](std::size_t n) { return "enum E { A = " + repeat("(", n) + "1" + repeat(")", n) + " }"; }},
    {"casts in discriminants",
     [](std::size_t n) {
       return "enum E { A = 1 as " + repeat("Box<", n) + "u8" + repeat(">", n) + " }";
     }},
    {"visibility paths",
     [](std::size_t n) {
       return "pub(in " + repeat("(", n) + "a" + repeat(")", n) + ") struct E;";
     }},
};

TEST(Limits, DeepNestingIsOneCompileError) {
  for (const Nesting& c : kNestings) {
    EXPECT_EQ(expand(c.source(100000)), too_deep_error()) << c.name;
  }
}

// Below the limit the same shapes are ordinary input and expand (only the
// parenthesised module path is not Rust, and gets a parse error instead).
TEST(Limits, NestingBelowTheLimitExpands) {
  for (const Nesting& c : kNestings) {
    const std::string out = expand(c.source(60));
    if (std::string_view(c.name) == "visibility paths") {
      EXPECT_NE(out, too_deep_error());
      EXPECT_NE(out.find("compile_error"), std::string::npos) << out.substr(0, 200);
    } else {
      EXPECT_TRUE(expanded(out)) << c.name << ": " << out.substr(0, 200);
    }
  }
}

// Right at the limit the deepest recursion runs: it must fit the stack (the
// sanitizer builds, with their larger frames, run this too), and the answer
// is an expansion or the depth error, depending on how many levels a shape
// spends per nesting.
TEST(Limits, NestingJustBelowTheLimitFitsTheStack) {
  for (const Nesting& c : kNestings) {
    const std::string out = expand(c.source(syntax::kMaxNestingDepth - 2));
    EXPECT_TRUE(expanded(out) || out == too_deep_error() ||
                std::string_view(c.name) == "visibility paths")
        << c.name << ": " << out.substr(0, 200);
  }
}

// The compiler can hand the derive invisible groups (a type passed through a
// macro's `$t:ty`); nested ones count as groups.
TEST(Limits, DeepInvisibleGroupsAreOneCompileError) {
  for (const std::size_t depth : {std::size_t{200}, std::size_t{100000}}) {
    syntax::TokenStream tokens = testing_support::tokens("struct E { a: }");
    syntax::TokenStream type;
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < depth; ++i) {
      open.push_back(type.open_group(syntax::Delimiter::None, syntax::Span::call_site()));
    }
    type.push_ident("u8", syntax::Span::call_site());
    while (!open.empty()) {
      type.close_group(open.back());
      open.pop_back();
    }
    // Insert the type before the body's closing brace, then fix the brace's distances.
    auto& t = tokens.tokens;
    const syntax::Token close = t.back();
    t.pop_back();
    tokens.append(type);
    t.push_back(close);
    const auto distance = static_cast<std::uint32_t>(t.size() - 1 - 2);
    t[2].match = distance;
    t.back().match = distance;
    const std::string out = syntax::to_string(mishapkit::derive_error(std::move(tokens)));
    if (depth > syntax::kMaxNestingDepth) {
      EXPECT_EQ(out, too_deep_error());
    } else {
      EXPECT_TRUE(expanded(out)) << out.substr(0, 200);
    }
  }
}

TEST(Limits, NestingAtTheLimitStillExpands) {
  // Field types well inside the limit are ordinary input.
  const std::string source =
      "#[error(\"x\")] struct E { a: " + repeat("Box<", 100) + "u8" + repeat(">", 100) + " }";
  const std::string out = expand(source);
  EXPECT_NE(out.find(canon("impl std::error::Error for E")), std::string::npos)
      << out.substr(0, 300);
}

TEST(Limits, TenThousandVariantsExpand) {
  std::string source = "enum E {";
  for (int i = 0; i < 10000; ++i) {
    source +=
        " #[error(\"variant " + std::to_string(i) + " {0}\")] V" + std::to_string(i) + "(u8),";
  }
  source += " }";
  const std::string out = expand(source);
  EXPECT_NE(out.find(canon("E::V9999 (_0) =>")), std::string::npos);
}

TEST(Limits, TenThousandFieldsExpand) {
  std::string source = "#[error(\"{f9999}\")] struct E {";
  for (int i = 0; i < 10000; ++i) source += " f" + std::to_string(i) + ": u8,";
  source += " }";
  const std::string out = expand(source);
  EXPECT_NE(out.find(canon("f9999 = f9999.as_display()")), std::string::npos);
}

TEST(Limits, HundredThousandPlaceholdersExpand) {
  const std::string source = "#[error(\"" + repeat("{0}", 100000) + "\")] struct E(u8);";
  const std::string out = expand(source);
  // Every placeholder names the one field; one argument serves them all.
  EXPECT_NE(out.find(repeat("{field__0}", 3)), std::string::npos);
  EXPECT_NE(out.find(canon("field__0 = _0.as_display()")), std::string::npos);
}

// Generators expand one template after another into the same stream (an
// arm per variant, a `From` impl per variant). Each expansion used to reserve
// exactly the room it needed, so every call reallocated and copied the whole
// stream: an enum of 1,000 `#[from]` variants took seconds. The stream must
// grow geometrically, reallocating a logarithmic number of times.
TEST(Limits, RepeatedTemplateExpansionsGrowTheStreamGeometrically) {
  const syntax::Template literal_only("impl A for B { fn f() {} }");
  const syntax::Template with_insertion("x $y ;");
  syntax::TokenStream y;
  y.push_ident("y", syntax::Span::call_site());
  syntax::TokenStream out;
  int reallocations = 0;
  for (int i = 0; i < 1000; ++i) {
    const std::size_t capacity = out.tokens.capacity();
    literal_only.expand(out, syntax::Span::call_site(), {});
    with_insertion.expand(out, syntax::Span::call_site(), {{"y", y}});
    if (out.tokens.capacity() != capacity) ++reallocations;
  }
  EXPECT_LT(reallocations, 64);
}

TEST(Limits, ThousandsOfFromVariantsExpand) {
  std::string source = "enum E {";
  for (int i = 0; i < 2000; ++i) {
    const std::string k = std::to_string(i);
    source += " #[error(\"v\")] V" + k + "(#[from] T" + k + "),";
  }
  source += " }";
  const std::string out = expand(source);
  EXPECT_NE(out.find(canon("impl ::core::convert::From<T1999> for E")), std::string::npos);
  EXPECT_EQ(out.find("compile_error"), std::string::npos);
}

}  // namespace

// The depth is checked on the whole stream before parsing; the least input
// that is too deep is nothing but its groups, an Open and a Close a level.
TEST(Limits, TheShortestTooDeepStreamIsRefused) {
  const auto parse = [](std::size_t depth) {
    auto tokens = syntax::lex(repeat("(", depth) + repeat(")", depth), nullptr);
    EXPECT_TRUE(tokens);
    return syntax::parse_derive_input(std::move(*tokens));
  };
  const auto deep = parse(syntax::kMaxNestingDepth + 1);
  ASSERT_FALSE(deep);
  EXPECT_EQ(std::string(deep.error().message), "nesting deeper than 256 levels is not supported");
  // One level less is within the limit: an ordinary parse error.
  const auto shallow = parse(syntax::kMaxNestingDepth);
  ASSERT_FALSE(shallow);
  EXPECT_NE(std::string(shallow.error().message),
            "nesting deeper than 256 levels is not supported");
}

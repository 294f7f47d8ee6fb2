// Running out of memory at any allocation of an invocation: the C entry
// answers with the out-of-memory status and no output (src/lib.cpp), and
// a derive from source text records running out, never a crash or
// undefined behaviour; an allocation that fails without mattering changes
// nothing. The test build turns down the requests a plan names
// (base/failure.h): each case is run once clean to count its requests,
// then once for every one of them failing alone, and once for every one
// failing with all that follow it. Under the sanitizers (the hardening
// build) a read or write out of bounds on any of those paths fails.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "base/move.h"
#include "entry_support.h"
#include "src/bridge.h"
#include "src/lib.h"
#include "support.h"
#include "syntax/lexer.h"
#include "syntax/print.h"
#include "syntax/quote.h"
#include "test_support/bridge_codec.h"

namespace {

// src/lib.cpp's answers.
constexpr int kOk = 0;
constexpr int kOutOfMemory = 2;

struct Case {
  const char* name;
  std::string source;
  bool diagnostic;  // the clean run's output is a compile error and fallback
};

// An enum of `n` variants, each with a message, a source and a backtrace:
// an output longer than the bridge's buffers on the stack (1024 tokens,
// 4096 bytes of text) and than the room the generator reserves.
std::string many_variants(int n) {
  std::string source = "pub enum Many<T: Clone> where T: Send {";
  for (int i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    source += " #[error(\"variant " + k + " of {value_of_variant_" + k + ":?}\")] Variant" + k +
              " { value_of_variant_" + k + ": T, #[source] source: std::io::Error, " +
              "backtrace: std::backtrace::Backtrace },";
  }
  return source + " }";
}

const Case kCases[] = {
    {"struct_with_format_args_and_where_clause",
     "#[error(\"reading {path:?} at {line}: {}, {n:>8}\", .len, n = .line + 1)] "
     "pub struct ReadError<'a, T: std::fmt::Debug + 'a, const N: usize> "
     "where T: Clone, [u8; N]: Sized { path: &'a T, line: u32, len: usize, "
     "#[source] cause: std::io::Error, backtrace: std::backtrace::Backtrace }",
     false},
    {"tuple_struct_with_from_and_backtrace",
     "#[error(\"wrapped {0}\")] pub struct Wrapped<E>(#[from] E, #[backtrace] Backtrace) "
     "where E: std::error::Error + 'static;",
     false},
    {"optional_from_and_backtrace_with_a_tuple_index_argument",
     "#[error(\"pair {}\", .0.1)] "
     "pub struct Pair(#[from] Option<(u8, u8)>, #[backtrace] Option<std::backtrace::Backtrace>);",
     false},
    {"transparent_struct", "#[error(transparent)] pub struct Tr<E>(Box<E>) where E: Error;", false},
    {"enum_with_transparent_variant",
     "/// Everything loading can run into.\n"
     "pub enum LoadError<T> where T: Into<u8> { "
     "#[error(transparent)] Read(/** The file's own. */ #[from] ReadError), "
     "#[error(\"{0}\")] Syntax(#[from] SyntaxError), "
     "#[error(\"missing `{key}` (needed by {needed_by})\")] "
     "Missing { key: String, needed_by: &'static str, #[source] inner: Option<Box<Inner>> }, "
     "#[error(\"{0} not in {1:?}: {}\", .2.0)] OutOfRange(T, std::ops::Range<i64>, (u8, u8)), "
     "#[error(\"unsupported version {version:#x}\")] Version { version: u32 } }",
     false},
    {"enum_whose_variants_inherit_its_message",
     "#[error(\"failed at {location_of_the_failure}: {0:?}\")] pub enum Inherit { "
     "First(u8), Second { location_of_the_failure: String }, #[error(\"own {0}\")] Third(E) }",
     false},
    // More fields and named arguments than are found by a scan, so that
    // both go into indices; names that the rewrite changes, in a message
    // with escapes, which becomes a literal of its own.
    {"many_fields_and_named_arguments",
     "#[error(\"\\\"{a}\\\" {b} {c} {d} {e} {f} {g} {h} {i} {j} {k:?} {type} {_under}\\t\\u{e9}\", "
     "x1 = 1, x2 = 2, x3 = 3, x4 = 4, x5 = 5, x6 = 6, x7 = 7, x8 = 8, x9 = .a)] "
     "pub struct Fields { a: u8, b: u8, c: u8, d: u8, e: u8, f: u8, g: u8, h: u8, i: u8, j: u8, "
     "k: u8, r#type: u8, _under: u8 }",
     false},
    {"long_output", many_variants(12), false},
    {"misused_attribute_gives_a_diagnostic",
     "#[error(\"x {e}\")] pub struct S<T> where T: Copy { #[source] #[source] e: E, t: T }", true},
    {"conflicting_conversions_give_a_diagnostic",
     "pub enum Twice<T> { #[error(\"a\")] A(#[from] std::io::Error), "
     "#[error(\"b\")] B(#[from] std::io::Error), #[error(\"c\")] C(T) }",
     true},
    {"input_that_does_not_parse", "pub struct S<T> { x: u8,, }", true},
};

struct Answer {
  int status = -1;
  std::vector<std::uint8_t> output;
  base::AllocationFaults plan;
};

Answer run(const base::Vec<std::uint8_t>& input, base::AllocationFaults plan) {
  Answer r;
  {
    const base::AllocationFaultScope scope(plan);
    testing_support::EntryAnswer answer = testing_support::call_entry(input);
    r.status = answer.status;
    r.output = std::move(answer.output);
  }
  r.plan = plan;
  return r;
}

using Input = testing_support::ShimInput;
using testing_support::shim_input;

std::string printed(const Input& in, const std::vector<std::uint8_t>& output) {
  return syntax::to_string(mishapkit::bridge::decode_output(output, in.decoded));
}

// Every plan that fails some of `requests` requests: each one alone, then
// each one with all that follow it.
template <class Run>
void for_each_failing_plan(std::size_t requests, const Run& run_with) {
  for (const std::size_t count : {std::size_t{1}, SIZE_MAX}) {
    for (std::size_t n = 1; n <= requests; ++n) {
      base::AllocationFaults plan;
      plan.fail_from = n;
      plan.fail_count = count;
      SCOPED_TRACE("request " + std::to_string(n) + (count == 1 ? " alone" : " and after"));
      run_with(plan);
    }
  }
}

class EachAllocationFailing : public testing::TestWithParam<Case> {
 protected:
  // A process's first derive also lexes the templates it uses, once for
  // the process (SharedTemplate, syntax/quote.h): one run first, so that
  // every run counted here makes the same requests. Running out while a
  // template is lexed has its own test below.
  void SetUp() override { static_cast<void>(run(shim_input(GetParam().source)->bytes, {})); }
};

// Through the C entry, as the shim calls it: each run ends in the
// out-of-memory answer, or (its failure having changed nothing) in exactly
// the clean run's output.
TEST_P(EachAllocationFailing, TheEntryAnswersOutOfMemory) {
  const auto in = shim_input(GetParam().source);
  const Answer clean = run(in->bytes, {});
  ASSERT_EQ(clean.status, kOk);
  ASSERT_FALSE(clean.output.empty());
  const std::string clean_text = printed(*in, clean.output);
  ASSERT_EQ(clean_text.find("compile_error") != std::string::npos, GetParam().diagnostic)
      << clean_text;
  const std::size_t requests = clean.plan.requests;
  ASSERT_GT(requests, 0U);
  RecordProperty("allocations", static_cast<int>(requests));

  for_each_failing_plan(requests, [&](const base::AllocationFaults& plan) {
    const Answer r = run(in->bytes, plan);
    EXPECT_GT(r.plan.turned_down, 0U);
    if (r.status == kOutOfMemory) {
      EXPECT_TRUE(r.output.empty());
    } else {
      ASSERT_EQ(r.status, kOk);
      EXPECT_EQ(r.output, clean.output);
    }
  });
}

// From source text, as the tools derive: lexed with a span table, parsed
// and expanded in a scope of its own, the lexer's allocations included.
struct FromText {
  base::Failure failure;
  base::AllocationFaults plan;
};

FromText derive_from_text(const std::string& source, base::AllocationFaults plan) {
  FromText r;
  {
    const base::FailureScope scope(r.failure);
    const base::AllocationFaultScope faults(plan);
    syntax::SpanTable spans;
    auto tokens = syntax::lex(source, &spans);
    if (tokens) static_cast<void>(mishapkit::derive_error(base::move(*tokens)));
  }
  r.plan = plan;
  return r;
}

TEST_P(EachAllocationFailing, DerivingFromTextRecordsOutOfMemory) {
  const FromText clean = derive_from_text(GetParam().source, {});
  ASSERT_FALSE(clean.failure.failed());
  RecordProperty("allocations", static_cast<int>(clean.plan.requests));
  for_each_failing_plan(clean.plan.requests, [&](const base::AllocationFaults& plan) {
    const FromText r = derive_from_text(GetParam().source, plan);
    EXPECT_GT(r.plan.turned_down, 0U);
    EXPECT_TRUE(r.failure.out_of_memory);
  });
}

// The plan turns down no request outside it, and counts a run the same
// each time: what the test above steps through is the whole invocation.
TEST_P(EachAllocationFailing, RequestsAreCountedAlikeOnEveryRun) {
  const auto in = shim_input(GetParam().source);
  const Answer first = run(in->bytes, {});
  const Answer second = run(in->bytes, {});
  EXPECT_EQ(first.plan.requests, second.plan.requests);
  EXPECT_EQ(first.plan.turned_down, 0U);
  EXPECT_EQ(first.output, second.output);
  base::AllocationFaults past_the_end;
  past_the_end.fail_from = first.plan.requests + 1;
  past_the_end.fail_count = SIZE_MAX;
  const Answer last = run(in->bytes, past_the_end);
  EXPECT_EQ(last.status, kOk);
  EXPECT_EQ(last.output, first.output);
}

INSTANTIATE_TEST_SUITE_P(Derives, EachAllocationFailing, testing::ValuesIn(kCases),
                         testing_support::NamedBy<&Case::name>{});

// Whether every Open's distance finds the Close that names it back, and
// every Close has its Open: what the parser walks groups by.
bool groups_match(syntax::Tokens tokens) {
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const syntax::Token& t = tokens[i];
    if (t.is_open() && (i + t.match >= tokens.size() || !tokens[i + t.match].is_close() ||
                        tokens[i + t.match].match != t.match)) {
      return false;
    }
    if (t.is_close() && (t.match > i || !tokens[i - t.match].is_open())) return false;
  }
  return true;
}

// Lexing alone, under every failing plan: a diagnostic, or tokens whose
// groups match. The token array grows at a place that moves with the
// source's length; sources of growing length put the bracket closing a doc
// comment's attribute at each such place.
TEST(LexerOutOfMemory, GivesADiagnosticOrTokensWhoseGroupsMatch) {
  for (int k = 0; k < 48; ++k) {
    std::string source = "#[error(\"x\")] pub struct S(";
    for (int i = 0; i < k; ++i) source += "(),";
    source += "/// d\n u8, [u8; 2]);";
    SCOPED_TRACE(source);
    const auto lex = [&](base::AllocationFaults& plan) {
      base::Failure failure;
      const base::FailureScope scope(failure);
      const base::AllocationFaultScope faults(plan);
      auto tokens = syntax::lex(source, nullptr);
      if (tokens) {
        EXPECT_TRUE(groups_match(*tokens));
      }
      EXPECT_EQ(failure.out_of_memory, plan.turned_down != 0);
    };
    base::AllocationFaults clean;
    lex(clean);
    for_each_failing_plan(clean.requests, [&](base::AllocationFaults plan) { lex(plan); });
  }
}

// A string whose room is full, its growth turned down: the char finds no
// room, and nothing past the string is written (the inline room, and a
// heap block of exactly the text's size).
TEST(StringOutOfMemory, PushBackOnAFullStringDoesWithoutTheChar) {
  for (const std::size_t length : {std::size_t{15}, std::size_t{40}}) {
    SCOPED_TRACE(length);
    base::String s(length, 'a');
    ASSERT_EQ(s.capacity(), length);
    base::Failure failure;
    base::AllocationFaults plan;
    plan.fail_from = 1;
    {
      const base::FailureScope scope(failure);
      const base::AllocationFaultScope faults(plan);
      s.push_back('b');
    }
    EXPECT_EQ(plan.turned_down, 1U);
    EXPECT_TRUE(failure.out_of_memory);
    EXPECT_EQ(std::string(s), std::string(length, 'a'));
    s.push_back('c');  // room again
    EXPECT_EQ(std::string(s), std::string(length, 'a') + "c");
  }
}

// A template expanded under every failing plan, into a stream that
// already holds tokens: running out as a run of its own tokens is copied
// takes back what the expansion appended, so no group it opened is left
// without its Close; an insertion that finds no room is left out. Either
// way the stream's groups match, and what was there before is kept.
TEST(TemplateOutOfMemory, ExpandingLeavesTheStreamsGroupsMatched) {
  static constinit syntax::SharedTemplate shared("f { $x ( $y ) } [ g ]");
  const syntax::TokenStream x = testing_support::tokens("a b c d e f g h i j k l m n o p");
  const syntax::TokenStream y = testing_support::tokens("{ q } r");
  const auto expand = [&](base::AllocationFaults& plan) {
    syntax::TokenStream out = testing_support::tokens("before ( 1 )");
    base::Failure failure;
    {
      const base::FailureScope scope(failure);
      const base::AllocationFaultScope faults(plan);
      shared.expand(out, syntax::Span::call_site(), {{"x", x}, {"y", y}});
    }
    EXPECT_TRUE(groups_match(out));
    EXPECT_EQ(std::string(syntax::to_string(syntax::Tokens(out.tokens.data(), 4))),
              testing_support::canon("before (1)"));
    EXPECT_EQ(failure.out_of_memory, plan.turned_down != 0);
    return std::string(syntax::to_string(out));
  };
  base::AllocationFaults clean;
  expand(clean);  // the first use lexes the template; counted from the next
  clean = {};
  const std::string whole = expand(clean);
  EXPECT_EQ(whole, testing_support::canon(
                       "before (1) f { a b c d e f g h i j k l m n o p ({ q } r) } [g]"));
  for_each_failing_plan(clean.requests, [&](base::AllocationFaults plan) { expand(plan); });
}

// The first use of a shared template under every failing plan: the
// invocation records running out and gets nothing of the template, and
// nothing broken is published: the next use, with memory, lexes it whole.
TEST(TemplateOutOfMemory, AFirstUseThatRunsOutPublishesNothing) {
  // Each plan needs a template not yet lexed; they are kept for the
  // process, as the core's are.
  static auto* const kept = new std::vector<std::unique_ptr<syntax::SharedTemplate>>();
  const char* const source = "impl $ty { fn f(&self) -> [u8; 2] { [0, 1] } }";
  const syntax::TokenStream ty = testing_support::tokens("E<T>");
  const std::string whole =
      testing_support::canon("impl E<T> { fn f(&self) -> [u8; 2] { [0, 1] } }");
  const auto use = [&](const syntax::SharedTemplate& t, base::AllocationFaults& plan) {
    syntax::TokenStream out;
    base::Failure failure;
    {
      const base::FailureScope scope(failure);
      const base::AllocationFaultScope faults(plan);
      t.expand(out, syntax::Span::call_site(), {{"ty", ty}});
    }
    EXPECT_EQ(failure.out_of_memory, plan.turned_down != 0);
    EXPECT_EQ(failure.internal_error, nullptr);
    return failure.out_of_memory ? std::string() : std::string(syntax::to_string(out));
  };
  kept->push_back(std::make_unique<syntax::SharedTemplate>(source));
  base::AllocationFaults clean;
  ASSERT_EQ(use(*kept->back(), clean), whole);
  ASSERT_GT(clean.requests, 2U);
  for_each_failing_plan(clean.requests, [&](base::AllocationFaults plan) {
    kept->push_back(std::make_unique<syntax::SharedTemplate>(source));
    const std::string first = use(*kept->back(), plan);
    if (!first.empty()) {
      EXPECT_EQ(first, whole);
    }
    base::AllocationFaults none;
    EXPECT_EQ(use(*kept->back(), none), whole);
  });
}

}  // namespace

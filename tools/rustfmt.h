// Formatting generated code with rustfmt, when it is installed.
#pragma once

#include <string>
#include <string_view>

namespace expand_tool {

struct Formatted {
  enum class Status { Formatted, NotInstalled, Failed };
  Status status = Status::Failed;
  std::string text;     // Formatted: the formatted code
  std::string message;  // NotInstalled, Failed: why, for people
};

// How long rustfmt may take for one piece of code: it formats a derive's
// output in milliseconds, so a run this long is one that hangs.
constexpr int kRustfmtTimeoutMs = 10'000;

// Runs `rustfmt --edition 2021 --emit stdout` on `code` given as its input,
// for at most `timeout_ms`. The program is found on PATH, with no shell in
// between and arguments that never come from the user, so nothing in a file
// or an option can change what runs. Its output counts only when it exits
// with status 0 and writes something: anything else is a failure, whatever
// it wrote.
Formatted rustfmt(std::string_view code, int timeout_ms = kRustfmtTimeoutMs);

}  // namespace expand_tool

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

// Runs `rustfmt --edition 2021 --emit stdout` on `code` given as its input.
// The program is found on PATH, with no shell in between and arguments that
// never come from the user, so nothing in a file or an option can change
// what runs.
Formatted rustfmt(std::string_view code);

}  // namespace expand_tool

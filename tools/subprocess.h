// Running a helper program (rustfmt) on some input, with a time limit, on
// POSIX systems and on Windows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace expand_tool {

struct Finished {
  enum class Status {
    Exited,     // ran to its end: `exit_code` says how
    NotFound,   // no such program on PATH
    TimedOut,   // stopped (with what it started) when the time ran out
    Signalled,  // ended by a signal (POSIX): `exit_code` is the signal
    Failed,     // could not be run or waited for: `message` says why
  };
  Status status = Status::Failed;
  int exit_code = 0;
  std::string out;      // what it wrote on its standard output
  std::string err;      // and on its standard error
  std::string message;  // Failed: why, for people
};

// Runs `program`, found on PATH, with `args`, `input` as its standard input,
// and waits at most `timeout_ms` for it. No shell is involved: the program
// and its arguments are passed as they are. On Windows only absolute PATH
// entries are searched (never the current folder), for `program` + ".exe".
Finished run_program(std::string_view program, const std::vector<std::string>& args,
                     std::string_view input, int timeout_ms);

}  // namespace expand_tool

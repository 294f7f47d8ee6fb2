/*
 * Passes the code to rustfmt through run_program and turns each way the run can end into a
 * Formatted, where only the endings that leave the switch by break get rustfmt's stderr added to
 * their message.
 */
#include "tools/rustfmt.h"

#include <vector>

#include "tools/subprocess.h"

namespace expand_tool {

Formatted rustfmt(std::string_view code, int timeout_ms) {
  // Status starts as Failed, so the cases below that set only a message already report a failure.
  Formatted result;
  Finished run =
      run_program("rustfmt", {"--edition", "2021", "--emit", "stdout"}, code, timeout_ms);
  switch (run.status) {
    case Finished::Status::NotFound:
      result.status = Formatted::Status::NotInstalled;
      result.message = "rustfmt is not installed (not found on PATH)";
      return result;
    case Finished::Status::TimedOut:
      // Whole seconds, rounded down: 10000 gives "10 s", 1500 gives "1 s".
      result.message = "rustfmt did not finish within " + std::to_string(timeout_ms / 1000) +
                       " s and was stopped";
      return result;
    case Finished::Status::Failed:
      result.message = std::move(run.message);
      return result;
    case Finished::Status::Signalled:
      // For Signalled, exit_code holds the signal number, not an exit status.
      result.message = "rustfmt was killed by signal " + std::to_string(run.exit_code);
      break;
    case Finished::Status::Exited:
      if (run.exit_code == 0 && !run.out.empty()) {
        result.status = Formatted::Status::Formatted;
        result.text = std::move(run.out);
        return result;
      }
      result.message = run.exit_code == 0
                           ? std::string("rustfmt exited with status 0 but printed nothing")
                           : "rustfmt exited with status " + std::to_string(run.exit_code);
      break;
  }
  // What rustfmt said is the more useful reason; the status goes first.
  if (!run.err.empty()) {
    result.message += ":\n" + run.err;
    // Drops one final line break: status 1 with "error: x\n" ends as "rustfmt exited with status
    // 1:\nerror: x".
    if (result.message.back() == '\n') result.message.pop_back();
  }
  return result;
}

}  // namespace expand_tool

/*
 * Runs the formatter as a child process and turns its outcome into a Formatted value. The code
 * goes into one temporary file, which becomes the child's standard input, while two more collect
 * its output and errors. The parent waits for the child to end before reading either, then returns
 * the text on exit status 0 and a message otherwise.
 */
#include "tools/rustfmt.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace expand_tool {

namespace {

// An unnamed temporary file, deleted when closed. The child's input and both
// outputs are such files rather than pipes: the parent then never waits on a
// full pipe while the child waits on another.
struct TempFile {
  std::FILE* file = std::tmpfile();
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (file != nullptr) std::fclose(file);
  }
  [[nodiscard]] int fd() const { return fileno(file); }

  std::string read_all() const {
    std::string text;
    // The child wrote through a duplicate of this descriptor, which shares its file offset, so
    // reading must first go back to the start.
    std::rewind(file);
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    return text;
  }
};

}  // namespace

// The status starts as Failed, so the early returns below set only a message.
Formatted rustfmt(std::string_view code) {
  Formatted result;
  TempFile input;
  TempFile output;
  TempFile errors;
  if (input.file == nullptr || output.file == nullptr || errors.file == nullptr) {
    result.message = std::string("cannot create a temporary file: ") + std::strerror(errno);
    return result;
  }
  if (std::fwrite(code.data(), 1, code.size(), input.file) != code.size() ||
      std::fflush(input.file) != 0) {
    result.message = std::string("cannot write a temporary file: ") + std::strerror(errno);
    return result;
  }
  // The child inherits the offset too: left at the end after the write, it would read empty input.
  std::rewind(input.file);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input.fd(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output.fd(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errors.fd(), STDERR_FILENO);
  // These are arrays because argv takes pointers to non-const char, which string literals do not
  // convert to.
  char program[] = "rustfmt";
  char edition_flag[] = "--edition";
  char edition[] = "2021";
  char emit_flag[] = "--emit";
  char emit[] = "stdout";
  char* argv[] = {program, edition_flag, edition, emit_flag, emit, nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error number instead of setting errno.
  if (spawned != 0) {
    result.status = spawned == ENOENT ? Formatted::Status::NotInstalled : Formatted::Status::Failed;
    result.message = spawned == ENOENT
                         ? std::string("rustfmt is not installed (not found on PATH)")
                         : std::string("cannot run rustfmt: ") + std::strerror(spawned);
    return result;
  }
  int status = 0;
  // A signal can interrupt the wait with EINTR while the child still runs, so only other errors
  // give up.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      result.message = std::string("cannot wait for rustfmt: ") + std::strerror(errno);
      return result;
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    result.status = Formatted::Status::Formatted;
    result.text = output.read_all();
    return result;
  }
  result.message = errors.read_all();
  // With nothing on standard error, the wait status supplies the message, such as "rustfmt exited
  // with status 1".
  if (result.message.empty()) {
    result.message = WIFEXITED(status)
                         ? "rustfmt exited with status " + std::to_string(WEXITSTATUS(status))
                         : "rustfmt was killed by signal " + std::to_string(WTERMSIG(status));
  }
  return result;
}

}  // namespace expand_tool

#include "tools/subprocess.h"

// The child's input and both outputs are temporary files rather than pipes,
// on both systems: the parent then never waits on a full pipe while the
// child waits on another, and needs no thread to drain them.
#ifdef _WIN32

#include <windows.h>

#include <cstdio>

namespace expand_tool {

namespace {

struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  [[nodiscard]] bool ok() const { return h != nullptr && h != INVALID_HANDLE_VALUE; }
};

std::string system_error(const char* what) {
  return std::string(what) + " (Windows error " + std::to_string(GetLastError()) + ")";
}

// An unnamed-in-effect temporary file: the child inherits its handle, and
// the system deletes it when the last handle is closed.
bool open_temp_file(Handle& file, std::string& message) {
  char folder[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof folder, folder);
  char name[MAX_PATH + 1];
  if (length == 0 || length > sizeof folder || GetTempFileNameA(folder, "mke", 0, name) == 0) {
    message = system_error("cannot create a temporary file");
    return false;
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  file.h = CreateFileA(
      name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (!file.ok()) {
    message = system_error("cannot open a temporary file");
    DeleteFileA(name);
    return false;
  }
  return true;
}

bool read_all(const Handle& file, std::string& text) {
  if (SetFilePointer(file.h, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return false;
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(file.h, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
  return true;
}

bool is_absolute(std::string_view path) {
  return (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
         path.starts_with("\\\\");
}

// PROGRAM.exe in the first absolute PATH entry that has it. The current
// folder is never searched, unlike CreateProcess's own search, so a file
// beside the input cannot stand in for the program.
std::string find_on_path(std::string_view program) {
  const DWORD size = GetEnvironmentVariableA("PATH", nullptr, 0);
  if (size == 0) return {};
  std::string path(size, '\0');
  path.resize(GetEnvironmentVariableA("PATH", path.data(), size));
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(';', start);
    if (end == std::string::npos) end = path.size();
    std::string entry = path.substr(start, end - start);
    start = end + 1;
    if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"') {
      entry = entry.substr(1, entry.size() - 2);
    }
    if (!is_absolute(entry)) continue;
    if (entry.back() != '\\' && entry.back() != '/') entry += '\\';
    std::string candidate = entry + std::string(program) + ".exe";
    const DWORD attributes = GetFileAttributesA(candidate.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return candidate;
    }
  }
  return {};
}

// One argument as the C runtime's command-line parser reads it back.
void append_quoted(std::string& line, std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    line += arg;
    return;
  }
  line += '"';
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, '\\');
  line += '"';
}

}  // namespace

Finished run_program(std::string_view program, const std::vector<std::string>& args,
                     std::string_view input, int timeout_ms) {
  Finished result;
  const std::string path = find_on_path(program);
  if (path.empty()) {
    result.status = Finished::Status::NotFound;
    return result;
  }
  Handle in;
  Handle out;
  Handle err;
  if (!open_temp_file(in, result.message) || !open_temp_file(out, result.message) ||
      !open_temp_file(err, result.message)) {
    return result;
  }
  DWORD written = 0;
  if (!WriteFile(in.h, input.data(), static_cast<DWORD>(input.size()), &written, nullptr) ||
      written != input.size() ||
      SetFilePointer(in.h, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
    result.message = system_error("cannot write a temporary file");
    return result;
  }

  std::string line;
  append_quoted(line, path);
  for (const std::string& arg : args) {
    line += ' ';
    append_quoted(line, arg);
  }
  // A job holds the program and whatever it starts (rustup's rustfmt is a
  // proxy for the real one), so that a timeout stops them all.
  Handle job;
  job.h = CreateJobObjectA(nullptr, nullptr);
  if (job.ok()) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.h;
  startup.hStdOutput = out.h;
  startup.hStdError = err.h;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process)) {
    result.message = system_error(("cannot run " + path).c_str());
    return result;
  }
  Handle child;
  child.h = process.hProcess;
  Handle thread;
  thread.h = process.hThread;
  const bool in_job = job.ok() && AssignProcessToJobObject(job.h, child.h);
  ResumeThread(thread.h);

  const DWORD waited = WaitForSingleObject(child.h, static_cast<DWORD>(timeout_ms));
  if (waited == WAIT_TIMEOUT) {
    if (!in_job || !TerminateJobObject(job.h, 1)) TerminateProcess(child.h, 1);
    WaitForSingleObject(child.h, INFINITE);
    result.status = Finished::Status::TimedOut;
    return result;
  }
  DWORD code = 0;
  if (waited != WAIT_OBJECT_0 || !GetExitCodeProcess(child.h, &code)) {
    result.message = system_error("cannot wait for the program");
    return result;
  }
  result.status = Finished::Status::Exited;
  result.exit_code = static_cast<int>(code);
  if (!read_all(out, result.out) || !read_all(err, result.err)) {
    result.status = Finished::Status::Failed;
    result.message = system_error("cannot read a temporary file");
  }
  return result;
}

}  // namespace expand_tool

#else

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace expand_tool {

namespace {

// An unnamed temporary file, deleted when closed.
struct TempFile {
  std::FILE* file = std::tmpfile();
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (file != nullptr) std::fclose(file);
  }
  [[nodiscard]] int fd() const { return fileno(file); }

  [[nodiscard]] std::string read_all() const {
    std::string text;
    std::rewind(file);
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    return text;
  }
};

long long now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

std::string system_error(const std::string& what, int code) {
  return what + ": " + std::strerror(code);
}

}  // namespace

Finished run_program(std::string_view program, const std::vector<std::string>& args,
                     std::string_view input, int timeout_ms) {
  Finished result;
  TempFile in;
  TempFile out;
  TempFile err;
  if (in.file == nullptr || out.file == nullptr || err.file == nullptr) {
    result.message = system_error("cannot create a temporary file", errno);
    return result;
  }
  if (std::fwrite(input.data(), 1, input.size(), in.file) != input.size() ||
      std::fflush(in.file) != 0) {
    result.message = system_error("cannot write a temporary file", errno);
    return result;
  }
  std::rewind(in.file);

  std::string name(program);
  std::vector<std::string> words = args;
  std::vector<char*> argv;
  argv.push_back(name.data());
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.fd(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out.fd(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.fd(), STDERR_FILENO);
  // A group of its own holds the program and whatever it starts (rustup's
  // rustfmt is a proxy for the real one), so that a timeout stops them all.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, name.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    if (spawned == ENOENT) {
      result.status = Finished::Status::NotFound;
    } else {
      result.message = system_error("cannot run " + name, spawned);
    }
    return result;
  }

  // Polled rather than woken by a signal: no handler to install in the
  // tool, and a few milliseconds late is of no consequence.
  const long long deadline = now_ms() + timeout_ms;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      result.message = system_error("cannot wait for " + name, errno);
      return result;
    }
    if (now_ms() >= deadline) {
      kill(-pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      result.status = Finished::Status::TimedOut;
      return result;
    }
    const timespec pause{0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  if (WIFEXITED(status)) {
    result.status = Finished::Status::Exited;
    result.exit_code = WEXITSTATUS(status);
  } else {
    result.status = Finished::Status::Signalled;
    result.exit_code = WTERMSIG(status);
  }
  result.out = out.read_all();
  result.err = err.read_all();
  return result;
}

}  // namespace expand_tool

#endif

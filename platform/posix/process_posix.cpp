// process_posix.cpp: programs started with posix_spawn, never through a shell; the shell
// starts are detached through a short-lived middle process so the host never holds a zombie.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "platform/posix/posix_path.h"
#include "platform/posix/program_search.h"
#include "platform/posix/spawn_posix.h"
#include "platform/posix/unique_fd.h"
#include "platform/process.h"

extern char** environ;

namespace velmor::platform {

bool RunCapturingOutput(const ProgramStart& start, std::size_t max_chunk,
                        const OutputChunk& on_chunk) {
  UniqueFd read_end, write_end;
  if (!MakePipe(read_end, write_end)) return false;
  // A larger pipe lets a fast writer go on while the host takes its small pieces, so the two
  // switch less often; the default size serves as well when the system refuses.
  fcntl(write_end.get(), F_SETPIPE_SZ, 1024 * 1024);
  std::string path = ResolveProgram(start, ProgramBase::kHostDirectory);
  std::string directory = ChildDirectory(start);
  ArgumentVector argv(start);
  SpawnActions actions;
  actions.Open(STDIN_FILENO, "/dev/null", O_RDONLY);
  actions.Dup(write_end.get(), STDOUT_FILENO);
  actions.Dup(write_end.get(), STDERR_FILENO);
  if (!directory.empty()) actions.ChangeDirectory(directory);
  actions.CloseTheRest();
  SpawnAttributes attributes(false);
  if (!actions.Ok() || !attributes.Ok()) return false;

  pid_t pid = 0;
  // glibc's posix_spawn returns the exec's own error (the child shares its memory until the
  // exec), so a program that cannot run is reported here, never as one that ends at once.
  int error = posix_spawn(&pid, path.c_str(), actions.Get(), attributes.Get(), argv.Get(), environ);
  write_end.reset();
  if (error != 0) return false;

  // Reaps the child on every way out; the read end goes first, so a child still writing when
  // the host stops reading is ended by the broken pipe instead of blocking the wait.
  struct Reaper {
    pid_t pid;
    UniqueFd& read_end;
    ~Reaper() {
      read_end.reset();
      Reap(pid);
    }
  } reaper{pid, read_end};

  std::vector<char> buffer(max_chunk);
  for (;;) {
    ssize_t got = read(read_end.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    on_chunk(buffer.data(), static_cast<std::size_t>(got));
  }
  return true;
}

bool RunWaiting(const ProgramStart& start) {
  std::string path = ResolveProgram(start, ProgramBase::kHostDirectory);
  std::string directory = ChildDirectory(start);
  ArgumentVector argv(start);
  SpawnActions actions;
  if (!directory.empty()) actions.ChangeDirectory(directory);
  actions.CloseTheRest();
  SpawnAttributes attributes(false);
  if (!actions.Ok() || !attributes.Ok()) return false;
  pid_t pid = 0;
  if (posix_spawn(&pid, path.c_str(), actions.Get(), attributes.Get(), argv.Get(), environ) != 0) {
    return false;
  }
  Reap(pid);
  return true;
}

namespace {

// The output file made anew: whatever stands at the path is removed first, so a link planted
// there, symbolic or hard, never sends the output into another file, and O_EXCL|O_NOFOLLOW
// refuse one planted between the two steps. Invalid when no regular file can be made there.
UniqueFd MakeOutputFile(const std::optional<std::string>& path) {
  if (!path || path->empty()) return UniqueFd();
  const std::string file = PosixPath(*path);
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (unlink(file.c_str()) != 0 && errno != ENOENT) break;
    UniqueFd made(open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (made || errno != EEXIST) return made;
  }
  return UniqueFd();
}

void PlaceOrDiscard(SpawnActions& actions, const UniqueFd& file, int fd) {
  if (file) {
    actions.Dup(file.get(), fd);
  } else {
    actions.Open(fd, "/dev/null", O_WRONLY);
  }
}

// The shell's open: hidden, output discarded, detached. pidfd, when given, receives what to
// wait for the program's end by.
bool OpenDetached(const ProgramStart& start, UniqueFd* pidfd) {
  std::string path = ResolveProgram(start, ProgramBase::kChildDirectory);
  if (!IsExecutableFile(path)) return false;
  std::string directory = ChildDirectory(start);
  ArgumentVector argv(start);
  SpawnActions actions;
  actions.Open(STDIN_FILENO, "/dev/null", O_RDONLY);
  actions.Open(STDOUT_FILENO, "/dev/null", O_WRONLY);
  actions.Open(STDERR_FILENO, "/dev/null", O_WRONLY);
  if (!directory.empty()) actions.ChangeDirectory(directory);
  actions.CloseTheRest();
  SpawnAttributes attributes(true);
  if (!actions.Ok() || !attributes.Ok()) return false;
  return SpawnDetached(path, actions, attributes, argv, pidfd);
}

std::optional<ShellProgram> Watchable(bool started, UniqueFd& pidfd) {
  if (!started) return std::nullopt;
  if (!pidfd) return ShellProgram();
  return ShellProgram(pidfd.release());
}

}  // namespace

std::optional<ShellProgram> ShellStart(const ProgramStart& start) {
  std::string path = ResolveProgram(start, ProgramBase::kChildDirectory);
  // Checked before the output files are made anew, so a program that cannot start leaves the
  // previous run's output for the start-error report.
  if (!IsExecutableFile(path)) return std::nullopt;
  std::string directory = ChildDirectory(start);
  ArgumentVector argv(start);
  // QEMU on Linux writes its output to the standard handles only; the caller names the files
  // where the start-error report looks, as on Windows.
  UniqueFd out = MakeOutputFile(start.stdout_path);
  UniqueFd err = MakeOutputFile(start.stderr_path);
  SpawnActions actions;
  actions.Open(STDIN_FILENO, "/dev/null", O_RDONLY);
  PlaceOrDiscard(actions, out, STDOUT_FILENO);
  PlaceOrDiscard(actions, err, STDERR_FILENO);
  if (!directory.empty()) actions.ChangeDirectory(directory);
  actions.CloseTheRest();
  SpawnAttributes attributes(true);
  if (!actions.Ok() || !attributes.Ok()) return std::nullopt;
  UniqueFd pidfd;
  bool started = SpawnDetached(path, actions, attributes, argv, &pidfd);
  return Watchable(started, pidfd);
}

void ShellOpen(const ProgramStart& start) { OpenDetached(start, nullptr); }

std::optional<ShellProgram> ShellOpenWatchable(const ProgramStart& start) {
  UniqueFd pidfd;
  bool started = OpenDetached(start, &pidfd);
  return Watchable(started, pidfd);
}

bool ShellProgram::WaitForEnd(unsigned timeout_ms) {
  if (!owned_) return false;
  using Clock = std::chrono::steady_clock;
  Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    pollfd watch = {static_cast<int>(native_), POLLIN, 0};
    int ready = poll(&watch, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

void ShellProgram::Close() {
  if (owned_) close(static_cast<int>(native_));
  owned_ = false;
}

bool ShellStartWritesOutputFiles() { return true; }

bool ShellScriptsRunOnHost() { return true; }

bool RunElevatedWaiting(const ProgramStart& start) { return RunWaiting(start); }

}  // namespace velmor::platform

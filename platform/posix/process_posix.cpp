// process_posix.cpp: programs started with posix_spawn, never through a shell; the shell
// starts are detached through a short-lived middle process so the host never holds a zombie.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/pidfd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "platform/process.h"

extern char** environ;

namespace velmor::platform {

namespace {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// A pipe whose ends are close-on-exec and above the standard descriptors, so that placing an
// end on 1 or 2 in the child is always a real dup2 (which clears close-on-exec) even in a host
// that has closed its own standard descriptors.
bool MakePipe(UniqueFd& read_end, UniqueFd& write_end) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  UniqueFd ends[2] = {UniqueFd(fds[0]), UniqueFd(fds[1])};
  for (UniqueFd& end : ends) {
    if (end.Get() > STDERR_FILENO) continue;
    UniqueFd moved(fcntl(end.Get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (!moved.Valid()) return false;
    end = std::move(moved);
  }
  read_end = std::move(ends[0]);
  write_end = std::move(ends[1]);
  return true;
}

class SpawnActions {
 public:
  SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  void Open(int fd, const char* path, int flags) {
    Check(posix_spawn_file_actions_addopen(&actions_, fd, path, flags, 0));
  }
  void Dup(int from, int to) { Check(posix_spawn_file_actions_adddup2(&actions_, from, to)); }
  void ChangeDirectory(const std::string& directory) {
    Check(posix_spawn_file_actions_addchdir_np(&actions_, directory.c_str()));
  }
  // The child keeps 0, 1 and 2 and nothing else of the host, whatever the host left inheritable.
  void CloseTheRest() {
    Check(posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1));
  }
  bool Ok() const { return ok_; }
  const posix_spawn_file_actions_t* Get() const { return &actions_; }

 private:
  void Check(int result) {
    if (result != 0) ok_ = false;
  }
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

class SpawnAttributes {
 public:
  // The child starts with no signal blocked and every signal at its default, whatever the
  // host (or the thread calling) has set; detached children also get a session of their own,
  // as a program the Windows shell starts is not tied to the host's console.
  explicit SpawnAttributes(bool detached) {
    ok_ = posix_spawnattr_init(&attributes_) == 0;
    if (!ok_) return;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (detached) flags |= POSIX_SPAWN_SETSID;
    if (posix_spawnattr_setsigmask(&attributes_, &none) != 0 ||
        posix_spawnattr_setsigdefault(&attributes_, &all) != 0 ||
        posix_spawnattr_setflags(&attributes_, flags) != 0) {
      ok_ = false;
    }
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() {
    if (ok_) posix_spawnattr_destroy(&attributes_);
  }
  bool Ok() const { return ok_; }
  const posix_spawnattr_t* Get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
  bool ok_ = false;
};

// A path from the catalog may be written with "\" as on Windows: it counts as "/".
std::string ForwardSlashes(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

bool IsAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string Join(const std::string& base, const std::string& name) {
  if (base.empty() || IsAbsolute(name)) return name;
  if (base.back() == '/') return base + name;
  return base + "/" + name;
}

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
    if (errno != ERANGE) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

// The working directory the child gets, "" for the host's own.
std::string ChildDirectory(const ProgramStart& start) {
  return start.directory ? ForwardSlashes(*start.directory) : std::string();
}

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

bool IsExecutableFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The absolute path to execute. A relative program is taken in the directory it will run in
// (the host's current one when there is none); a bare name that is not there is looked for on
// PATH, as Windows looks for one both when creating a process and in the shell. A name found
// nowhere comes back as the path in the directory, which then fails to start.
std::string ResolveProgram(const ProgramStart& start) {
  std::string program = ForwardSlashes(start.program);
  if (program.empty() || IsAbsolute(program)) return program;
  std::string cwd = CurrentDirectory();
  std::string candidate = Join(Join(cwd, ChildDirectory(start)), program);
  if (program.find('/') != std::string::npos || Exists(candidate)) return candidate;
  const char* search = std::getenv("PATH");
  std::string entries = search != nullptr ? search : "";
  std::size_t begin = 0;
  for (;;) {
    std::size_t end = entries.find(':', begin);
    std::string entry = entries.substr(begin, end == std::string::npos ? end : end - begin);
    // An empty entry means the current directory, as for execvp.
    std::string found = Join(Join(cwd, entry), program);
    if (IsExecutableFile(found)) return found;
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return candidate;
}

// argv for posix_spawn: the program as the caller named it, then the split parameters. The
// strings must outlive the spawn.
class ArgumentVector {
 public:
  explicit ArgumentVector(const ProgramStart& start) {
    strings_.push_back(ForwardSlashes(start.program));
    strings_.insert(strings_.end(), start.arguments.begin(), start.arguments.end());
    for (std::string& text : strings_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
  }
  char* const* Get() const { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

void Reap(pid_t pid) {
  int status = 0;
  // ECHILD (a host that lets the system reap its children) ends the wait just the same.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool ReadAll(int fd, void* data, std::size_t size) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    ssize_t got = read(fd, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// Blocks every signal on the calling thread for its lifetime, so that the forked middle process
// never runs one of the host's handlers.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved_);
  }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

struct SpawnReport {
  int error;
  pid_t pid;
};

// Starts the program as a grandchild: a middle process spawns it and ends, so the system, not
// the host, reaps it. The middle ends only when the host lets it, after the host has taken a
// pidfd of the grandchild if it wants one: until then the grandchild is the middle's child, so
// its pid cannot be reused even if it has ended. Returns false when it could not be started.
bool SpawnDetached(const std::string& path, const SpawnActions& actions,
                   const SpawnAttributes& attributes, const ArgumentVector& argv, UniqueFd* pidfd) {
  UniqueFd report_read, report_write, go_read, go_write;
  if (!MakePipe(report_read, report_write) || !MakePipe(go_read, go_write)) return false;
  pid_t middle;
  {
    SignalsBlocked blocked;
    // _Fork: the host's fork handlers are not run for a copy that only spawns and ends.
    middle = _Fork();
    if (middle == 0) {
      // The forked copy of a possibly multithreaded host: only calls that take no lock and do
      // not allocate from the heap. glibc's posix_spawn is one (its child stack is mmapped and
      // everything it reads was prepared before the fork).
      close(report_read.Get());
      close(go_write.Get());
      SpawnReport report = {0, 0};
      report.error = posix_spawn(&report.pid, path.c_str(), actions.Get(), attributes.Get(),
                                 argv.Get(), environ);
      WriteAll(report_write.Get(), &report, sizeof report);
      char byte;
      while (read(go_read.Get(), &byte, 1) < 0 && errno == EINTR) {
      }
      _exit(0);
    }
  }
  if (middle < 0) return false;
  report_write.Reset();
  go_read.Reset();
  SpawnReport report = {0, 0};
  bool reported = ReadAll(report_read.Get(), &report, sizeof report);
  bool started = reported && report.error == 0;
  if (started && pidfd != nullptr) *pidfd = UniqueFd(pidfd_open(report.pid, 0));
  go_write.Reset();
  Reap(middle);
  return started;
}

}  // namespace

bool RunCapturingOutput(const ProgramStart& start, std::size_t max_chunk,
                        const OutputChunk& on_chunk) {
  UniqueFd read_end, write_end;
  if (!MakePipe(read_end, write_end)) return false;
  // A larger pipe lets a fast writer go on while the host takes its small pieces, so the two
  // switch less often; the default size serves as well when the system refuses.
  fcntl(write_end.Get(), F_SETPIPE_SZ, 1024 * 1024);
  std::string path = ResolveProgram(start);
  std::string directory = ChildDirectory(start);
  ArgumentVector argv(start);
  SpawnActions actions;
  actions.Open(STDIN_FILENO, "/dev/null", O_RDONLY);
  actions.Dup(write_end.Get(), STDOUT_FILENO);
  actions.Dup(write_end.Get(), STDERR_FILENO);
  if (!directory.empty()) actions.ChangeDirectory(directory);
  actions.CloseTheRest();
  SpawnAttributes attributes(false);
  if (!actions.Ok() || !attributes.Ok()) return false;

  pid_t pid = 0;
  // glibc's posix_spawn returns the exec's own error (the child shares its memory until the
  // exec), so a program that cannot run is reported here, never as one that ends at once.
  int error = posix_spawn(&pid, path.c_str(), actions.Get(), attributes.Get(), argv.Get(), environ);
  write_end.Reset();
  if (error != 0) return false;

  // Reaps the child on every way out; the read end goes first, so a child still writing when
  // the host stops reading is ended by the broken pipe instead of blocking the wait.
  struct Reaper {
    pid_t pid;
    UniqueFd& read_end;
    ~Reaper() {
      read_end.Reset();
      Reap(pid);
    }
  } reaper{pid, read_end};

  std::vector<char> buffer(max_chunk);
  for (;;) {
    ssize_t got = read(read_end.Get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    on_chunk(buffer.data(), static_cast<std::size_t>(got));
  }
  return true;
}

bool RunWaiting(const ProgramStart& start) {
  std::string path = ResolveProgram(start);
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
  const std::string file = ForwardSlashes(*path);
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (unlink(file.c_str()) != 0 && errno != ENOENT) break;
    UniqueFd made(open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (made.Valid() || errno != EEXIST) return made;
  }
  return UniqueFd();
}

void PlaceOrDiscard(SpawnActions& actions, const UniqueFd& file, int fd) {
  if (file.Valid()) {
    actions.Dup(file.Get(), fd);
  } else {
    actions.Open(fd, "/dev/null", O_WRONLY);
  }
}

// The shell's open: hidden, output discarded, detached. pidfd, when given, receives what to
// wait for the program's end by.
bool OpenDetached(const ProgramStart& start, UniqueFd* pidfd) {
  std::string path = ResolveProgram(start);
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
  if (!pidfd.Valid()) return ShellProgram();
  return ShellProgram(pidfd.Release());
}

}  // namespace

std::optional<ShellProgram> ShellStart(const ProgramStart& start) {
  std::string path = ResolveProgram(start);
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

}  // namespace velmor::platform

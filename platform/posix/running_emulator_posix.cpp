// running_emulator_posix.cpp: emulators found in /proc by working folder, executable and
// "-name NAME". Each candidate's pidfd is opened before its /proc entry is read and checked to
// name a live process of that id after it, and stop signals that pidfd alone: a process id
// given to another process at any point after the open is never signalled.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/pidfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>

#include "platform/posix/unique_fd.h"
#include "platform/program_search.h"
#include "platform/running_emulator.h"

namespace velmor::platform {

struct ProcessReference {
  UniqueFd pidfd;
};

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

std::optional<std::string> RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first;
  struct stat second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::vector<std::string> Arguments(const std::string& proc) {
  std::ifstream in(proc + "/cmdline", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t begin = 0;
  while (begin < bytes.size()) {
    std::size_t end = bytes.find('\0', begin);
    if (end == std::string::npos) end = bytes.size();
    arguments.push_back(bytes.substr(begin, end - begin));
    begin = end + 1;
  }
  return arguments;
}

bool NamesConfiguration(const std::vector<std::string>& arguments, const std::string& name) {
  for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == "-name" && arguments[i + 1] == name) return true;
  }
  return false;
}

// Whether the pidfd still names a live process of that id, from the "Pid:" line the kernel
// shows for it (-1 once the process has ended, when its id may be another process's).
bool StillNames(int pidfd, unsigned long long pid) {
  std::ifstream in("/proc/self/fdinfo/" + std::to_string(pidfd));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Pid:", 0) != 0) continue;
    std::istringstream value(line.substr(4));
    long long shown = -1;
    value >> shown;
    return value && shown == static_cast<long long>(pid);
  }
  // A kernel that shows no Pid line: a signal 0 tells whether the process still runs.
  return pidfd_send_signal(pidfd, 0, nullptr, 0) == 0;
}

// The file a path names, by its device and inode.
struct FileKey {
  dev_t device = 0;
  ino_t inode = 0;
};

std::optional<FileKey> KeyOf(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileKey{status.st_dev, status.st_ino};
}

// A quick look that passes over most processes with one call: one whose executable is another
// file is no emulator of the identity. Those that pass get the full check once their pidfd is
// open.
bool MayBeEmulator(const std::string& path, const FileKey& program) {
  std::optional<FileKey> exe = KeyOf(path + "/exe");
  return exe && exe->device == program.device && exe->inode == program.inode;
}

// Whether the process whose /proc entry is at path is the emulator of the identity.
bool IsEmulator(const std::string& path, const std::string& directory, const std::string& program,
                const std::string& name) {
  std::optional<std::string> cwd = RealPath(path + "/cwd");
  if (!cwd || *cwd != directory) return false;
  if (!SameFile(path + "/exe", program)) return false;
  return NamesConfiguration(Arguments(path), name);
}

// Waits until the process behind pidfd has ended; true when it did within timeout.
bool WaitForExit(int pidfd, std::chrono::milliseconds timeout) {
  pollfd entry{pidfd, POLLIN, 0};
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    int result = poll(&entry, 1, static_cast<int>(left.count() > 0 ? left.count() : 0));
    if (result > 0) return true;
    if (result == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

std::vector<RunningEmulator> FindRunningEmulators(const EmulatorIdentity& identity) {
  std::vector<RunningEmulator> found;
  std::optional<std::string> program = FindProgram(identity.directory, identity.program);
  std::optional<std::string> directory = RealPath(identity.directory);
  if (!program || !directory) return found;
  const std::optional<FileKey> program_key = KeyOf(*program);
  if (!program_key) return found;
  std::unique_ptr<DIR, DirCloser> proc(opendir("/proc"));
  if (!proc) return found;
  while (dirent* entry = readdir(proc.get())) {
    char* end = nullptr;
    unsigned long long pid = std::strtoull(entry->d_name, &end, 10);
    if (pid == 0 || *end != '\0' || pid == static_cast<unsigned long long>(getpid())) continue;
    if (pid > static_cast<unsigned long long>(INT_MAX)) continue;
    std::string path = std::string("/proc/") + entry->d_name;
    if (!MayBeEmulator(path, *program_key)) continue;
    // Opened first: what /proc shows next is of this process only if it still lives after.
    UniqueFd pidfd(pidfd_open(static_cast<pid_t>(pid), 0));
    if (!pidfd) continue;
    if (!IsEmulator(path, *directory, *program, identity.name)) continue;
    if (!StillNames(pidfd.get(), pid)) continue;
    auto reference = std::make_shared<ProcessReference>();
    reference->pidfd = std::move(pidfd);
    found.push_back(RunningEmulator{pid, 0, std::move(reference)});
  }
  return found;
}

StopOutcome StopRunningEmulator(const RunningEmulator& emulator, std::chrono::milliseconds polite) {
  // Never a pidfd opened now from the id: by now the id may be another process's.
  if (!emulator.process || !emulator.process->pidfd) return StopOutcome::kFailed;
  int pidfd = emulator.process->pidfd.get();
  if (pidfd_send_signal(pidfd, SIGTERM, nullptr, 0) != 0) {
    return errno == ESRCH ? StopOutcome::kEnded : StopOutcome::kFailed;
  }
  if (WaitForExit(pidfd, polite)) return StopOutcome::kEnded;
  if (pidfd_send_signal(pidfd, SIGKILL, nullptr, 0) != 0 && errno != ESRCH) {
    return StopOutcome::kFailed;
  }
  return WaitForExit(pidfd, std::chrono::seconds(3)) ? StopOutcome::kForced : StopOutcome::kFailed;
}

StateSaving EmulatorStateSaving() { return StateSaving::kMigrationToFile; }

}  // namespace velmor::platform

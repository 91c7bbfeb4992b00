// running_emulator_posix.cpp: emulators found in /proc by working folder, executable and
// "-name NAME", and stopped through a pidfd, so that a reused process id is never signalled.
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

#include "platform/posix/unique_fd.h"
#include "platform/program_search.h"
#include "platform/running_emulator.h"

namespace velmor::platform {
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
  std::unique_ptr<DIR, DirCloser> proc(opendir("/proc"));
  if (!proc) return found;
  while (dirent* entry = readdir(proc.get())) {
    char* end = nullptr;
    unsigned long long pid = std::strtoull(entry->d_name, &end, 10);
    if (pid == 0 || *end != '\0' || pid == static_cast<unsigned long long>(getpid())) continue;
    std::string path = std::string("/proc/") + entry->d_name;
    std::optional<std::string> cwd = RealPath(path + "/cwd");
    if (!cwd || *cwd != *directory) continue;
    if (!SameFile(path + "/exe", *program)) continue;
    if (!NamesConfiguration(Arguments(path), identity.name)) continue;
    found.push_back(RunningEmulator{pid, 0});
  }
  return found;
}

StopOutcome StopRunningEmulator(const RunningEmulator& emulator, std::chrono::milliseconds polite) {
  if (emulator.pid == 0 || emulator.pid > static_cast<std::uint64_t>(INT_MAX)) {
    return StopOutcome::kFailed;
  }
  UniqueFd pidfd(pidfd_open(static_cast<pid_t>(emulator.pid), 0));
  if (pidfd.get() < 0) return errno == ESRCH ? StopOutcome::kEnded : StopOutcome::kFailed;
  if (pidfd_send_signal(pidfd.get(), SIGTERM, nullptr, 0) != 0) {
    return errno == ESRCH ? StopOutcome::kEnded : StopOutcome::kFailed;
  }
  if (WaitForExit(pidfd.get(), polite)) return StopOutcome::kEnded;
  if (pidfd_send_signal(pidfd.get(), SIGKILL, nullptr, 0) != 0 && errno != ESRCH) {
    return StopOutcome::kFailed;
  }
  return WaitForExit(pidfd.get(), std::chrono::seconds(3)) ? StopOutcome::kForced
                                                           : StopOutcome::kFailed;
}

}  // namespace velmor::platform

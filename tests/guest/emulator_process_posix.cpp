// emulator_process_posix.cpp: emulator processes through /proc and signals.
#include "tests/guest/emulator_process_posix.h"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace velmor::test {
namespace {

// Finds a process by what /proc tells about it and ends it by signals, with no handle kept between
// the two steps. FindEmulator compares the working directory first and then the arguments, which
// this function splits at the zero bytes of cmdline; a process that cannot be read gives an empty
// list. StopProcess signals and lets WaitGone ask Gone every 50 ms.
std::vector<std::string> Arguments(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::vector<std::string> arguments;
  std::string argument;
  while (std::getline(in, argument, '\0')) arguments.push_back(argument);
  return arguments;
}

// A zombie has ended too; the start leaves the emulator to init, but a test may have forked it.
bool Gone(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == pid) return true;
  // Signal 0 delivers nothing and just asks about the pid. For a process that is not our child the
  // waitpid above fails, and this check decides.
  if (kill(pid, 0) != 0) return true;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  // The name in parentheses may itself hold blanks or ')', so the last ')' counts. In "42 (qemu) Z
  // 1" it is at index 8 and the state at 10.
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool WaitGone(pid_t pid, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!Gone(pid)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace

pid_t FindEmulator(const std::string& work_dir, const std::string& name) {
  std::error_code ec;
  // The cwd link in /proc holds a resolved path, so work_dir needs its symbolic links resolved
  // before the two can be equal.
  const fs::path wanted = fs::canonical(work_dir, ec);
  if (ec) return 0;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  if (!proc) return 0;
  while (const dirent* entry = readdir(proc.get())) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    const fs::path cwd = fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec);
    if (ec || cwd != wanted) continue;
    const std::vector<std::string> arguments = Arguments(static_cast<pid_t>(pid));
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
      if (arguments[i] == "-name" && arguments[i + 1] == name) return static_cast<pid_t>(pid);
    }
  }
  return 0;
}

bool StopProcess(pid_t pid, int grace_ms) {
  // kill would take 0 as the caller's own process group and -1 as nearly every process, so these
  // never reach it. FindEmulator's 0 thus counts as already stopped.
  if (pid <= 0) return true;
  kill(pid, SIGTERM);
  if (WaitGone(pid, grace_ms)) return true;
  kill(pid, SIGKILL);
  return WaitGone(pid, 5000);
}

}  // namespace velmor::test

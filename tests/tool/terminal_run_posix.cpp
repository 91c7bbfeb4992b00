// terminal_run_posix.cpp: forkpty, and the terminal's mode read through a descriptor of its
// own slave side (it shares the one mode with the tool's).
#include "tests/tool/terminal_run_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "tests/tool/tool_runner.h"

namespace velmor::test {

namespace {

std::string ToolProgram() { return VELMOR_TOOL_PROGRAM; }

}  // namespace

TerminalRun::TerminalRun(const std::vector<std::string>& arguments) {
  std::vector<std::string> strings = {ToolProgram()};
  strings.insert(strings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
  if (pid_ < 0) {
    failure_ = std::string("forkpty: ") + std::strerror(errno);
    return;
  }
  if (pid_ == 0) {
    // A signal that dumps core by default (SIGQUIT) leaves no core file in the test's folder.
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    execv(argv[0], argv.data());
    _exit(127);
  }
  slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) failure_ = std::string("the terminal's slave side: ") + std::strerror(errno);
}

TerminalRun::~TerminalRun() {
  if (pid_ > 0 && WaitEnd(std::chrono::milliseconds(0)) == -1) {
    kill(pid_, SIGKILL);
    WaitEnd(std::chrono::seconds(10));
  }
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

bool TerminalRun::ReadUntil(const std::string& text, std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (seen_.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{master_, POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(master_, buffer, sizeof buffer);
    // EIO: every slave side but the test's own is closed.
    if (got <= 0) return seen_.find(text) != std::string::npos;
    seen_.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

void TerminalRun::Type(const std::string& bytes) {
  const ssize_t written = write(master_, bytes.data(), bytes.size());
  (void)written;
}

bool TerminalRun::Cooked() const {
  termios mode{};
  if (tcgetattr(slave_, &mode) != 0) return false;
  return (mode.c_lflag & ICANON) != 0 && (mode.c_lflag & ECHO) != 0;
}

bool TerminalRun::WaitRaw(std::chrono::milliseconds bound) const {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (Cooked()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void TerminalRun::Signal(int signal_number) {
  if (pid_ > 0) kill(pid_, signal_number);
}

int TerminalRun::WaitEnd(std::chrono::milliseconds bound) {
  if (pid_ < 0) return code_;
  const auto until = std::chrono::steady_clock::now() + bound;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      // What it wrote last is still in the terminal; the test's own slave side keeps it open,
      // so the end of the output is a pause.
      for (;;) {
        pollfd entry{master_, POLLIN, 0};
        if (poll(&entry, 1, 200) <= 0) break;
        char buffer[4096];
        const ssize_t got = read(master_, buffer, sizeof buffer);
        if (got <= 0) break;
        seen_.append(buffer, static_cast<std::size_t>(got));
      }
      return code_;
    }
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() >= until) return -1;
    ReadUntil("\x01never written\x01", std::chrono::milliseconds(20));
  }
}

}  // namespace velmor::test

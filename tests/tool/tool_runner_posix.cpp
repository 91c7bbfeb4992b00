// tool_runner_posix.cpp: the tool started with posix_spawn, both output pipes read with poll.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/tool/tool_runner.h"

extern char** environ;

namespace velmor::test {
namespace {

class Pipe {
 public:
  Pipe() {
    if (pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  void CloseRead() {
    if (fds_[0] >= 0) close(fds_[0]);
    fds_[0] = -1;
  }
  void CloseWrite() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2];
};

// Runs program (a path) with arguments as RunTool describes.
ToolRun RunProgram(std::vector<std::string> strings, std::chrono::milliseconds limit,
                   const std::string* input) {
  ToolRun run;
  Pipe out;
  Pipe err;
  Pipe in;
  if (out.read_end() < 0 || err.read_end() < 0 || in.read_end() < 0) return run;
  std::vector<char*> argv;
  for (std::string& text : strings) argv.push_back(text.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, in.read_end(), 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out.write_end(), 1);
  posix_spawn_file_actions_adddup2(&actions, err.write_end(), 2);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  out.CloseWrite();
  err.CloseWrite();
  in.CloseRead();
  if (spawned != 0) return run;
  // The input is small: the pipe holds it whole, and its end follows.
  if (input != nullptr && !input->empty()) {
    ssize_t written = write(in.write_end(), input->data(), input->size());
    (void)written;
  }
  in.CloseWrite();

  auto until = std::chrono::steady_clock::now() + limit;
  pollfd fds[2] = {{out.read_end(), POLLIN, 0}, {err.read_end(), POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  bool timed_out = false;
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    int ready = poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        fds[i].fd = -1;
      }
    }
  }
  if (timed_out) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!timed_out && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

}  // namespace

ToolRun RunTool(const std::vector<std::string>& arguments, std::chrono::milliseconds limit,
                const std::string* input) {
  std::vector<std::string> strings = {VELMOR_TOOL_PROGRAM};
  strings.insert(strings.end(), arguments.begin(), arguments.end());
  return RunProgram(std::move(strings), limit, input);
}

ToolRun RunToolUnableToRead(const std::vector<std::string>& arguments, const std::string& path) {
  struct stat before;
  if (stat(path.c_str(), &before) != 0 || chmod(path.c_str(), 0) != 0) {
    return ToolRun{-1, "", "cannot take the permissions of " + path};
  }
  std::vector<std::string> strings;
  if (geteuid() == 0) {
    // Root reads whatever the permissions say unless these two capabilities are gone; setpriv
    // (util-linux) takes them out of the bounding set of the tool's process alone.
    const char* setpriv = "/usr/bin/setpriv";
    if (access(setpriv, X_OK) != 0) {
      chmod(path.c_str(), before.st_mode & 07777);
      return ToolRun{-1, "", "as root this needs /usr/bin/setpriv (util-linux)"};
    }
    strings = {setpriv, "--bounding-set=-dac_override,-dac_read_search", "--"};
  }
  strings.push_back(VELMOR_TOOL_PROGRAM);
  strings.insert(strings.end(), arguments.begin(), arguments.end());
  ToolRun run = RunProgram(std::move(strings), std::chrono::seconds(120), nullptr);
  chmod(path.c_str(), before.st_mode & 07777);
  return run;
}

ToolRun RunToolAsOrdinaryUser(const std::vector<std::string>& arguments) {
  const char* setpriv = "/usr/bin/setpriv";
  if (access(setpriv, X_OK) != 0)
    return ToolRun{-1, "", "this needs /usr/bin/setpriv (util-linux)"};
  const std::string id = std::to_string(kOrdinaryUserId);
  std::vector<std::string> strings = {
      setpriv, "--reuid=" + id, "--regid=" + id, "--clear-groups", "--", VELMOR_TOOL_PROGRAM};
  strings.insert(strings.end(), arguments.begin(), arguments.end());
  return RunProgram(std::move(strings), std::chrono::seconds(120), nullptr);
}

ToolRun RunShellLine(const std::string& line, bool as_ordinary_user,
                     std::chrono::milliseconds limit) {
  std::vector<std::string> strings;
  if (as_ordinary_user) {
    const std::string id = std::to_string(kOrdinaryUserId);
    strings = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
  }
  strings.insert(strings.end(), {"/bin/sh", "-c", line});
  return RunProgram(std::move(strings), limit, nullptr);
}

std::string FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  std::string port;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = std::to_string(ntohs(address.sin_port));
  }
  close(fd);
  return port;
}

std::string StandInProgramPath() { return VELMOR_STANDIN_PROGRAM; }

std::string StandInUnavailableReason() { return std::string(); }

}  // namespace velmor::test

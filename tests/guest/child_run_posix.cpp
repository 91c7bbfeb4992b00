// child_run_posix.cpp: posix_spawn with pipes read and written through poll.
#include "tests/guest/child_run_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

// Runs child programs for the tests in two ways. RunChild feeds a child through pipes and collects
// both outputs in one poll loop, while BackgroundChild ties the child to files and leaves it
// running between calls. Both start it through Spawn and end in WaitUntil, which reaps the
// process, so an ended child does not stay behind as a zombie. In BackgroundChild a positive pid_
// means a child not yet reaped, and status_ keeps the result after that.
extern char** environ;

namespace velmor::test {
namespace {

// The strings are copied because argv needs writable char pointers; the copy must outlive the
// spawn call, since argv only points into it.
pid_t Spawn(const std::vector<std::string>& arguments, posix_spawn_file_actions_t* actions) {
  std::vector<std::string> strings = arguments;
  std::vector<char*> argv;
  for (std::string& text : strings) argv.push_back(text.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Waits for pid until deadline; kills it past it. The exit code.
int WaitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  int status = 0;
  for (;;) {
    // Asked before the deadline is checked, so a child that has already ended still gives its own
    // exit code with a limit of zero.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return ExitCodeOf(status);
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

ChildRun RunChild(const std::vector<std::string>& arguments, const std::string& input,
                  std::chrono::milliseconds limit) {
  ChildRun run;
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0) return run;
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  const pid_t pid = Spawn(arguments, &actions);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copies of the child's ends: while it held out[1] or err[1] open, the
  // reads below would never see end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int to_child = in[1];
  // A blocking write of a large input could hang against a child that is itself blocked on a full
  // output pipe.
  fcntl(to_child, F_SETFL, O_NONBLOCK);
  std::size_t written = 0;
  if (input.empty()) {
    close(to_child);
    to_child = -1;
  }
  int from[2] = {out[0], err[0]};
  std::string* into[2] = {&run.out, &run.err};
  while (pid > 0 && (from[0] >= 0 || from[1] >= 0)) {
    pollfd fds[3];
    int n = 0;
    // poll skips a negative descriptor and clears its revents, so closed streams keep their slots
    // and fds[2] is always the input.
    for (int k = 0; k < 2; ++k) fds[n++] = {from[k], POLLIN, 0};
    fds[n++] = {to_child, POLLOUT, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (poll(fds, n, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int k = 0; k < 2; ++k) {
      if (from[k] < 0 || fds[k].revents == 0) continue;
      char buffer[65536];
      const ssize_t got = read(from[k], buffer, sizeof buffer);
      if (got > 0) {
        into[k]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(from[k]);
        from[k] = -1;
      }
    }
    if (to_child >= 0 && fds[2].revents != 0) {
      const ssize_t put = write(to_child, input.data() + written, input.size() - written);
      if (put > 0) written += static_cast<std::size_t>(put);
      // A short write keeps the pipe open: if 4096 of 10000 bytes went in, the next round offers
      // the remaining 5904 from offset 4096.
      if ((put < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
        close(to_child);
        to_child = -1;
      }
    }
  }
  for (int fd : {from[0], from[1], to_child}) {
    if (fd >= 0) close(fd);
  }
  // The same deadline covers reading and waiting, so the limit is not counted twice.
  if (pid > 0) run.exit_code = WaitUntil(pid, deadline);
  return run;
}

BackgroundChild::BackgroundChild(const std::vector<std::string>& arguments,
                                 const std::string& out_path, const std::string& err_path,
                                 const std::string& in_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_ = Spawn(arguments, &actions);
  posix_spawn_file_actions_destroy(&actions);
}

BackgroundChild::~BackgroundChild() {
  // A zero limit kills a child that still runs.
  if (pid_ > 0) Wait(std::chrono::milliseconds(0));
}

bool BackgroundChild::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = ExitCodeOf(status);
    // Once reaped, the id may be reused by the system; clearing it keeps Signal and Wait off a
    // stranger's process.
    pid_ = -1;
    return false;
  }
  return true;
}

void BackgroundChild::Signal(int number) {
  if (pid_ > 0) kill(pid_, number);
}

int BackgroundChild::Wait(std::chrono::milliseconds limit) {
  if (pid_ > 0) {
    status_ = WaitUntil(pid_, std::chrono::steady_clock::now() + limit);
    pid_ = -1;
  }
  return status_;
}

}  // namespace velmor::test

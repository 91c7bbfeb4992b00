// spawn_posix.cpp: pipes for children, reaping, and the double start that detaches a program.
#include "platform/posix/spawn_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/pidfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/fd_io.h"

extern char** environ;

namespace velmor::platform {
namespace {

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

}  // namespace

bool MakePipe(UniqueFd& read_end, UniqueFd& write_end) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  UniqueFd ends[2] = {UniqueFd(fds[0]), UniqueFd(fds[1])};
  for (UniqueFd& end : ends) {
    if (end.get() > STDERR_FILENO) continue;
    UniqueFd moved(fcntl(end.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (!moved) return false;
    end = std::move(moved);
  }
  read_end = std::move(ends[0]);
  write_end = std::move(ends[1]);
  return true;
}

void Reap(pid_t pid) {
  int status = 0;
  // ECHILD (a host that lets the system reap its children) ends the wait just the same.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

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
      close(report_read.get());
      close(go_write.get());
      SpawnReport report = {0, 0};
      report.error = posix_spawn(&report.pid, path.c_str(), actions.Get(), attributes.Get(),
                                 argv.Get(), environ);
      WriteAll(report_write.get(), &report, sizeof report);
      char byte;
      while (read(go_read.get(), &byte, 1) < 0 && errno == EINTR) {
      }
      _exit(0);
    }
  }
  if (middle < 0) return false;
  report_write.reset();
  go_read.reset();
  SpawnReport report = {0, 0};
  bool reported = ReadAll(report_read.get(), &report, sizeof report);
  bool started = reported && report.error == 0;
  if (started && pidfd != nullptr) *pidfd = UniqueFd(pidfd_open(report.pid, 0));
  go_write.reset();
  Reap(middle);
  return started;
}

}  // namespace velmor::platform

// export_guard_posix_test.cpp: a host thread cancelled inside an export.
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/export_guard.h"

namespace velmor::common {
namespace {

// What the cancelled thread saw; shared with the main thread of the forked child.
struct Worker {
  std::atomic<bool> entered{false};
  std::atomic<int> result{0};
  std::atomic<int> state_after{-1};
};

void* RunExport(void* argument) {
  Worker* worker = static_cast<Worker*>(argument);
  worker->result = Guarded(-1, [&] {
    worker->entered = true;
    poll(nullptr, 0, 300);  // a cancellation point, as every wait of an export is
    return 7;
  });
  int state = -1;
  pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &state);
  pthread_setcancelstate(state, nullptr);
  worker->state_after = state;
  pthread_testcancel();
  return nullptr;
}

// In a child of its own, since the fault aborts the process: the main thread cancels the
// worker while the export waits. The export ends its work, and the cancel takes effect after
// it has returned, at the thread's next cancellation point.
int CancelInsideAnExport() {
  Worker worker;
  pthread_t thread;
  if (pthread_create(&thread, nullptr, RunExport, &worker) != 0) return 10;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!worker.entered) {
    if (std::chrono::steady_clock::now() > deadline) return 11;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  pthread_cancel(thread);
  void* exit_value = nullptr;
  pthread_join(thread, &exit_value);
  if (exit_value != PTHREAD_CANCELED) return 12;
  if (worker.result != 7) return 13;
  if (worker.state_after != PTHREAD_CANCEL_ENABLE) return 14;  // the thread's state restored
  return 0;
}

TEST(ExportGuardPosix, CancellationTakesEffectAfterTheExportReturns) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(CancelInsideAnExport());
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 || std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "the child did not end";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace velmor::common

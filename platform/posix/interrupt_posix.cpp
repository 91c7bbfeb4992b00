// interrupt_posix.cpp: a SIGINT handler that writes a text prepared beforehand and ends.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/interrupt.h"

namespace velmor::platform {

namespace {

// Filled while SIGINT is blocked in the filling thread; the handler only reads it.
char interrupt_text[kInterruptTextBytes];
volatile sig_atomic_t interrupt_length = 0;

void OnInterrupt(int) {
  // Only async-signal-safe calls here.
  const ssize_t written = write(STDERR_FILENO, interrupt_text, interrupt_length);
  (void)written;
  _exit(kInterruptedExit);
}

}  // namespace

void SayOnInterrupt(const std::string& text) {
  sigset_t interrupt;
  sigset_t previous;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, &previous);
  const std::size_t length = std::min(text.size(), kInterruptTextBytes);
  interrupt_length = 0;
  std::memcpy(interrupt_text, text.data(), length);
  interrupt_length = static_cast<sig_atomic_t>(length);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace velmor::platform

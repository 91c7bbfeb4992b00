// cancellation.h: the host's threads may be cancelled; an export holds that off for its length.
#pragma once

namespace velmor::platform {

// While it lives, the calling thread cannot be cancelled. On Linux a pthread cancellation
// inside an export would unwind through the export's catch-all, which glibc answers by
// aborting the host; held off, a cancel that arrives meanwhile acts at the thread's first
// cancellation point after the export has returned. The thread's previous state comes back at
// the end. Windows has no such cancellation: nothing is done.
class CancellationHeld {
 public:
  CancellationHeld() noexcept;
  ~CancellationHeld();
  CancellationHeld(const CancellationHeld&) = delete;
  CancellationHeld& operator=(const CancellationHeld&) = delete;

 private:
  int saved_ = 0;
};

}  // namespace velmor::platform

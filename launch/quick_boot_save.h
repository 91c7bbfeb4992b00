// quick_boot_save.h: the stop's save of a running board's whole state.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace velmor::launch {

struct SaveReport {
  bool saved = false;
  std::string why_not;                // when not saved: why, as a sentence's end
  std::uint64_t bytes = 0;            // the state's size
  std::chrono::milliseconds took{0};  // from the board's pause to the state written whole
};

// Under the configuration's start lock: pauses the board through its monitor socket, has the
// emulator write its RAM and device state into the configuration's state file (pages of zeros are
// not stored), has the emulator quit and waits until ended() says it has, then keeps beside the
// state the fingerprint of the board's start (its images stamped anew, after their last write) and
// the board's serial log as it stands (log_path; "" for none). Any earlier saved state is dropped
// first. When the save fails, the emulator is left paused and the caller ends it.
SaveReport SaveRunningBoard(const std::string& work_dir, const std::string& name,
                            const std::string& log_path, const std::function<bool()>& ended);

}  // namespace velmor::launch

// emulator_process_posix.h: the emulator that a start left running, found by its process and
// stopped by its process id (the library keeps no handle of it).
#pragma once

#include <sys/types.h>

#include <string>

namespace velmor::test {

// The process that runs in work_dir with the arguments "-name" name; 0 when there is none.
pid_t FindEmulator(const std::string& work_dir, const std::string& name);

// Ends the process: SIGTERM, then SIGKILL when it has not ended within grace_ms. True when it
// is gone.
bool StopProcess(pid_t pid, int grace_ms);

}  // namespace velmor::test

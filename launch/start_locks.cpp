// start_locks.cpp: the start's lock files, by what they guard.
#include "launch/start_locks.h"

#include <chrono>
#include <thread>

#include "config/work_path.h"
#include "launch/output_files.h"
#include "launch/own_files.h"

namespace velmor::launch {
namespace {

// The file names of the locks. An adapter's claim is named for the adapter, escaped as an
// output file's configuration part is.
constexpr char kAdapterDecisionLock[] = "adapters";
constexpr char kAdapterClaimPrefix[] = "adapter-";

// How long a claim of an adapter is tried while a look holds its file: far longer than a look.
constexpr int kClaimAttempts = 100;
constexpr std::chrono::milliseconds kClaimRetryPause(5);

std::string ClaimPath(const std::string& adapter) {
  return platform::NetworkLockPath(kAdapterClaimPrefix + OutputFileStem(adapter));
}

}  // namespace

std::string ConfigurationLockPath(const std::string& work_dir, const std::string& name) {
  return OwnFilesOf(work_dir, name).start_lock;
}

StartLock HoldConfigurationLock(const std::string& work_dir, const std::string& name,
                                std::string* why) {
  const std::string path = ConfigurationLockPath(work_dir, name);
  StartLock lock = platform::HoldFileLock(path, why);
  if (!lock) *why = "cannot take the start lock " + path + ": " + *why;
  return lock;
}

StartLock HoldAdapterDecisionLock(std::string* why) {
  const std::string path = platform::NetworkLockPath(kAdapterDecisionLock);
  StartLock lock = platform::HoldFileLock(path, why);
  if (!lock) *why = "cannot take the adapter lock " + path + ": " + *why;
  return lock;
}

StartLock ClaimAdapter(const std::string& adapter) {
  // A look of IsAdapterClaimed (a pre-flight's, outside the decision lock) holds the claim's
  // file for a moment: taken as another start's claim, it would leave this start without one,
  // and the next start would take the adapter as free before the emulator opens it. So a busy
  // claim is tried again for a while; another start's claim lasts for its whole watch.
  for (int attempt = 0;; ++attempt) {
    bool busy = false;
    std::string why;
    StartLock claim = platform::TryHoldFileLock(ClaimPath(adapter), &busy, &why);
    if (claim || !busy || attempt == kClaimAttempts) return claim;
    std::this_thread::sleep_for(kClaimRetryPause);
  }
}

bool IsAdapterClaimed(const std::string& adapter) {
  if (adapter.empty()) return false;
  bool busy = false;
  std::string why;
  // Taken and given back at once: nobody else holds it. A claim file that cannot be made
  // claims nothing.
  platform::TryHoldFileLock(ClaimPath(adapter), &busy, &why);
  return busy;
}

}  // namespace velmor::launch

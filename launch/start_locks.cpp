// start_locks.cpp: the start's lock files, by what they guard.
#include "launch/start_locks.h"

#include "config/work_path.h"
#include "launch/output_files.h"
#include "launch/own_files.h"

namespace velmor::launch {
namespace {

// The file names of the locks. An adapter's claim is named for the adapter, escaped as an
// output file's configuration part is.
constexpr char kAdapterDecisionLock[] = "adapters";
constexpr char kAdapterClaimPrefix[] = "adapter-";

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
  bool busy = false;
  std::string why;
  return platform::TryHoldFileLock(ClaimPath(adapter), &busy, &why);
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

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

// Adapter names differ by letter case ("tap0", which an install tool makes, and "Tap0", a
// board's), and an output file's stem does not: capitals and "%" are written as "%" and their
// hex code first, so that two names never share a claim, on a file system that folds case too.
std::string CaseKeptName(const std::string& adapter) {
  static const char kHex[] = "0123456789abcdef";
  std::string kept;
  for (char c : adapter) {
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || c == '%') {
      kept += '%';
      kept += kHex[byte >> 4];
      kept += kHex[byte & 0x0f];
    } else {
      kept += c;
    }
  }
  return kept;
}

std::string ClaimPath(const std::string& adapter) {
  return platform::NetworkLockPath(kAdapterClaimPrefix + OutputFileStem(CaseKeptName(adapter)));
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
  // file shared for a moment: taken as another start's claim, it would leave this start without
  // one, and the next start would take the adapter as free before the emulator opens it. So a
  // busy claim is tried again for a while; another start's claim lasts for its whole watch.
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
  // A shared look: the looks of other starts' pre-flights never make a free adapter look
  // claimed to the start that decides. A claim file that cannot be made claims nothing.
  return platform::IsFileLockHeld(ClaimPath(adapter));
}

}  // namespace velmor::launch

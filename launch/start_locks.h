// start_locks.h: what a start holds so that two starts never decide the same thing at once.
// The adapter's decision (choice, rename, address) belongs to the network namespace (Windows:
// the machine), since two folders see the same adapters; a configuration's own steps (its
// runs-already check, pre-flight, images and the emulator's start) belong to the configuration.
// The emulator's watch holds neither, so boards start side by side.
#pragma once

#include <memory>
#include <string>

#include "platform/file_lock.h"

namespace velmor::launch {

using StartLock = std::shared_ptr<const platform::HeldFileLock>;

// The lock of a configuration's steps: a file in the working directory named for the
// configuration as its output files are (OutputFileStem), so that names that are one
// configuration share it.
std::string ConfigurationLockPath(const std::string& work_dir, const std::string& name);

// Waits for the configuration's lock; empty with *why set when its file cannot be made.
StartLock HoldConfigurationLock(const std::string& work_dir, const std::string& name,
                                std::string* why);

// Waits for the lock of the adapter decisions of this network namespace; empty with *why set
// when its file cannot be made.
StartLock HoldAdapterDecisionLock(std::string* why);

// The claim a start keeps on the adapter it chose from the choice until its emulator has been
// watched: an emulator holds its adapter only once it has opened it, and until then another
// start must not take the adapter as free. Empty when another start claims it now (or the claim
// cannot be made: the start then goes on without it).
StartLock ClaimAdapter(const std::string& adapter);

// Whether another start claims the adapter now.
bool IsAdapterClaimed(const std::string& adapter);

}  // namespace velmor::launch

// file_lock.h: a lock that processes take by a file's path, so that one of them at a time does
// what it guards.
#pragma once

#include <memory>
#include <string>

namespace velmor::platform {

// The lock, held as long as the object lives (and given back when the process ends).
struct HeldFileLock;

// Waits until this process alone holds the lock of the file at path (made when missing and
// left in place afterwards: removing it would let a waiter lock a file that no longer has the
// name). Empty, with *why set to the system's reason, when the file cannot be made or locked.
std::shared_ptr<const HeldFileLock> HoldFileLock(const std::string& path, std::string* why);

// The same without waiting: empty at once, with *busy set, while another holds the lock.
std::shared_ptr<const HeldFileLock> TryHoldFileLock(const std::string& path, bool* busy,
                                                    std::string* why);

}  // namespace velmor::platform

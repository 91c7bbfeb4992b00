// file_lock.h: a lock that processes take by a file's path, so that one of them at a time does
// what it guards.
#pragma once

#include <memory>
#include <string>

namespace velmor::platform {

// The lock, held as long as the object lives (and given back when the process ends). Two
// holders in one process exclude each other as two processes do.
struct HeldFileLock;

// Waits until this process alone holds the lock of the file at path (made when missing and
// left in place afterwards: removing it would let a waiter lock a file that no longer has the
// name). The file is opened for reading only and made readable by everyone whatever the
// creator's file mode mask, so that any user who may read its folder takes the lock of a file
// that another user (root) made. Empty, with *why set to the system's reason, when the file
// cannot be opened, made or locked.
std::shared_ptr<const HeldFileLock> HoldFileLock(const std::string& path, std::string* why);

// The same without waiting: empty at once, with *busy set, while another holds the lock (*why
// set too, and alone when the file cannot be opened or made).
std::shared_ptr<const HeldFileLock> TryHoldFileLock(const std::string& path, bool* busy,
                                                    std::string* why);

// Whether another holds the lock of the file at path now. The look takes the lock shared for a
// moment, so that looks never exclude each other (a look taken for a holder would make another
// look see a lock that nobody holds); a taker that meets a look tries again (TryHoldFileLock
// is then busy for that moment). False when the file cannot be opened or made.
bool IsFileLockHeld(const std::string& path);

// The path of the lock file called name (a file name part, no separator) that every process
// sharing this machine's network adapters shares, whoever runs it. Linux: in the temporary
// folder, its name holding the network namespace's id, so that each namespace has its own.
// Windows: in the machine's common application data folder (made when missing).
std::string NetworkLockPath(const std::string& name);

}  // namespace velmor::platform

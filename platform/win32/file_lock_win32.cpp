// file_lock_win32.cpp: LockFileEx on the first byte of a file that others may still open.
#include <windows.h>

#include "platform/file_lock.h"
#include "platform/win32/system_message.h"

namespace velmor::platform {

// Takes an exclusive lock, waiting inside LockFileEx while another handle holds the byte, and
// gives it back as a shared_ptr whose last copy releases it. HoldFileLock creates the file when it
// is missing, and the destructor unlocks before it closes the handle. A null result means no lock
// is held, with the reason in *why.
struct HeldFileLock {
  explicit HeldFileLock(HANDLE handle) : file(handle) {}
  ~HeldFileLock() {
    if (file == INVALID_HANDLE_VALUE) return;
    if (locked) {
      OVERLAPPED at;
      ZeroMemory(&at, sizeof at);
      UnlockFileEx(file, 0, 1, 0, &at);
    }
    CloseHandle(file);
  }
  HeldFileLock(const HeldFileLock&) = delete;
  HeldFileLock& operator=(const HeldFileLock&) = delete;
  HANDLE file;
  bool locked = false;
};

std::shared_ptr<const HeldFileLock> HoldFileLock(const std::string& path, std::string* why) {
  auto held = std::make_shared<HeldFileLock>(
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (held->file == INVALID_HANDLE_VALUE) {
    *why = SystemMessage(GetLastError());
    return nullptr;
  }
  OVERLAPPED at;
  ZeroMemory(&at, sizeof at);
  if (!LockFileEx(held->file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
    *why = SystemMessage(GetLastError());
    return nullptr;
  }
  // Set only after LockFileEx succeeds, so the failure returns above leave the destructor no byte
  // to unlock.
  held->locked = true;
  return held;
}

}  // namespace velmor::platform

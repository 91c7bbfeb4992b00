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

namespace {

std::shared_ptr<const HeldFileLock> Lock(const std::string& path, DWORD how, bool* busy,
                                         std::string* why) {
  // Read access is all LockFileEx needs, and all that another user's file may grant.
  auto held = std::make_shared<HeldFileLock>(CreateFileA(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (held->file == INVALID_HANDLE_VALUE) {
    *why = SystemMessage(GetLastError());
    return nullptr;
  }
  OVERLAPPED at;
  ZeroMemory(&at, sizeof at);
  if (!LockFileEx(held->file, how, 0, 1, 0, &at)) {
    const DWORD error = GetLastError();
    if (busy) *busy = error == ERROR_LOCK_VIOLATION;
    *why = SystemMessage(error);
    return nullptr;
  }
  held->locked = true;
  return held;
}

}  // namespace

std::shared_ptr<const HeldFileLock> HoldFileLock(const std::string& path, std::string* why) {
  return Lock(path, LOCKFILE_EXCLUSIVE_LOCK, nullptr, why);
}

std::shared_ptr<const HeldFileLock> TryHoldFileLock(const std::string& path, bool* busy,
                                                    std::string* why) {
  *busy = false;
  return Lock(path, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, busy, why);
}

bool IsFileLockHeld(const std::string& path) {
  bool busy = false;
  std::string why;
  Lock(path, LOCKFILE_FAIL_IMMEDIATELY, &busy, &why);
  return busy;
}

std::string NetworkLockPath(const std::string& name) {
  // Adapters belong to the machine: the folder every user shares (ProgramData).
  char folder[MAX_PATH] = {};
  DWORD length = GetEnvironmentVariableA("ProgramData", folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    length = GetEnvironmentVariableA("ALLUSERSPROFILE", folder, MAX_PATH);
  }
  std::string base;
  if (length == 0 || length >= MAX_PATH) {
    length = GetTempPathA(MAX_PATH, folder);
    base = std::string(folder, length < MAX_PATH ? length : 0);
  } else {
    base = std::string(folder, length) + "\\";
  }
  base += "Velmor";
  CreateDirectoryA(base.c_str(), nullptr);
  return base + "\\velmor-" + name + ".lock";
}

}  // namespace velmor::platform

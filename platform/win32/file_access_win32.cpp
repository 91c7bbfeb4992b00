// file_access_win32.cpp: GetFileAttributesA and a CreateFileA that shares everything.
#include <windows.h>

#include <algorithm>

#include "platform/file_access.h"
#include "platform/win32/system_message.h"

namespace velmor::platform {

namespace {

// Rooted ("\x", "/x", "\\server") or with a drive ("C:..."): not joined to the directory.
bool IsRelative(const std::string& path) {
  // An empty path counts as relative. A drive letter alone is enough to make a path not relative,
  // so "C:x" is left as it is, although Windows resolves it against that drive's current
  // directory.
  if (path.empty()) return true;
  if (path[0] == '\\' || path[0] == '/') return false;
  return !(path.size() >= 2 && path[1] == ':');
}

// Closes the handle on every way out of a function. The empty state is INVALID_HANDLE_VALUE, not
// null, because that is what CreateFileA returns on failure.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

// With directory "D:\vm", "a.img" is looked up as "D:\vm\a.img", while "\a.img" is looked up
// unchanged. With an empty directory, a relative path falls to the process's current directory. A
// folder counts as existing too.
bool ExistsFrom(const std::string& directory, const std::string& path) {
  if (path.empty()) return false;
  const std::string target =
      IsRelative(path) && !directory.empty() ? directory + "\\" + path : path;
  return GetFileAttributesA(target.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::optional<std::string> ReadSharedFile(const std::string& path) {
  // The emulator may still hold its output files open for writing.
  FileHandle file(CreateFileA(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  // Only a failed open gives nullopt; an empty file gives an empty string.
  if (file.Get() == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes;
  char buffer[16384];
  for (;;) {
    DWORD got = 0;
    // A failed read ends the loop just as the end of the file does, and the bytes read so far are
    // returned.
    if (!ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr) || got == 0) break;
    bytes.append(buffer, got);
  }
  return bytes;
}

std::optional<std::string> ReadFileStart(const std::string& path, std::size_t size) {
  FileHandle file(CreateFileA(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.Get() == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    DWORD got = 0;
    if (!ReadFile(file.Get(), bytes.data() + done, static_cast<DWORD>(size - done), &got,
                  nullptr) ||
        got == 0) {
      break;
    }
    done += got;
  }
  bytes.resize(done);
  return bytes;
}

// Deletes first, then creates with CREATE_NEW, so a file that could not be deleted makes the call
// fail instead of being written over. When a later write fails, the partly written file stays.
bool WriteNewFile(const std::string& path, const std::string& bytes) {
  DeleteFileA(path.c_str());
  FileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.Get() == INVALID_HANDLE_VALUE) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD wrote = 0;
    // The 1 MiB cap keeps the size within a DWORD: 2.5 MiB goes out as 1, 1 and 0.5 MiB.
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
    if (!WriteFile(file.Get(), bytes.data() + done, piece, &wrote, nullptr) || wrote == 0) {
      return false;
    }
    done += wrote;
  }
  return true;
}

namespace {

FileTime FromFileTime(const FILETIME& time) {
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 and low 5 give 4294967301.
  return static_cast<FileTime>((static_cast<unsigned long long>(time.dwHighDateTime) << 32) |
                               time.dwLowDateTime);
}

}  // namespace

FileTime FileTimeNow() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return FromFileTime(now);
}

std::optional<FileTime> LastWriteTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return FromFileTime(data.ftLastWriteTime);
}

// FILETIME counts in units of 100 ns, so a second is 10,000,000 of them.
FileTime FileTimeSecond() { return 10000000LL; }

std::optional<std::string> FileStamp(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  const unsigned long long size =
      (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return std::to_string(size) + ":" + std::to_string(FromFileTime(data.ftCreationTime)) + ":" +
         std::to_string(FromFileTime(data.ftLastWriteTime));
}

std::string WhyNotReadable(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  // A folder is answered here, before any attempt to open it as a file.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return SystemMessage(ERROR_ACCESS_DENIED);
  }
  FileHandle file(CreateFileA(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.Get() == INVALID_HANDLE_VALUE ? SystemMessage(GetLastError()) : std::string();
}

std::string WhyNotWritable(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return SystemMessage(GetLastError());
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return "it is read-only (the read-only attribute)";
  }
  // OPEN_EXISTING without a write leaves the content as it was; the open only tests access.
  FileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.Get() == INVALID_HANDLE_VALUE ? SystemMessage(GetLastError()) : std::string();
}

std::optional<FileTail> ReadSharedFileFrom(const std::string& path, std::uint64_t offset) {
  FileHandle file(CreateFileA(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.Get() == INVALID_HANDLE_VALUE) return std::nullopt;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.Get(), &size)) return std::nullopt;
  FileTail tail;
  tail.size = static_cast<std::uint64_t>(size.QuadPart);
  // Nothing new, or the file shrank: offset 100 with size 40 returns size 40 and no bytes, so the
  // caller can tell.
  if (tail.size <= offset) return tail;
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(file.Get(), position, nullptr, FILE_BEGIN)) return std::nullopt;
  char buffer[16384];
  // Reads to the current end, so a file still growing may deliver more than size - offset bytes.
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr) || got == 0) break;
    tail.bytes.append(buffer, got);
  }
  return tail;
}

// A file or folder that is already missing counts as success.
bool RemoveFileIfPresent(const std::string& path) {
  if (DeleteFileA(path.c_str())) return true;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool AllowRunning(const std::string&) { return true; }

}  // namespace velmor::platform

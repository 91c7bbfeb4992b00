// file_access_posix.cpp: stat and plain reads; Linux has no share modes to deny.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_access.h"
#include "platform/posix/fd_io.h"
#include "platform/posix/posix_path.h"
#include "platform/posix/unique_fd.h"

namespace velmor::platform {

// Answers questions about files by path, through stat calls and descriptors that live for one
// call, so nothing is remembered between calls. Paths pass through PosixPath before use, except
// ExistsFrom's own path, which is taken literally. File times are nanoseconds since the epoch on
// the real-time clock, so the clock's time and a file's last write can be compared directly.
bool ExistsFrom(const std::string& directory, const std::string& path) {
  // The path as the program that receives it will open it: a "\" in it is a plain character.
  std::string target = path;
  // Without this test an empty path would become the directory followed by "/" and be reported as
  // existing.
  if (target.empty()) return false;
  if (target.front() != '/' && !directory.empty()) target = PosixPath(directory) + "/" + target;
  // A link counts as standing there even when what it points to does not exist: a path is
  // made only where nothing stands, never through a link to wherever it leads.
  struct stat info;
  return lstat(target.c_str(), &info) == 0;
}

std::optional<std::string> ReadSharedFile(const std::string& path) {
  UniqueFd fd(open(PosixPath(path).c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string bytes;
  // 16384 is only the first buffer size; ReadToEnd doubles it for longer files.
  if (!ReadToEnd(fd.get(), 16384, &bytes)) return std::nullopt;
  return bytes;
}

std::optional<std::string> ReadFileStart(const std::string& path, std::size_t size) {
  UniqueFd fd(open(PosixPath(path).c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string bytes(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = read(fd.get(), bytes.data() + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

bool WriteNewFile(const std::string& path, const std::string& bytes) {
  const std::string file = PosixPath(path);
  // A file that was not there is fine; any other failure, such as a directory at the path, stops
  // before anything is made.
  if (unlink(file.c_str()) != 0 && errno != ENOENT) return false;
  // O_EXCL makes the open fail if something has appeared at the path since the unlink, so the
  // bytes go only into a file made here.
  UniqueFd made(open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!made) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(made.get(), bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

FileTime FileTimeNow() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<FileTime>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

std::optional<FileTime> LastWriteTime(const std::string& path) {
  struct stat info;
  if (stat(PosixPath(path).c_str(), &info) != 0) return std::nullopt;
  return static_cast<FileTime>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
}

FileTime FileTimeSecond() { return 1000000000LL; }

std::optional<std::string> FileStamp(const std::string& path) {
  struct stat info;
  if (stat(PosixPath(path).c_str(), &info) != 0) return std::nullopt;
  auto number = [](auto value) { return std::to_string(static_cast<long long>(value)); };
  return number(info.st_dev) + ":" + number(info.st_ino) + ":" + number(info.st_size) + ":" +
         number(info.st_mtim.tv_sec) + "." + number(info.st_mtim.tv_nsec) + ":" +
         number(info.st_ctim.tv_sec) + "." + number(info.st_ctim.tv_nsec);
}

std::string WhyNotReadable(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
  UniqueFd fd(open(PosixPath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return std::strerror(errno);
  struct stat info;
  // A directory opens for reading without error and only fails at the read, so it is told apart
  // here.
  if (fstat(fd.get(), &info) == 0 && S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
  return std::string();
}

std::string WhyNotWritable(const std::string& path) {
  const std::string file = PosixPath(path);
  struct stat info;
  if (stat(file.c_str(), &info) != 0) return std::strerror(errno);
  // The mode bits are tested first because faccessat grants root write access even when none of
  // them is set.
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    return "it is read-only (no write permission)";
  }
  // AT_EACCESS asks with the effective user and group ids, the ones a real open would be judged
  // by.
  if (faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) return std::strerror(errno);
  return std::string();
}

std::optional<FileTail> ReadSharedFileFrom(const std::string& path, std::uint64_t offset) {
  UniqueFd fd(open(PosixPath(path).c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  struct stat info;
  if (fstat(fd.get(), &info) != 0) return std::nullopt;
  FileTail tail;
  tail.size = static_cast<std::uint64_t>(info.st_size);
  // With nothing new the bytes stay empty, but the size is still reported: offset 500 and size 200
  // tell the caller that the file was started anew.
  if (tail.size <= offset) return tail;
  if (lseek(fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0) return std::nullopt;
  if (!ReadToEnd(fd.get(), static_cast<std::size_t>(tail.size - offset), &tail.bytes)) {
    return std::nullopt;
  }
  return tail;
}

bool RemoveFileIfPresent(const std::string& path) {
  // A missing file counts as removed; errno is looked at only when unlink has failed.
  return unlink(PosixPath(path).c_str()) == 0 || errno == ENOENT;
}

bool AllowRunning(const std::string& path) {
  const std::string file = PosixPath(path);
  struct stat info;
  if (stat(file.c_str(), &info) != 0) return false;
  return chmod(file.c_str(), (info.st_mode & 07777) | S_IXUSR | S_IXGRP | S_IXOTH) == 0;
}

}  // namespace velmor::platform

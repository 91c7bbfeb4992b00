// file_access_posix.cpp: read-only folders through the immutable flag, unreadable files through
// mode 0 and a file-system user of the thread's own.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tests/support/file_access.h"

namespace fs = std::filesystem;

namespace velmor::test {
namespace {

constexpr uid_t kNobody = 65534;

std::string Failure(const std::string& what) { return what + ": " + std::strerror(errno); }

// Sets or clears the immutable flag of path.
std::string SetImmutable(const std::string& path, bool on) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Failure("open " + path);
  int flags = 0;
  std::string error;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    error = Failure("FS_IOC_GETFLAGS " + path);
  } else {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    if (ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) error = Failure("FS_IOC_SETFLAGS " + path);
  }
  close(fd);
  return error;
}

}  // namespace

struct ReadOnlyFolder::State {
  // Made immutable, in order; cleared in reverse.
  std::vector<std::string> immutable;
  // Modes to give back (not root).
  std::vector<std::pair<std::string, mode_t>> modes;
};

ReadOnlyFolder::ReadOnlyFolder(const std::string& folder) : state_(std::make_unique<State>()) {
  std::vector<std::string> paths;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    paths.push_back(it->path().string());
  }
  paths.push_back(folder);
  for (const std::string& path : paths) {
    if (geteuid() == 0) {
      error_ = SetImmutable(path, true);
      if (!error_.empty()) {
        error_ = "needs a file system with the immutable flag (" + error_ + ")";
        return;
      }
      state_->immutable.push_back(path);
    } else {
      struct stat info;
      if (stat(path.c_str(), &info) != 0) continue;
      state_->modes.emplace_back(path, info.st_mode & 07777);
      chmod(path.c_str(), info.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH) & 07777);
    }
  }
}

ReadOnlyFolder::~ReadOnlyFolder() {
  for (auto it = state_->immutable.rbegin(); it != state_->immutable.rend(); ++it) {
    SetImmutable(*it, false);
  }
  for (auto it = state_->modes.rbegin(); it != state_->modes.rend(); ++it) {
    chmod(it->first.c_str(), it->second);
  }
}

struct UnreadableFile::State {
  std::string file;
  std::string folder;
  mode_t file_mode = 0644;
  mode_t folder_mode = 0755;
  bool fsuid_changed = false;
};

UnreadableFile::UnreadableFile(const std::string& file) : state_(std::make_unique<State>()) {
  state_->file = file;
  state_->folder = fs::path(file).parent_path().string();
  struct stat info;
  if (stat(file.c_str(), &info) != 0 || stat(state_->folder.c_str(), &info) != 0) {
    error_ = Failure("stat " + file);
    return;
  }
  stat(file.c_str(), &info);
  state_->file_mode = info.st_mode & 07777;
  stat(state_->folder.c_str(), &info);
  state_->folder_mode = info.st_mode & 07777;
  // The folder stays writable for whoever the thread is now.
  chmod(state_->folder.c_str(), 0777);
  chmod(file.c_str(), 0);
  if (geteuid() == 0) {
    // setfsuid returns the user before the call: the second call shows whether the first took.
    setfsuid(kNobody);
    state_->fsuid_changed = static_cast<uid_t>(setfsuid(kNobody)) == kNobody;
    if (!state_->fsuid_changed) error_ = "cannot take another file-system user";
  }
}

UnreadableFile::~UnreadableFile() {
  if (state_->fsuid_changed) setfsuid(0);
  chmod(state_->file.c_str(), state_->file_mode);
  chmod(state_->folder.c_str(), state_->folder_mode);
}

}  // namespace velmor::test

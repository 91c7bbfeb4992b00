// file_access.h: folders and files the library may not write or read, for as long as an object
// lives, made by each platform's own means (the tests run as root on Linux, where permission
// bits alone stop nothing).
#pragma once

#include <memory>
#include <string>

namespace velmor::test {

// While it lives, nothing in folder (and no file in it) can be made, changed or removed; what is
// there can be read. Linux: the immutable flag on the folder and its files (root), or the write
// bits taken away. Windows: every file in folder held open with only reading shared.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const std::string& folder);
  ~ReadOnlyFolder();
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  // "" when the folder was made read-only, else what is missing.
  const std::string& error() const { return error_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::string error_;
};

// While it lives, file cannot be opened by the library on this thread, while its folder stays
// writable: a store that replaced the file it cannot read would destroy it. Linux: the file's
// mode is 0 and this thread's file-system user is "nobody" (root); or mode 0 alone. Windows:
// the file held open with nothing shared. Use it on one thread only.
class UnreadableFile {
 public:
  explicit UnreadableFile(const std::string& file);
  ~UnreadableFile();
  UnreadableFile(const UnreadableFile&) = delete;
  UnreadableFile& operator=(const UnreadableFile&) = delete;
  const std::string& error() const { return error_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::string error_;
};

}  // namespace velmor::test

// dynamic_library.h: loading the built library the way a host does, and finding its exports.
#pragma once

#include <memory>
#include <string>

namespace velmor::test {

class DynamicLibrary {
 public:
  // Loads the library at path (a Linux path; under Wine it is reached through drive Z:).
  explicit DynamicLibrary(const std::string& path);
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  // The address of an export by its undecorated name, or nullptr.
  void* Find(const char* name) const;

  template <typename Function>
  Function* Get(const char* name) const {
    return reinterpret_cast<Function*>(Find(name));
  }

 private:
  void* handle_ = nullptr;
};

// A Linux absolute path as a Windows program under Wine sees it (drive Z:); unchanged on Linux.
std::string HostPath(const std::string& linux_path);

}  // namespace velmor::test

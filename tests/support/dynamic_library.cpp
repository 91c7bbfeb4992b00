// dynamic_library.cpp: LoadLibraryA/GetProcAddress on Windows, dlopen/dlsym on Linux.
#include "tests/support/dynamic_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace velmor::test {

std::string HostPath(const std::string& linux_path) {
#if defined(_WIN32)
  // Wine maps the Linux root to drive Z:, so the build tree's paths reach a Windows program so.
  if (linux_path.empty() || linux_path[0] != '/') return linux_path;
  std::string path = "Z:" + linux_path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
#else
  return linux_path;
#endif
}

DynamicLibrary::DynamicLibrary(const std::string& path) {
#if defined(_WIN32)
  handle_ = reinterpret_cast<void*>(LoadLibraryA(HostPath(path).c_str()));
#else
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

DynamicLibrary::~DynamicLibrary() {
  if (handle_ == nullptr) return;
#if defined(_WIN32)
  FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
}

void* DynamicLibrary::Find(const char* name) const {
  if (handle_ == nullptr) return nullptr;
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
#else
  return dlsym(handle_, name);
#endif
}

}  // namespace velmor::test

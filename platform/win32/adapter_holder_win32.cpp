// adapter_holder_win32.cpp: a TAP driver's adapter is held while its device does not open.
#include <windows.h>

#include "platform/adapter_holder.h"

namespace velmor::platform {

std::optional<std::uint64_t> FindAdapterHolder(const std::string& instance_id) {
  if (instance_id.empty()) return std::nullopt;
  const std::string device = "\\\\.\\Global\\" + instance_id + ".tap";
  HANDLE handle = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_SYSTEM | FILE_FLAG_OVERLAPPED, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
    return std::nullopt;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
      error == ERROR_INVALID_NAME) {
    return std::nullopt;
  }
  // The driver does not say which program has it.
  return 0;
}

}  // namespace velmor::platform

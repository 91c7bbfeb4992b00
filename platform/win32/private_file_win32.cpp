// private_file_win32.cpp: files with the folder's inherited permissions; the system's
// generator of random numbers.
#include <windows.h>
// After windows.h: the generator's declaration needs its types.
#include <bcrypt.h>

#include <string>

#include "platform/file_access.h"
#include "platform/private_file.h"
#include "platform/win32/system_message.h"

namespace velmor::platform {

bool RandomBytes(void* out, std::size_t size) {
  return BCryptGenRandom(nullptr, static_cast<PUCHAR>(out), static_cast<ULONG>(size),
                         BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0;
}

std::string WritePrivateFile(const std::string& path, const std::string& bytes) {
  const std::string aside = path + ".partial";
  if (!WriteNewFile(aside, bytes)) return SystemMessage(GetLastError());
  if (!MoveFileExA(aside.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const std::string error = SystemMessage(GetLastError());
    DeleteFileA(aside.c_str());
    return error;
  }
  return "";
}

}  // namespace velmor::platform

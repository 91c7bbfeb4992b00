// tap_access_win32.cpp: the TAP driver's adapters on Windows: connection names up to the
// registry value's limit, open to every user.
#include <lmcons.h>
#include <windows.h>

#include <string>

#include "platform/tap_access.h"

namespace velmor::platform {
namespace {

// Connection names are read back as values of at most 260 bytes with their NUL.
constexpr std::size_t kConnectionNameBytes = 259;

}  // namespace

std::string AdapterNameProblem(const std::string& name) {
  if (name.empty()) return "is empty";
  if (name.size() > kConnectionNameBytes) {
    return "is " + std::to_string(name.size()) +
           " bytes long, and a connection name holds at most " +
           std::to_string(kConnectionNameBytes);
  }
  return std::string();
}

std::string TapAccessProblem(const std::string&) { return std::string(); }

bool MayChangeAdapters() { return true; }

std::string InstallAdvice(const std::string& user_name) {
  return "run 'velmor adapter install --for " + (user_name.empty() ? "USER" : user_name) +
         "' once as administrator, which installs the adapters";
}

// The adapter tools and netsh ask for elevation themselves.
std::string AdapterChangeRightProblem() { return std::string(); }

std::string CurrentUserName() {
  char name[UNLEN + 1] = {};
  DWORD size = sizeof name;
  if (!GetUserNameA(name, &size)) return std::string();
  return name;
}

}  // namespace velmor::platform

// tap_access_win32.cpp: the TAP driver's adapters on Windows: connection names up to the
// registry value's limit, open to every user.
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

}  // namespace velmor::platform

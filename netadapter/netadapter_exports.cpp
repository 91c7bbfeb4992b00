// netadapter_exports.cpp: the host's entry points to the adapter subsystem. They check the
// arguments, call the subsystem and let no exception reach the host.
#include <climits>
#include <optional>
#include <string>

#include "Velmor.h"
#include "config/bounded_copy.h"
#include "netadapter/adapter_address.h"
#include "netadapter/adapter_rename.h"
#include "netadapter/adapter_tools.h"

using namespace velmor;

extern "C" {

VELMOR_API void VELMOR_CALL InstallTapNetWork(const char* section) {
  if (section == nullptr) return;
  try {
    netadapter::InstallTapAdapter(section);
  } catch (...) {
  }
}

VELMOR_API unsigned VELMOR_CALL RefreshTapNetWork(char* buffer, unsigned capacity,
                                                  unsigned stride) {
  // A size that is negative to the host's int describes no buffer it could own.
  if (buffer != nullptr && (capacity > INT_MAX || stride > INT_MAX)) return 0;
  try {
    return netadapter::RefreshTapAdapters(buffer, capacity, stride);
  } catch (...) {
    return 0;
  }
}

VELMOR_API void VELMOR_CALL ReNameTapNetWork(const char* oldName, const char* newName) {
  if (oldName == nullptr || newName == nullptr) return;
  try {
    netadapter::RenameTapAdapter(oldName, newName);
  } catch (...) {
  }
}

VELMOR_API int VELMOR_CALL GetEmulatorTapNetWorkIP(const char* configurationName, char* ipBuffer,
                                                   int ipBufferSize) {
  if (configurationName == nullptr || ipBuffer == nullptr || ipBufferSize <= 0) return 0;
  try {
    const std::optional<std::string> address =
        netadapter::ConfigurationAdapterAddress(configurationName);
    if (!address) return 0;
    config::BoundedCopy(ipBuffer, address->c_str(), static_cast<std::size_t>(ipBufferSize));
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // extern "C"

// netadapter_exports.cpp: the host's entry points to the adapter subsystem. They check the
// arguments, call the subsystem and let no exception reach the host.
#include <climits>
#include <optional>
#include <string>

#include "Velmor.h"
#include "common/bounded_copy.h"
#include "common/export_guard.h"
#include "netadapter/adapter_address.h"
#include "netadapter/adapter_rename.h"
#include "netadapter/adapter_tools.h"

using namespace velmor;

extern "C" {

VELMOR_API void VELMOR_CALL InstallTapNetWork(const char* section) {
  if (section == nullptr) return;
  common::Guarded([&] { netadapter::InstallTapAdapter(section); });
}

VELMOR_API unsigned VELMOR_CALL RefreshTapNetWork(char* buffer, unsigned capacity,
                                                  unsigned stride) {
  // A size that is negative to the host's int describes no buffer it could own.
  if (buffer != nullptr && (capacity > INT_MAX || stride > INT_MAX)) return 0;
  return common::Guarded(0u,
                         [&] { return netadapter::RefreshTapAdapters(buffer, capacity, stride); });
}

VELMOR_API void VELMOR_CALL ReNameTapNetWork(const char* oldName, const char* newName) {
  if (oldName == nullptr || newName == nullptr) return;
  common::Guarded([&] { netadapter::RenameTapAdapter(oldName, newName); });
}

VELMOR_API int VELMOR_CALL GetEmulatorTapNetWorkIP(const char* configurationName, char* ipBuffer,
                                                   int ipBufferSize) {
  if (configurationName == nullptr || ipBuffer == nullptr || ipBufferSize <= 0) return 0;
  return common::Guarded(0, [&] {
    const std::optional<std::string> address =
        netadapter::ConfigurationAdapterAddress(configurationName);
    if (!address) return 0;
    common::BoundedCopy(ipBuffer, address->c_str(), static_cast<std::size_t>(ipBufferSize));
    return 1;
  });
}

}  // extern "C"

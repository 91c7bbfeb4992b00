// configuration_address.cpp: the address of the adapter that a stored configuration uses.
#include <cstring>

#include "Velmor.h"
#include "common/bounded_copy.h"
#include "config/options.h"
#include "netadapter/adapter_address.h"

namespace velmor::netadapter {

// Loads the options stored under configuration, takes the text of their tap field as a connection
// name and returns the address of the adapter with that name; a failed load or lookup gives
// nothing.
std::optional<std::string> ConfigurationAdapterAddress(const char* configuration) {
  EmulatorOptions options;
  std::memset(&options, 0, sizeof options);
  if (config::LoadEmulatorOptions(&options, configuration) == 0) return std::nullopt;
  const std::optional<AdapterAddress> adapter =
      FindAdapterByConnectionName(common::FieldText(options.tap, sizeof options.tap));
  if (!adapter) return std::nullopt;
  return adapter->address;
}

}  // namespace velmor::netadapter

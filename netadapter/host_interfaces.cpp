// host_interfaces.cpp: the platform's adapter list, with the adapters that have no address
// left out.
#include "netadapter/host_interfaces.h"

#include <optional>

#include "netadapter/adapter_address.h"
#include "platform/adapter.h"

namespace velmor::netadapter {
namespace {

// What the platform's list shows for an adapter without an IPv4 address.
constexpr char kNoAddress[] = "0.0.0.0";

}  // namespace

std::vector<HostInterface> ListHostInterfaces() {
  std::vector<HostInterface> interfaces;
  const std::optional<std::vector<platform::AdapterEntry>> adapters = platform::ListAdapters();
  if (!adapters) return interfaces;
  for (const platform::AdapterEntry& adapter : *adapters) {
    if (adapter.address == kNoAddress || !ParseDottedIpv4(adapter.address)) continue;
    const std::optional<std::string> name = platform::ReadConnectionName(adapter.instance_id);
    interfaces.push_back(
        HostInterface{name.value_or(""), adapter.instance_id, adapter.address, adapter.mask});
  }
  return interfaces;
}

}  // namespace velmor::netadapter

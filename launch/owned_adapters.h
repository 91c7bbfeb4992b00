// owned_adapters.h: the adapters that the one-time privileged set-up makes for a user, and the
// network of each.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "netadapter/host_interfaces.h"

namespace velmor::config {
class CIni;
}

namespace velmor::launch {

struct PlannedAdapter {
  std::string name;
  std::string address;
  std::string mask;
};

// count adapters, named from the wanted name on (NextAdapterName), each with the network the
// folder's starts will want on it: that of the configuration that names it as its tap; else the
// next of the default network, then the own networks (tap_ip) of the configurations that name
// no adapter, in the folder's order, then the next free networks (NextFreeNetwork). The host's
// interfaces other than these adapters must not lie in a network given: problem then tells
// which (naming the field to change), and nothing is planned.
std::vector<PlannedAdapter> PlanOwnedAdapters(const config::CIni& ini, std::size_t count,
                                              const std::vector<netadapter::HostInterface>& host,
                                              std::string* problem);

}  // namespace velmor::launch

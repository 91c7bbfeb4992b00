// adapter_setup.h: giving the start's adapter its network and its link, and what stands in the
// way, decided once for the pre-flight, the start and the tool.
#pragma once

#include <string>
#include <vector>

#include "netadapter/host_interfaces.h"

namespace velmor::config {
class CIni;
}

namespace velmor::launch {

// Why the network that the start gives the adapter of configuration may not be given: it
// overlaps the network of another interface of the host (the adapter itself left out), so the
// host would have a second route to it. A sentence that names tap_ip and a free network; ""
// when there is no such interface or the network is not dotted IPv4.
std::string NetworkOverlapProblem(const config::CIni& ini, const std::string& configuration,
                                  const std::string& adapter,
                                  const std::vector<netadapter::HostInterface>& host);

// Why the start could not give the existing TAP adapter its network and link: it lacks one of
// them and this process may not change adapters. A sentence that names the one-time set-up;
// "" when the adapter is ready, does not exist, or may be changed.
std::string AdapterChangeProblem(const config::CIni& ini, const std::string& configuration,
                                 const std::string& adapter);

// Unless a running emulator holds the adapter: refuses a network that overlaps another
// interface (NetworkOverlapProblem), else gives the adapter the network and brings its link up.
// "" when that was done, nothing was to do, or the adapter is held; else the sentence of what
// failed, and nothing more is changed.
std::string SetUpAdapter(const config::CIni& ini, const std::string& configuration,
                         const std::string& adapter);

}  // namespace velmor::launch

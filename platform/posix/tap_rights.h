// tap_rights.h: the rule by which Linux lets a process attach to a TAP device, apart from what
// the process and the device show.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmor::platform {

struct TapRights {
  bool net_admin = false;      // CAP_NET_ADMIN in the effective set
  bool device_exists = false;  // the adapter is there already
  std::optional<long> owner;   // its owner's user id; nothing: it belongs to no user
  std::optional<long> group;   // its group id; nothing: no group
  long user = 0;               // the effective user id
  std::vector<long> groups;    // the effective group and the supplementary groups
  std::string user_name;       // the effective user's name, "" when unknown
};

// The sentence TapAccessProblem gives for these rights and the adapter name; "" when the
// kernel would let the process have the adapter.
std::string TapRightsProblem(const std::string& name, const TapRights& rights);

}  // namespace velmor::platform

// tap_access.h: whether this host lets an emulator have a TAP adapter of a given name.
#pragma once

#include <string>

namespace velmor::platform {

// Why the platform cannot carry name as an adapter's name, as a clause ("is 16 bytes long, and
// Linux takes at most 15"); "" when it can. Linux: 1 to 15 bytes, no "/", ":" or blank, not
// "." or "..". Windows: 1 to 259 bytes, the connection names' limit.
std::string AdapterNameProblem(const std::string& name);

// Why an emulator started now by this user could not have the TAP adapter name, as a sentence
// that says what to change; "" when nothing is seen in the way. Linux: /dev/net/tun must open
// for reading and writing, and without CAP_NET_ADMIN only an existing adapter that belongs to
// this user or one of its groups can be attached. Windows: always "" (the driver's adapters
// are open to every user).
std::string TapAccessProblem(const std::string& name);

}  // namespace velmor::platform

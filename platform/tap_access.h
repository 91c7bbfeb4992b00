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

// The one-time set-up after which user_name starts boards without privileges, as a clause:
// "run 'velmor adapter install --for USER' once as root, ..." ("as administrator" on Windows).
std::string InstallAdvice(const std::string& user_name);

// Why this process may not make, rename or address adapters, as a clause that names the
// one-time set-up ("this user ('ann') may not change network adapters (no CAP_NET_ADMIN): run
// ..."); "" when it may.
std::string AdapterChangeRightProblem();

// Whether this process may make, rename and address adapters itself. Linux: CAP_NET_ADMIN.
// Windows: true (the adapter tools and netsh ask for what they need themselves).
bool MayChangeAdapters();

// The name of the user this process runs as ("" when it cannot be read).
std::string CurrentUserName();

}  // namespace velmor::platform

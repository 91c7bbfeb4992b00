// adapter.h: the network adapters as the adapter subsystem sees them, one function per question.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmor::platform {

// Instance ids of the TAP adapters, in the platform's order, built afresh at every call.
// Windows: the subkeys of the adapter class key whose "ComponentId" begins with "tap", in
// subkey-index order, each its "NetCfgInstanceId" ("" when that cannot be read).
// Linux: the interfaces whose tun_flags hold IFF_TAP, in interface-index order, each its name.
std::vector<std::string> ListTapInstanceIds();

// The connection name of an adapter, or nothing when its connection cannot be opened.
// Windows: "Name" of the "Connection" subkey under the network key; a missing value, or one
// longer than 260 bytes, reads as "". Linux: the interface name, when the interface exists.
std::optional<std::string> ReadConnectionName(const std::string& instance_id);

// Gives every connection whose name equals old_name byte for byte the name new_name; TAP
// adapter or not. Windows: each "Connection" "Name" under the network key. Linux: the
// interface is taken down, renamed, and brought back to the state it had.
void RenameConnections(const std::string& old_name, const std::string& new_name);

// One entry of the platform's adapter list: the instance id and the first IPv4 address with
// its mask, dotted ("0.0.0.0" for both when the adapter has none).
struct AdapterEntry {
  std::string instance_id;
  std::string address;
  std::string mask;
};

// The platform's adapter list in its order, loopback left out; nothing when it is unavailable.
// Windows: GetAdaptersInfo. Linux: the interfaces in index order with getifaddrs' addresses.
std::optional<std::vector<AdapterEntry>> ListAdapters();

// Brings the adapter instance_id to address and mask (both dotted IPv4, already checked).
// The caller supplies what is not the platform's own: start_netsh starts the system's network
// command for the change without waiting, and in_network_now tells whether the adapter lies in
// the wanted network, read afresh. Windows: calls start_netsh, then, unless in_network_now,
// writes the adapter's TCP/IP interface settings as WriteInterfaceAddress does. Linux: sets
// the interface's address, then its mask (setting an address resets the mask to the address's
// class); no program is started and neither function is called. false when the platform
// refused the change (Linux: an ioctl failed, as it does for a user without the right to
// change adapters); Windows: true, as netsh is not waited for.
bool ChangeAdapterAddress(const std::string& instance_id, const std::string& address,
                          const std::string& mask, const std::function<void()>& start_netsh,
                          const std::function<bool()>& in_network_now);

// Windows: writes "IPAddress" and "SubnetMask" (one-string REG_MULTI_SZ each) into the TCP/IP
// interfaces key of the adapter, when that key opens. Linux: does nothing.
void WriteInterfaceAddress(const std::string& instance_id, const std::string& address,
                           const std::string& mask);

// Makes the persistent TAP adapter name that the user of that name may open without privilege,
// or makes the existing one so: "" when done, else why not. Linux: TUNSETIFF, then
// TUNSETOWNER and TUNSETGROUP of the user, then TUNSETPERSIST. Windows: not done here (the
// catalog's install tool makes the adapters, which are open to every user): says so.
std::string MakeOwnedTapAdapter(const std::string& name, const std::string& user);

// Whether an interface named name exists that is not a TAP adapter of the user of that name:
// another user's adapter, one without an owner, or no TAP adapter at all. MakeOwnedTapAdapter
// would take such an adapter over. Linux: from sysfs. Windows: false (adapters are the install
// tool's, open to every user).
bool AdapterIsNotTheUsers(const std::string& name, const std::string& user);

// Whether adapters are made by the catalog's install tool (Windows: the TAP driver's) rather
// than by the library itself (Linux: MakeOwnedTapAdapter).
bool InstallToolMakesAdapters();

// Whether the emulator's TAP back end runs the host's adapter scripts unless told not to.
// Linux: yes (/etc/qemu-ifup and /etc/qemu-ifdown). Windows: its TAP back end has no scripts.
bool EmulatorRunsAdapterScripts();

// Brings the adapter's link up, as the host's adapter script would have. Linux: sets IFF_UP.
// Windows: nothing (the driver reports the link when the emulator opens the adapter). false
// when the platform refused it (Linux: the link is down after).
bool BringAdapterUp(const std::string& instance_id);

// Whether the adapter's link is up where the host brings it up (Linux: IFF_UP; false for an
// adapter that does not exist). Windows: true (the driver reports the link itself).
bool IsAdapterUp(const std::string& instance_id);

}  // namespace velmor::platform

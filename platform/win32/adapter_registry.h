// adapter_registry.h: the registry keys and values of the network adapters, and the access
// asked for on each key. Plain numbers, so that code without <windows.h> can check them.
#pragma once

#include <cstdint>

namespace velmor::platform::win32 {

// Under HKEY_LOCAL_MACHINE.
inline constexpr char kAdapterClassKey[] =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";
inline constexpr char kNetworkKey[] =
    "SYSTEM\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}";
inline constexpr char kInterfacesKeyPrefix[] =
    "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\";

inline constexpr char kConnectionSubkey[] = "Connection";
inline constexpr char kConnectionNameValue[] = "Name";
inline constexpr char kComponentIdValue[] = "ComponentId";
inline constexpr char kInstanceIdValue[] = "NetCfgInstanceId";
inline constexpr char kIpAddressValue[] = "IPAddress";
inline constexpr char kSubnetMaskValue[] = "SubnetMask";

// A TAP adapter's component id begins with these bytes, letter case included.
inline constexpr char kTapComponentPrefix[] = "tap";

// String values are read with this limit; a longer value counts as unreadable.
inline constexpr unsigned kValueLimit = 260;

// Least privilege: a host that is not elevated may read these keys but not write them, and a
// key opened with more than it needs would fail to open at all.
// Keys that are only read: the class key and its subkeys, the network key, a connection whose
// name is only read. KEY_READ.
inline constexpr std::uint32_t kReadAccess = 0x20019;
// A connection whose name may be replaced. KEY_QUERY_VALUE | KEY_SET_VALUE.
inline constexpr std::uint32_t kRenameAccess = 0x0003;
// The TCP/IP interfaces key of an adapter, only written. KEY_SET_VALUE.
inline constexpr std::uint32_t kInterfaceWriteAccess = 0x0002;

}  // namespace velmor::platform::win32

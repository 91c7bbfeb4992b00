// adapter_win32.cpp: the network adapters from the registry, GetAdaptersInfo and the TCP/IP
// interfaces key.
#include "platform/adapter.h"

// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include <algorithm>
#include <cstring>

#include "platform/win32/adapter_registry.h"

namespace velmor::platform {
namespace {

using namespace win32;

static_assert(kReadAccess == KEY_READ, "read access is KEY_READ");
static_assert(kRenameAccess == (KEY_QUERY_VALUE | KEY_SET_VALUE), "rename access");
static_assert(kInterfaceWriteAccess == KEY_SET_VALUE, "interface access is KEY_SET_VALUE");

// Calls of GetAdaptersInfo before a list that keeps growing counts as not readable.
constexpr int kAdapterListAttempts = 8;

// Owns one open registry key.
class RegKey {
 public:
  RegKey() = default;
  RegKey(HKEY parent, const std::string& path, std::uint32_t access) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(parent, path.c_str(), 0, static_cast<REGSAM>(access), &key) ==
        ERROR_SUCCESS) {
      key_ = key;
    }
  }
  ~RegKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  explicit operator bool() const { return key_ != nullptr; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// A REG_SZ value read into a NUL-filled area one byte longer than the limit, so it always ends
// in a NUL, also when the stored value lacks one. Missing, of another type or longer than the
// limit: "".
std::string ReadStringValue(const RegKey& key, const char* name) {
  char area[kValueLimit + 1];
  std::memset(area, 0, sizeof area);
  DWORD type = 0;
  DWORD size = kValueLimit;
  if (RegQueryValueExA(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(area), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ) {
    return std::string();
  }
  return std::string(area);
}

// The names of a key's subkeys by index. The count and the longest name are taken once; an
// index that cannot be fetched gives no entry.
std::vector<std::string> SubkeyNames(const RegKey& key) {
  std::vector<std::string> names;
  DWORD count = 0;
  DWORD longest = 0;
  if (RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    return names;
  }
  std::vector<char> name(longest + 1);
  for (DWORD i = 0; i < count; ++i) {
    std::fill(name.begin(), name.end(), '\0');
    if (RegEnumKeyA(key.get(), i, name.data(), static_cast<DWORD>(name.size())) != ERROR_SUCCESS) {
      continue;
    }
    names.emplace_back(name.data());
  }
  return names;
}

std::string ConnectionPath(const std::string& instance_id) {
  return instance_id + "\\" + kConnectionSubkey;
}

}  // namespace

std::vector<std::string> ListTapInstanceIds() {
  std::vector<std::string> ids;
  RegKey class_key(HKEY_LOCAL_MACHINE, kAdapterClassKey, kReadAccess);
  if (!class_key) return ids;
  const std::size_t prefix_length = std::strlen(kTapComponentPrefix);
  for (const std::string& subkey_name : SubkeyNames(class_key)) {
    RegKey subkey(class_key.get(), subkey_name, kReadAccess);
    if (!subkey) continue;
    if (ReadStringValue(subkey, kComponentIdValue).compare(0, prefix_length, kTapComponentPrefix) !=
        0) {
      continue;
    }
    ids.push_back(ReadStringValue(subkey, kInstanceIdValue));
  }
  return ids;
}

std::optional<std::string> ReadConnectionName(const std::string& instance_id) {
  RegKey connection(HKEY_LOCAL_MACHINE,
                    std::string(kNetworkKey) + "\\" + ConnectionPath(instance_id), kReadAccess);
  if (!connection) return std::nullopt;
  return ReadStringValue(connection, kConnectionNameValue);
}

void RenameConnections(const std::string& old_name, const std::string& new_name) {
  RegKey network_key(HKEY_LOCAL_MACHINE, kNetworkKey, kReadAccess);
  if (!network_key) return;
  for (const std::string& subkey_name : SubkeyNames(network_key)) {
    RegKey connection(network_key.get(), ConnectionPath(subkey_name), kRenameAccess);
    if (!connection) continue;
    if (ReadStringValue(connection, kConnectionNameValue) != old_name) continue;
    RegSetValueExA(connection.get(), kConnectionNameValue, 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(new_name.c_str()),
                   static_cast<DWORD>(new_name.size() + 1));
  }
}

std::optional<std::vector<AdapterEntry>> ListAdapters() {
  // Room for one record first; the call says how much the whole list needs. An adapter that
  // appears between two calls makes the list longer than the room just made, so the call is
  // made again with the new size (a few times: only a machine adding adapters all the time
  // would keep outgrowing it).
  std::vector<IP_ADAPTER_INFO> records(1);
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < kAdapterListAttempts && result == ERROR_BUFFER_OVERFLOW;
       ++attempt) {
    ULONG size = static_cast<ULONG>(records.size() * sizeof(IP_ADAPTER_INFO));
    result = GetAdaptersInfo(records.data(), &size);
    if (result == ERROR_BUFFER_OVERFLOW) records.resize(size / sizeof(IP_ADAPTER_INFO) + 1);
  }
  if (result != NO_ERROR) return std::nullopt;

  std::vector<AdapterEntry> entries;
  for (const IP_ADAPTER_INFO* record = records.data(); record != nullptr; record = record->Next) {
    entries.push_back(AdapterEntry{record->AdapterName, record->IpAddressList.IpAddress.String,
                                   record->IpAddressList.IpMask.String});
  }
  return entries;
}

void WriteInterfaceAddress(const std::string& instance_id, const std::string& address,
                           const std::string& mask) {
  RegKey interface_key(HKEY_LOCAL_MACHINE, kInterfacesKeyPrefix + instance_id,
                       kInterfaceWriteAccess);
  if (!interface_key) return;
  // A one-string list: the text, its NUL, and the NUL that closes the list.
  auto write_list = [&](const char* name, const std::string& text) {
    std::string list = text;
    list.push_back('\0');
    list.push_back('\0');
    RegSetValueExA(interface_key.get(), name, 0, REG_MULTI_SZ,
                   reinterpret_cast<const BYTE*>(list.data()), static_cast<DWORD>(list.size()));
  };
  write_list(kIpAddressValue, address);
  write_list(kSubnetMaskValue, mask);
}

bool ChangeAdapterAddress(const std::string& instance_id, const std::string& address,
                          const std::string& mask, const std::function<void()>& start_netsh,
                          const std::function<bool()>& in_network_now) {
  start_netsh();
  // netsh is not waited for, so it has usually not applied the change yet: then the stored
  // settings are written as well, with the same address and mask.
  if (!in_network_now()) WriteInterfaceAddress(instance_id, address, mask);
  return true;
}

std::string MakeOwnedTapAdapter(const std::string&, const std::string&) {
  return "Windows makes TAP adapters with the catalog's install tool";
}

bool AdapterIsNotTheUsers(const std::string&, const std::string&) { return false; }

bool InstallToolMakesAdapters() { return true; }

bool EmulatorRunsAdapterScripts() { return false; }

bool BringAdapterUp(const std::string&) { return true; }

bool IsAdapterUp(const std::string&) { return true; }

}  // namespace velmor::platform

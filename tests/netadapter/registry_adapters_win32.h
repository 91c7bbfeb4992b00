// registry_adapters_win32.h: the registry entries that make adapters known to the Windows
// build, written by a test and removed again.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmor::test {

// Entries under the adapter class key, the network key and the TCP/IP interfaces key. Holds
// the prefix-wide adapter-test mutex while it lives, so no other test's entries are counted.
// Every entry carries a marker value; entries with the marker that a crashed run left behind
// are removed when a new set is made.
class RegistryAdapters {
 public:
  RegistryAdapters();
  ~RegistryAdapters();
  RegistryAdapters(const RegistryAdapters&) = delete;
  RegistryAdapters& operator=(const RegistryAdapters&) = delete;

  // "" when the mutex was taken and the keys could be prepared.
  const std::string& error() const { return error_; }

  // A subkey of the class key, numbered after the existing ones, with "ComponentId" and
  // "NetCfgInstanceId" as given (nothing: the value is left out). Returns the subkey's name.
  std::string AddClassEntry(const std::optional<std::string>& component_id,
                            const std::optional<std::string>& instance_id);
  // A subkey of the class key that is no adapter (as "Properties" is): no "ComponentId".
  void AddPlainClassSubkey(const std::string& name);
  // The network key's entry of instance_id with its "Connection" subkey and, when given, the
  // "Name" value in it.
  void AddConnection(const std::string& instance_id, const std::optional<std::string>& name);
  // The network key's entry of instance_id without a "Connection" subkey.
  void AddConnectionlessEntry(const std::string& instance_id);
  // The adapter's TCP/IP interfaces key, empty.
  void AddInterfaceKey(const std::string& instance_id);

  // Replaces "Name" in an existing connection of instance_id.
  static void SetConnectionName(const std::string& instance_id, const std::string& name);

  // "Name" of instance_id's connection; nothing when key or value is missing.
  std::optional<std::string> ConnectionName(const std::string& instance_id) const;
  // A value of the adapter's interfaces key as raw bytes, with its type; nothing when missing.
  std::optional<std::pair<unsigned long, std::string>> InterfaceValue(
      const std::string& instance_id, const char* value) const;

 private:
  struct CreatedKey {
    std::string path;
    bool entry;  // made by the test as a whole: removed with everything below it
  };
  bool CreatePath(const std::string& path, bool entry);
  void RemoveLeftovers();

  std::string error_;
  void* mutex_ = nullptr;
  std::vector<CreatedKey> created_;
};

}  // namespace velmor::test

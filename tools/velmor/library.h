// library.h: the library's exports as the tool calls them: slot arrays into strings, records
// loaded whole, configurations looked up by name.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Velmor.h"
#include "platform/file_lock.h"
#include "platform/profile.h"
#include "tools/velmor/context.h"

namespace velmor::tool {

// A slot-array query (buffer, capacity, stride): read into first_capacity slots of stride bytes,
// and only when those are all filled counted and read again into enough slots (each query
// reads the file's lists afresh, so one call is cheaper than a count and a read).
using SlotQuery = std::function<int(char* buffer, int capacity, int stride)>;
std::vector<std::string> SlotValues(const SlotQuery& query, int first_capacity = 256,
                                    int stride = 1025);

// The architectures of the catalog section "arch", in file order (no export lists them).
std::vector<std::string> Architectures(const Context& context);
bool IsArchitecture(const Context& context, const std::string& arch);

// What a read scope on Emulator.ini keeps for the reads of configurations: the architecture
// list and every name list whole, and of the other sections those wanted accepts (by the name
// as the file spells it), with only the given keys (all when keys is empty). A big file is then
// read in one pass that keeps little of it.
platform::ProfileReadFilter ConfigurationFilter(std::function<bool(std::string_view)> wanted,
                                                std::vector<std::string> keys);

// True when a and b are the same section or key name to the profile functions
// (platform::ProfileNamesEqual, the rule behind config::SameConfigurationName).
bool SameProfileName(std::string_view a, std::string_view b);

// The registered configuration names (as EnumAllEmulator lists them), of one architecture or
// of all. Read through the tool's own copy of the store, like LoadRecord, so that an open read
// scope serves them.
std::vector<std::string> ConfigurationNames(const char* arch);

// A record filled with zeros and loaded as GetEmulatorOptions loads it.
EmulatorOptions LoadRecord(const std::string& name);

// The registered spelling of the configuration name: the first registered name that is the
// same name (config::SameConfigurationName, letter case aside); throws "no configuration named
// 'x' in ..." when there is none. Commands work on that spelling.
std::string RegisteredName(const Context& context, const std::string& name);

// A copy of a command's arguments with their name member made the registered spelling.
template <typename Arguments>
Arguments WithRegisteredName(const Context& context, Arguments arguments) {
  arguments.name = RegisteredName(context, arguments.name);
  return arguments;
}

// The configuration's record, loaded under its registered name; throws as RegisteredName.
EmulatorOptions RequireConfiguration(const Context& context, const std::string& name);

// Held by new, set and rm from their first read of a configuration to their last check of what
// they wrote (a file ".velmor-store.lock" in the working directory, left in place): Windows'
// profile functions rewrite the file in place with no lock between programs, so two writers at
// once could read each other's half-written file or write back what the other just changed.
// Empty (and the command goes on unlocked) where the lock file cannot be made.
std::shared_ptr<const platform::HeldFileLock> HoldStoreLock(const Context& context);

// Throws with the store's reason when it would refuse to save the record.
void CheckSavable(const Context& context, const EmulatorOptions& record);

// Saves the record and checks that the store kept it: throws with the store's reason when it
// refuses the record, or when what loads back differs from what was saved.
void SaveChecked(const Context& context, const EmulatorOptions& record);

// The texts of a record field as the tool shows them.
std::string Text(const char* field, std::size_t size);

// The names of the TAP adapters (RefreshTapNetWork, which may run the refresh tool).
std::vector<std::string> AdapterNames();

}  // namespace velmor::tool

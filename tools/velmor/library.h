// library.h: the library's exports as the tool calls them: slot arrays into strings, records
// loaded whole, configurations looked up by name.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Velmor.h"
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

// True when a and b are the same section or key name to the profile functions (ASCII letters
// without case).
bool SameProfileName(std::string_view a, std::string_view b);

// The registered configuration names (as EnumAllEmulator lists them), of one architecture or
// of all. Read through the tool's own copy of the store, like LoadRecord, so that an open read
// scope serves them.
std::vector<std::string> ConfigurationNames(const char* arch);

// A record filled with zeros and loaded as GetEmulatorOptions loads it.
EmulatorOptions LoadRecord(const std::string& name);

// The configuration's record; throws "no configuration named 'x' in ..." unless the name is
// registered in a name list.
EmulatorOptions RequireConfiguration(const Context& context, const std::string& name);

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

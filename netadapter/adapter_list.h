// adapter_list.h: finding the TAP adapters and their connection names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmor::netadapter {

// The instance ids of the TAP adapters in the platform's order, built afresh at every call.
std::vector<std::string> ListTapInstanceIds();

// Puts the adapter's connection name into slot with BoundedCopy and stride; leaves the slot
// as it was when the adapter's connection cannot be opened.
void ReadConnectionName(const std::string& instance_id, char* slot, unsigned stride);

// buffer NULL: the number of TAP adapters, nothing written. Otherwise the connection names of
// the first min(capacity, count) adapters go into slots 0.. of buffer, and that number is
// returned; later slots are not touched.
unsigned ListTapConnectionNames(char* buffer, unsigned capacity, unsigned stride);

// The instance ids of the TAP adapters whose connection name equals name byte for byte, in the
// platform's order. Changes to an adapter (its name, its address) are made only through these,
// so that a configuration naming the host's own connection can never readdress or rename it.
std::vector<std::string> TapInstanceIdsNamed(const std::string& name);

// What holds a TAP adapter of that connection name open now (platform::FindAdapterHolder of
// each adapter of the name): a process id, 0 for one the platform does not name, nothing.
std::optional<std::uint64_t> TapAdapterHolder(const std::string& name);

// Whether a running program (an emulator) holds the TAP adapter of that connection name open
// (TapAdapterHolder): such an adapter is never renamed or readdressed by a start,
// and no other emulator could attach to it.
bool IsTapAdapterHeld(const std::string& name);

}  // namespace velmor::netadapter

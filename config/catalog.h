// catalog.h: the catalog queries behind the host's lists of architectures, boards and types.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/slot_array.h"

namespace velmor::config {

// The values of section's entries in file order: with a buffer the number stored (at most
// capacity), without one the number there are.
int ListSectionValues(const char* section, const common::SlotArray& slots);

// The same over the section formed with format from each architecture of "arch" in file
// order, or only from arch when it is not NULL.
int ListPerArchValues(const char* format, const char* arch, const common::SlotArray& slots);
// The values ListPerArchValues stores, all of them, each whole.
std::vector<std::string> PerArchValues(const char* format, const char* arch);

// The first architecture whose target list holds target, copied into buffer (limit size;
// nothing written without a buffer). 1 when found, 0 otherwise.
int FindArchOfTarget(const char* target, char* buffer, std::size_t size);

}  // namespace velmor::config

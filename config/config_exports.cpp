// config_exports.cpp: the configuration store's exports: argument checks, then the subsystem.
#include <cstring>

#include "Velmor.h"
#include "common/export_guard.h"
#include "config/catalog.h"
#include "config/ini.h"
#include "config/ini_layout.h"
#include "config/options.h"
#include "config/work_path.h"

using velmor::common::Guarded;
using velmor::common::SlotArray;

namespace {

// A host count or size below zero counts as zero: nothing is written for it.
std::size_t NonNegative(int value) { return value > 0 ? static_cast<std::size_t>(value) : 0; }

// The conversion has to come before SlotArray, whose sizes are unsigned: a capacity of -1 would
// turn into a huge count there, while here it becomes 0 and no slot exists.
SlotArray Slots(char* buffer, int capacity, int stride) {
  return SlotArray(buffer, NonNegative(capacity), NonNegative(stride));
}

// Serves the exports whose section name is a constant. An exception gives 0, the same as an empty
// section, so the host cannot tell the two apart.
int ListFixedSection(const char* section, char* buffer, int capacity, int stride) {
  return Guarded(0, [&] {
    return velmor::config::ListSectionValues(section, Slots(buffer, capacity, stride));
  });
}

}  // namespace

extern "C" {

// There is no return value, so a failure inside stays invisible to the host.
VELMOR_API void VELMOR_CALL SetCurrentWorkPath(const char* path) {
  Guarded([&] { velmor::config::SetWorkPath(path); });
}

VELMOR_API int VELMOR_CALL GetEmulatorOptions(const char* name, EmulatorOptions* options) {
  return Guarded(0, [&] { return velmor::config::LoadEmulatorOptions(options, name); });
}

VELMOR_API void VELMOR_CALL SaveEmulatorOptions(const EmulatorOptions* options) {
  // The call below needs a real object, and following a null pointer raises no C++ exception that
  // Guarded could catch, so null has to leave here.
  if (options == nullptr) return;
  Guarded([&] { velmor::config::SaveOptions(*options); });
}

VELMOR_API void VELMOR_CALL DelEmulatorOptions(const char* name, const char* arch) {
  Guarded([&] { velmor::config::DeleteOptions(name, arch); });
}

VELMOR_API void VELMOR_CALL SetEmulatorOptDefault(const char* arch, EmulatorOptions* options) {
  Guarded([&] { velmor::config::LoadDefaultOptions(arch, options); });
}

// Name lists and target lists share one walk and differ only in the format. A host can call with a
// null buffer for the count and again with an array; the two calls read the file separately, so
// the second result is the one to rely on.
VELMOR_API int VELMOR_CALL EnumAllEmulator(const char* arch, char* buffer, int capacity,
                                           int stride) {
  return Guarded(0, [&] {
    return velmor::config::ListPerArchValues(velmor::config::kNameListFormat, arch,
                                             Slots(buffer, capacity, stride));
  });
}

VELMOR_API int VELMOR_CALL GetEmulatorTarget(const char* arch, char* buffer, int capacity,
                                             int stride) {
  return Guarded(0, [&] {
    return velmor::config::ListPerArchValues(velmor::config::kTargetFormat, arch,
                                             Slots(buffer, capacity, stride));
  });
}

VELMOR_API int VELMOR_CALL GetEmulatorCPU(const char* name, char* buffer, int capacity,
                                          int stride) {
  // FormatName takes a std::string, which must not be built from a null pointer.
  if (name == nullptr) return 0;
  return Guarded(0, [&] {
    // This string owns the text whose pointer goes on, so it has to live until the listing
    // returns.
    std::string section = velmor::config::FormatName(velmor::config::kCpuFormat, name);
    return velmor::config::ListSectionValues(section.c_str(), Slots(buffer, capacity, stride));
  });
}

VELMOR_API int VELMOR_CALL GetMemType(char* buffer, int capacity, int stride) {
  return ListFixedSection(velmor::config::kMemTypeSection, buffer, capacity, stride);
}

VELMOR_API int VELMOR_CALL GetSerialType(char* buffer, int capacity, int stride) {
  return ListFixedSection(velmor::config::kSerialTypeSection, buffer, capacity, stride);
}

VELMOR_API int VELMOR_CALL GetPeriType(char* buffer, int capacity, int stride) {
  return ListFixedSection(velmor::config::kPeriTypeSection, buffer, capacity, stride);
}

VELMOR_API int VELMOR_CALL GetTapDrvVer(char* buffer, int capacity, int stride) {
  return ListFixedSection(velmor::config::kTapVersionSection, buffer, capacity, stride);
}

// Here size is the byte limit of a single text, not a number of slots. A failure gives 0, as does
// a target that is not found.
VELMOR_API int VELMOR_CALL GetArch(const char* target, char* buffer, int size) {
  return Guarded(
      0, [&] { return velmor::config::FindArchOfTarget(target, buffer, NonNegative(size)); });
}

}  // extern "C"

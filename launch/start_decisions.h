// start_decisions.h: what a start of a configuration will do, decided from the record, the
// catalog and the files as they are, with nothing changed. The start follows these, and so do
// the pre-flight and cmdline, so that what they foresee is what the start does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "Velmor.h"

namespace velmor::config {
class CIni;
}

namespace velmor::launch {

// The adapter name a configuration without one is given: "name" of "tap_default", or "Tap0"
// when that is empty.
std::string WantedAdapterName(const config::CIni& ini);

// Whether the start assigns the configuration an adapter: it names none yet, or the name is
// one an earlier start assigned and stored ("tap_assigned") and no TAP adapter bears it now.
// A name the user set is never assigned anew.
bool AssignsAdapter(const config::CIni& ini, const EmulatorOptions& record);

// The adapter the emulator is started on: the record's own, else the name the start assigns
// (AssignedAdapterName: the wanted name, or the next free one when a running board holds it).
std::string AdapterOfStart(const config::CIni& ini, const EmulatorOptions& record);

// The host-side address and mask the start gives the adapter of the configuration name: its
// own "tap_ip" and "tap_mask" where set, else "ip" and "mask" of "tap_default", each on its own.
struct AdapterAddressing {
  std::string address;
  std::string mask;
  bool own_address = false;  // from tap_ip
  bool own_mask = false;     // from tap_mask
};
AdapterAddressing AdapterAddressOfStart(const config::CIni& ini, const std::string& name);

// One disk image of a configuration, named by the prefix of its fields ("sd", "hd").
struct DiskImageField {
  const char* field;
  std::uint32_t size;
  std::string unit;
  std::string file;
};

// The SD-card image, then the hard-disk image: the order in which the start makes them.
std::array<DiskImageField, 2> DiskImageFields(const EmulatorOptions& record);

// Whether the start has the image made: it has a size and a path, and nothing exists at that
// path as seen from the working directory (an image that exists is never made again).
bool MakesImage(const std::string& work_dir, const DiskImageField& image);

// The peripheral slots the command line carries: peri_num, at most the record's slots.
std::uint32_t PeripheralSlotsInUse(const EmulatorOptions& record);

// The peripheral name of a slot: the text of its peri before the first "(".
std::string PeripheralName(const PeripheralSlot& slot);

// The template of the slot's peripheral (its name's key in "peri_param"); nothing when the
// catalog has none, and the start then passes an empty argument.
std::optional<std::string> PeripheralTemplate(const config::CIni& ini, const PeripheralSlot& slot);

// The suffix written after a size in units of unit ("sz" of its "%s_sz" section); nothing when
// the catalog does not know the unit, and the start then writes the size alone.
std::optional<std::string> KnownUnitSuffix(const config::CIni& ini, const std::string& unit);

}  // namespace velmor::launch

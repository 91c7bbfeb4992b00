// command_line.h: the emulator's parameter text for one configuration.
#pragma once

#include <string>

#include "Velmor.h"

namespace velmor::config {
class CIni;
}

namespace velmor::launch {

// The text of target before its first "(", as it stands (a blank before the "(" stays).
std::string MachineName(const std::string& target);

// One peripheral's argument, without the blank before it: the template named by the slot's
// peripheral (its text before "(") in "peri_param", filled with peri_param, or unfilled when
// that is empty.
std::string BuildPeripheralArgument(const PeripheralSlot& slot, const config::CIni& ini);

// The adapter's argument after "-net": "tap,ifname=" and the name with its commas doubled,
// where the emulator would run the host's adapter scripts followed by script=no,downscript=no,
// quoted when it needs it.
std::string TapBackendArgument(const std::string& tap);

// The configuration name as the emulator receives it after -name (commas doubled), and as a
// running emulator of it shows it in its arguments.
std::string EmulatorNameArgument(const std::string& name);

// The parameter text of the record as it stands, with nothing prepared and nothing touched:
// -name, -M, -cpu, -kernel, -initrd (each left out when its value is empty), -m, the network,
// display and kernel command line (-append only with a kernel), -sd, -hda, serial and
// peripherals, each value escaped as option_table.h says.
std::string FormatEmulatorCommandLine(const config::CIni& ini, const EmulatorOptions& record);

}  // namespace velmor::launch

// command_line.h: the emulator's arguments for one configuration, built once as a list, and
// their parameter text. The start's preparations are in start_preparations.h.
#pragma once

#include <string>

#include "Velmor.h"
#include "launch/emulator_arguments.h"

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

// The adapter's argument after "-net" as the emulator receives it: "tap,ifname=" and the name
// with its commas doubled, where the emulator would run the host's adapter scripts followed by
// script=no,downscript=no.
std::string TapBackendArgument(const std::string& tap);

// The configuration name as the emulator receives it after -name (commas doubled), and as a
// running emulator of it shows it in its arguments.
std::string EmulatorNameArgument(const std::string& name);

// The arguments of the record as it stands, with nothing prepared and nothing touched: -name,
// -M, -cpu, -kernel, -initrd (each left out when its value is empty), -m, the network and the
// adapter, display and kernel command line (-append only with a kernel), -sd, -hda, the serial
// line and the peripherals, each value written as option_table.h says. The serial and
// peripheral templates are split into their arguments here, once. Every reader of the command
// line (the start, cmdline, the serial line, the pre-flight, the exports) takes this list.
EmulatorCommandLine EmulatorCommandLineOf(const config::CIni& ini, const EmulatorOptions& record);

// ParameterText of EmulatorCommandLineOf.
std::string FormatEmulatorCommandLine(const config::CIni& ini, const EmulatorOptions& record);

}  // namespace velmor::launch

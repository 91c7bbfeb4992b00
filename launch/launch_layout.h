// launch_layout.h: the file names, command-line pieces and fixed figures of the emulator launch.
#pragma once

#include <cstddef>

namespace velmor::launch {

// The output files of a configuration's emulator, in the folder of its program (the working
// directory for a program given by absolute path or found on the search path): the
// configuration's file stem (OutputFileStem) followed by these.
inline constexpr char kStdoutSuffix[] = ".stdout.txt";
inline constexpr char kStderrSuffix[] = ".stderr.txt";
// The files QEMU for Windows writes itself, beside its program, whatever configuration it runs.
inline constexpr char kEmulatorStdoutFileName[] = "stdout.txt";
inline constexpr char kEmulatorStderrFileName[] = "stderr.txt";
// A file stem longer than this is cut, and a hash of the name follows.
inline constexpr std::size_t kOutputStemLimit = 160;
// Each line of the report ends with this.
inline constexpr char kReportLineEnd[] = "\r\n";

// One adapter name in the list the refresh delivers: a slot of this many bytes.
inline constexpr unsigned kAdapterSlotBytes = 260;
// The record's tap field receives at most this many bytes.
inline constexpr std::size_t kTapCopyLimit = 260;

// The command line's pieces that carry no value of the record or come with their own text;
// the options with a value and their escaping are in option_table.h.
inline constexpr char kMemoryOption[] = "-m";
// The board's network card, then the option whose value is the adapter's backend.
inline constexpr const char* kNetworkOptions[] = {"-net", "nic", "-net"};
inline constexpr char kTapBackend[] = "tap,ifname=";
// Where the emulator would run the host's adapter scripts (Linux' QEMU runs /etc/qemu-ifup,
// which may put the adapter on a bridge): the start addresses the adapter itself.
inline constexpr char kTapNoScripts[] = ",script=no,downscript=no";
inline constexpr char kNoGraphicOption[] = "-nographic";
inline constexpr char kGraphicConsole[] = "console=tty0";

// The image tool's request: kImageCreate, the quoted path, a blank, the size and its unit.
inline constexpr char kImageCreate[] = "create ";

// How long the start waits for the image tool: the emulator needs the finished image.
inline constexpr unsigned kImageToolWaitMilliseconds = 30000;

}  // namespace velmor::launch

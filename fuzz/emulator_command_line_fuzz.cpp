// emulator_command_line_fuzz.cpp: any record and any catalog make a command line without harm,
// and splitting it gives back every value that it quoted, in its place.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Velmor.h"
#include "common/bounded_copy.h"
#include "config/ini.h"
#include "config/ini_layout.h"
#include "fuzz/fuzz_sandbox.h"
#include "launch/command_line.h"
#include "launch/launch_layout.h"
#include "process/command_line.h"

namespace {

template <std::size_t N>
std::string Text(const char (&field)[N]) {
  return velmor::common::FieldText(field, N);
}

std::string DoubledCommas(const std::string& text) {
  std::string doubled;
  for (char c : text) {
    doubled.push_back(c);
    if (c == ',') doubled.push_back(',');
  }
  return doubled;
}

// The arguments the record's quoted values must give, up to where catalog texts (unit
// suffix, templates) come in: after the unit suffix only when that suffix is a plain word.
std::vector<std::string> ExpectedHead(const EmulatorOptions& record, const std::string& suffix,
                                      bool plain_suffix) {
  std::vector<std::string> args = {"-name", DoubledCommas(Text(record.name)), "-M",
                                   velmor::launch::MachineName(Text(record.target))};
  auto optional = [&](const char* option, const std::string& value) {
    if (!value.empty()) args.insert(args.end(), {option, value});
  };
  optional("-cpu", Text(record.cpu));
  optional("-kernel", Text(record.os));
  optional("-initrd", Text(record.initrd));
  args.push_back("-m");
  if (!plain_suffix) return args;
  args.push_back(std::to_string(record.memsz) + suffix);
  // The fuzzer runs on Linux, where QEMU is told to run none of the host's adapter scripts.
  args.insert(args.end(),
              {"-net", "nic", "-net",
               "tap,ifname=" + DoubledCommas(Text(record.tap)) + velmor::launch::kTapNoScripts});
  std::string kernel_command_line;
  if (record.display == 0) {
    args.push_back("-nographic");
  } else {
    kernel_command_line = "console=tty0";
  }
  if (!Text(record.knlcmd).empty()) kernel_command_line += " " + Text(record.knlcmd);
  // Without a kernel QEMU takes no -append.
  if (!Text(record.os).empty()) args.insert(args.end(), {"-append", kernel_command_line});
  optional("-sd", Text(record.sd_file));
  optional("-hda", Text(record.hd_file));
  return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  EmulatorOptions record;
  std::memset(&record, 0, sizeof record);
  const std::vector<std::uint8_t> bytes = input.ConsumeBytes<std::uint8_t>(sizeof record);
  if (!bytes.empty()) std::memcpy(&record, bytes.data(), bytes.size());
  const std::string ini_path = velmor::fuzz::SandboxRoot() + "/Emulator.ini";
  velmor::fuzz::WriteFile(ini_path, input.ConsumeRemainingBytesAsString());

  const velmor::config::CIni ini(ini_path);
  const velmor::launch::EmulatorCommandLine line =
      velmor::launch::EmulatorCommandLineOf(ini, record);
  const std::string text = velmor::launch::ParameterText(line);
  const std::vector<std::string> args = velmor::process::SplitCommandLine(text);
  // The start passes the text, every other reader takes the list: they must agree, whatever
  // the catalog's templates hold.
  if (args != velmor::launch::Arguments(line)) std::abort();

  const std::string unit_section =
      velmor::config::FormatName(velmor::config::kUnitSizeFormat, Text(record.memtype));
  const std::string suffix = ini.GetString(unit_section.c_str(), velmor::config::kUnitSizeKey, "");
  const bool plain_suffix = suffix.find_first_of(std::string(" \t\"\\\0", 5)) == std::string::npos;
  const std::vector<std::string> expected = ExpectedHead(record, suffix, plain_suffix);
  if (args.size() < expected.size()) std::abort();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (args[i] != expected[i]) std::abort();
  }
  return 0;
}

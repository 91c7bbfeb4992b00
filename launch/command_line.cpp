// command_line.cpp: the pieces of the emulator's command line, in their order.
#include "launch/command_line.h"

#include <algorithm>
#include <cstdint>

#include "common/bounded_copy.h"
#include "config/catalog_sections.h"
#include "config/ini.h"
#include "config/ini_layout.h"
#include "launch/adapter_assignment.h"
#include "launch/disk_image.h"
#include "launch/launch_layout.h"
#include "launch/template_text.h"
#include "netadapter/adapter_address.h"
#include "platform/file_access.h"
#include "process/command_line.h"

namespace velmor::launch {

namespace {

template <std::size_t N>
std::string Text(const char (&field)[N]) {
  return common::FieldText(field, N);
}

// QEMU refuses an empty -cpu, -kernel or -initrd value, so an empty one leaves its option out.
void AppendUnlessEmpty(std::string& text, const char* option, const std::string& value) {
  if (value.empty()) return;
  text += option;
  text += QuotedValue(value);
}

void PrepareImage(const config::CIni& ini, const std::string& work_dir, std::uint32_t size,
                  const std::string& path, const std::string& unit_type) {
  if (size == 0 || path.empty()) return;
  // Seen where the tool and the emulator see it: an image that exists is never made again.
  if (platform::ExistsFrom(work_dir, path)) return;
  CreateDiskImage(ini, work_dir, size, path, unit_type);
}

}  // namespace

std::string MachineName(const std::string& target) { return config::MachineOfTarget(target); }

std::string BuildPeripheralArgument(const PeripheralSlot& slot, const config::CIni& ini) {
  const std::string peripheral = MachineName(Text(slot.peri));
  const std::string template_text =
      ini.GetString(config::kPeriParamSection, peripheral.c_str(), "");
  const std::string parameter = Text(slot.peri_param);
  if (parameter.empty()) return template_text;
  return FillTemplate(template_text, parameter);
}

std::string FormatEmulatorCommandLine(const config::CIni& ini, const EmulatorOptions& record) {
  std::string text = kNameOption + QuotedValue(Text(record.name));
  text += kMachineOption + QuotedValue(MachineName(Text(record.target)));
  AppendUnlessEmpty(text, kCpuOption, Text(record.cpu));
  AppendUnlessEmpty(text, kKernelOption, Text(record.os));
  AppendUnlessEmpty(text, kInitrdOption, Text(record.initrd));
  text += kMemoryOption + std::to_string(record.memsz) + UnitSuffix(ini, Text(record.memtype));
  // QEMU receives exactly the stored name: ",," is its "," and the runner's quoting keeps a
  // name with blanks or quotes one argument.
  text += kNetworkOptions;
  text += process::QuoteArgument(kTapBackend + DoubleCommas(Text(record.tap)));

  std::string kernel_command_line;
  if (record.display == 0) {
    text += kNoGraphicOption;
  } else {
    kernel_command_line = kGraphicConsole;
  }
  const std::string knlcmd = Text(record.knlcmd);
  if (!knlcmd.empty()) kernel_command_line += ' ' + knlcmd;
  text += kAppendOption + QuotedValue(kernel_command_line);

  const std::string sd_file = Text(record.sd_file);
  if (!sd_file.empty()) text += std::string(" ") + kSdOption + QuotedValue(sd_file);
  const std::string hd_file = Text(record.hd_file);
  if (!hd_file.empty()) text += std::string(" ") + kHdOption + QuotedValue(hd_file);

  if (record.eSer != 0) {
    text += ' ';
    text += FillTemplate(ini.GetString(config::kSerialParamSection, config::kSerialParamKey, ""),
                         Text(record.ser_param));
  }
  const std::uint32_t slots = std::min<std::uint32_t>(record.peri_num, config::kMaxPeripheralSlots);
  for (std::uint32_t i = 0; i < slots; ++i) {
    text += ' ';
    text += BuildPeripheralArgument(record.peri_slots[i], ini);
  }
  return text;
}

std::string BuildEmulatorCommandLine(const std::string& work_dir, const std::string& ini_path,
                                     EmulatorOptions& record) {
  const config::CIni ini(ini_path);
  if (Text(record.tap).empty()) AssignDefaultAdapter(ini, record);

  const std::string mask =
      ini.GetString(config::kTapDefaultSection, config::kTapDefaultMaskKey, "");
  const std::string address =
      ini.GetString(config::kTapDefaultSection, config::kTapDefaultIpKey, "");
  netadapter::SetAdapterAddress(Text(record.tap), address, mask);

  PrepareImage(ini, work_dir, record.sd_sz, Text(record.sd_file), Text(record.sd_memtype));
  PrepareImage(ini, work_dir, record.hd_sz, Text(record.hd_file), Text(record.hd_memtype));
  return FormatEmulatorCommandLine(ini, record);
}

}  // namespace velmor::launch

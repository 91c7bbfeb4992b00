// command_line.cpp: the pieces of the emulator's command line, in their order.
#include "launch/command_line.h"

#include <algorithm>
#include <cstdint>

#include "common/bounded_copy.h"
#include "config/catalog_sections.h"
#include "config/ini.h"
#include "config/ini_layout.h"
#include "launch/disk_image.h"
#include "launch/launch_layout.h"
#include "launch/option_table.h"
#include "launch/start_decisions.h"
#include "launch/template_text.h"
#include "platform/adapter.h"
#include "process/command_line.h"

namespace velmor::launch {

namespace {

template <std::size_t N>
std::string Text(const char (&field)[N]) {
  return common::FieldText(field, N);
}

// QEMU refuses an empty -cpu, -kernel or -initrd value, so an empty one leaves its option out.
void AppendUnlessEmpty(std::string& text, const OptionField& field, const std::string& value) {
  if (value.empty()) return;
  text += OptionText(field, value);
}

}  // namespace

std::string MachineName(const std::string& target) { return config::MachineOfTarget(target); }

std::string BuildPeripheralArgument(const PeripheralSlot& slot, const config::CIni& ini) {
  const std::string template_text = PeripheralTemplate(ini, slot).value_or("");
  const std::string parameter = Text(slot.peri_param);
  if (parameter.empty()) return template_text;
  return FillArgumentTemplate(template_text, parameter);
}

std::string TapBackendArgument(const std::string& tap) {
  std::string backend = kTapBackend + DoubleCommas(tap);
  if (platform::EmulatorRunsAdapterScripts()) backend += kTapNoScripts;
  // QEMU receives exactly the stored name: ",," is its "," and the runner's quoting keeps a
  // name with blanks or quotes one argument.
  return process::QuoteArgument(backend);
}

std::string EmulatorNameArgument(const std::string& name) { return DoubleCommas(name); }

std::string FormatEmulatorCommandLine(const config::CIni& ini, const EmulatorOptions& record) {
  std::string text = OptionText(kNameField, Text(record.name));
  text += OptionText(kMachineField, MachineName(Text(record.target)));
  AppendUnlessEmpty(text, kCpuField, Text(record.cpu));
  const std::string kernel = Text(record.os);
  AppendUnlessEmpty(text, kKernelField, kernel);
  AppendUnlessEmpty(text, kInitrdField, Text(record.initrd));
  text += kMemoryOption + std::to_string(record.memsz) + UnitSuffix(ini, Text(record.memtype));
  text += kNetworkOptions;
  text += TapBackendArgument(Text(record.tap));

  std::string kernel_command_line;
  if (record.display == 0) {
    text += kNoGraphicOption;
  } else {
    kernel_command_line = kGraphicConsole;
  }
  const std::string knlcmd = Text(record.knlcmd);
  if (!knlcmd.empty()) kernel_command_line += ' ' + knlcmd;
  // QEMU refuses -append without -kernel, even an empty one: firmware and flash boards have none.
  if (!kernel.empty()) text += OptionText(kAppendField, kernel_command_line);

  const std::string sd_file = Text(record.sd_file);
  if (!sd_file.empty()) text += OptionText(kSdField, sd_file);
  const std::string hd_file = Text(record.hd_file);
  if (!hd_file.empty()) text += OptionText(kHdField, hd_file);

  if (record.eSer != 0) {
    text += kSerialField.option;
    text += FillArgumentTemplate(
        ini.GetString(config::kSerialParamSection, config::kSerialParamKey, ""),
        Text(record.ser_param));
  }
  const std::uint32_t slots = PeripheralSlotsInUse(record);
  for (std::uint32_t i = 0; i < slots; ++i) {
    text += kPeripheralField.option;
    text += BuildPeripheralArgument(record.peri_slots[i], ini);
  }
  return text;
}

}  // namespace velmor::launch

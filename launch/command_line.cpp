// command_line.cpp: the pieces of the emulator's command line, in their order.
#include "launch/command_line.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "common/bounded_copy.h"
#include "config/catalog_sections.h"
#include "config/ini.h"
#include "config/ini_layout.h"
#include "launch/disk_image.h"
#include "launch/emulator_arguments.h"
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

// The option's word, without the blanks around it in the table.
std::string OptionWord(const OptionField& field) {
  std::string word = field.option;
  word.erase(0, word.find_first_not_of(' '));
  word.erase(word.find_last_not_of(' ') + 1);
  return word;
}

// One option of the table and its value: the value the emulator receives is the one its
// escaping reads back (the name's commas doubled).
ArgumentPiece OptionPiece(ArgumentSource source, const OptionField& field,
                          const std::string& value) {
  ArgumentPiece piece;
  piece.source = source;
  piece.arguments = {OptionWord(field),
                     field.escaping == Escaping::kOptionValueQuoted ? DoubleCommas(value) : value};
  piece.text = OptionText(field, value);
  return piece;
}

// QEMU refuses an empty -cpu, -kernel or -initrd value, so an empty one leaves its option out.
void AddUnlessEmpty(EmulatorCommandLine& line, ArgumentSource source, const OptionField& field,
                    const std::string& value) {
  if (value.empty()) return;
  line.pieces.push_back(OptionPiece(source, field, value));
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
  // QEMU receives exactly the stored name: ",," is its ",".
  std::string backend = kTapBackend + DoubleCommas(tap);
  if (platform::EmulatorRunsAdapterScripts()) backend += kTapNoScripts;
  return backend;
}

std::string EmulatorNameArgument(const std::string& name) { return DoubleCommas(name); }

EmulatorCommandLine EmulatorCommandLineOf(const config::CIni& ini, const EmulatorOptions& record) {
  EmulatorCommandLine line;
  line.pieces.push_back(OptionPiece(ArgumentSource::kName, kNameField, Text(record.name)));
  line.pieces.push_back(
      OptionPiece(ArgumentSource::kMachine, kMachineField, MachineName(Text(record.target))));
  AddUnlessEmpty(line, ArgumentSource::kCpu, kCpuField, Text(record.cpu));
  const std::string kernel = Text(record.os);
  AddUnlessEmpty(line, ArgumentSource::kKernel, kKernelField, kernel);
  AddUnlessEmpty(line, ArgumentSource::kInitrd, kInitrdField, Text(record.initrd));
  line.pieces.push_back(WordsPiece(
      ArgumentSource::kMemory, " ",
      {kMemoryOption, std::to_string(record.memsz) + UnitSuffix(ini, Text(record.memtype))}));
  line.pieces.push_back(WordsPiece(ArgumentSource::kNetwork, " ",
                                   {std::begin(kNetworkOptions), std::end(kNetworkOptions)}));
  line.pieces.push_back(
      WordsPiece(ArgumentSource::kAdapter, " ", {TapBackendArgument(Text(record.tap))}));

  std::string kernel_command_line;
  if (record.display == 0) {
    line.pieces.push_back(WordsPiece(ArgumentSource::kDisplay, " ", {kNoGraphicOption}));
  } else {
    kernel_command_line = kGraphicConsole;
  }
  const std::string knlcmd = Text(record.knlcmd);
  if (!knlcmd.empty()) kernel_command_line += ' ' + knlcmd;
  // QEMU refuses -append without -kernel, even an empty one: firmware and flash boards have none.
  if (!kernel.empty()) {
    line.pieces.push_back(OptionPiece(ArgumentSource::kAppend, kAppendField, kernel_command_line));
  }

  AddUnlessEmpty(line, ArgumentSource::kSd, kSdField, Text(record.sd_file));
  AddUnlessEmpty(line, ArgumentSource::kHd, kHdField, Text(record.hd_file));

  if (record.eSer != 0) {
    line.pieces.push_back(
        TemplatePiece(ArgumentSource::kSerial, 0,
                      FillArgumentTemplate(
                          ini.GetString(config::kSerialParamSection, config::kSerialParamKey, ""),
                          Text(record.ser_param))));
  }
  const std::uint32_t slots = PeripheralSlotsInUse(record);
  for (std::uint32_t i = 0; i < slots; ++i) {
    line.pieces.push_back(TemplatePiece(ArgumentSource::kPeripheral, i,
                                        BuildPeripheralArgument(record.peri_slots[i], ini)));
  }
  return line;
}

std::string FormatEmulatorCommandLine(const config::CIni& ini, const EmulatorOptions& record) {
  return ParameterText(EmulatorCommandLineOf(ini, record));
}

}  // namespace velmor::launch

// start_plan.cpp: the start's preparations foreseen, and the checks of check.
#include "tools/velmor/start_plan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "config/ini.h"
#include "config/ini_layout.h"
#include "config/work_path.h"
#include "launch/command_line.h"
#include "launch/disk_image.h"
#include "netadapter/adapter_address.h"
#include "netadapter/adapter_list.h"
#include "netadapter/adapter_tools.h"
#include "platform/program_search.h"
#include "tools/velmor/emulator_lookup.h"
#include "tools/velmor/library.h"

namespace fs = std::filesystem;

namespace velmor::tool {
namespace {

// Adapter names live in slots of 260 bytes everywhere in the library.
constexpr unsigned kAdapterSlot = 260;

// A file named in the record, as the emulator (working in the working directory) opens it.
fs::path InWorkDir(const Context& context, const std::string& file) {
  fs::path path(file);
  return path.is_absolute() ? path : fs::path(context.work_dir) / path;
}

bool IsPowerOfTwo(std::uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

// The factor of a size suffix as the image tool reads it (letter case ignored); nothing for a
// suffix it does not take.
std::optional<std::uint64_t> SuffixFactor(const std::string& suffix) {
  if (suffix.empty()) return 1;
  if (suffix.size() != 1) return std::nullopt;
  const std::string letters = "BKMGTPE";
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(suffix[0])));
  std::size_t at = letters.find(letter);
  if (at == std::string::npos) return std::nullopt;
  return std::uint64_t{1} << (10 * at);
}

std::vector<std::string> TapAdapters() {
  unsigned count = netadapter::ListTapConnectionNames(nullptr, 0, kAdapterSlot);
  std::vector<char> buffer(static_cast<std::size_t>(count) * kAdapterSlot + 1, '\0');
  unsigned stored = netadapter::ListTapConnectionNames(buffer.data(), count, kAdapterSlot);
  std::vector<std::string> names;
  for (unsigned i = 0; i < stored; ++i) {
    names.push_back(Text(buffer.data() + static_cast<std::size_t>(i) * kAdapterSlot, kAdapterSlot));
  }
  return names;
}

struct Image {
  const char* what;  // "SD image", "hard-disk image"
  std::uint32_t size;
  std::string unit;
  std::string file;
  bool power_of_two;  // QEMU refuses other sizes
};

std::vector<Image> Images(const EmulatorOptions& record) {
  return {Image{"SD image", record.sd_sz, Text(record.sd_memtype, sizeof record.sd_memtype),
                Text(record.sd_file, sizeof record.sd_file), true},
          Image{"hard-disk image", record.hd_sz, Text(record.hd_memtype, sizeof record.hd_memtype),
                Text(record.hd_file, sizeof record.hd_file), false}};
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

void CheckProgram(const Context& context, const EmulatorOptions& record,
                  std::vector<std::string>* problems) {
  std::string arch = Text(record.arch, sizeof record.arch);
  std::string program = EmulatorProgram(context, record);
  if (program.empty()) {
    problems->push_back("The catalog names no emulator program (\"exec\" in [" +
                        config::FormatName(config::kQemuFormat, arch) + "]) for the architecture " +
                        Quoted(arch) + ".");
  } else if (!platform::FindProgram(context.work_dir, program)) {
    problems->push_back("The emulator program " + Quoted(program) +
                        " is found neither in the working directory nor on the search path.");
  }
}

void CheckBoot(const Context& context, const EmulatorOptions& record,
               std::vector<std::string>* problems) {
  std::error_code ec;
  std::string target = Text(record.target, sizeof record.target);
  std::string machine = launch::MachineName(target);
  if (machine.empty()) {
    // Without -M the arm emulators have no default board and stop at once.
    problems->push_back("The target " + Quoted(target) + " gives no machine name.");
  } else if (machine.back() == ' ' || machine.back() == '\t') {
    problems->push_back("The machine name " + Quoted(machine) + " of the target " + Quoted(target) +
                        " ends in a blank, which QEMU refuses: write the target with no blank "
                        "before \"(\".");
  }
  // An empty kernel or initrd is left off the command line; one that is named must be there.
  for (const auto& [what, file] :
       {std::pair<std::string, std::string>{"kernel", Text(record.os, sizeof record.os)},
        std::pair<std::string, std::string>{"initrd", Text(record.initrd, sizeof record.initrd)}}) {
    if (!file.empty() && !fs::is_regular_file(InWorkDir(context, file), ec)) {
      problems->push_back("The " + what + " file " + Quoted(file) + " does not exist.");
    }
  }
}

void CheckImages(const Context& context, const EmulatorOptions& record,
                 std::vector<std::string>* problems) {
  config::CIni ini(context.ini_path);
  std::string tool = ini.GetString(config::kImgToolSection, config::kImgToolKey, "");
  std::error_code ec;
  for (const Image& image : Images(record)) {
    if (image.file.empty()) continue;
    fs::path path = InWorkDir(context, image.file);
    if (fs::is_directory(path, ec)) {
      problems->push_back("The " + std::string(image.what) + " " + Quoted(image.file) +
                          " is a folder.");
      continue;
    }
    if (fs::exists(path, ec)) {
      std::uintmax_t bytes = fs::file_size(path, ec);
      if (!ec && image.power_of_two && !IsPowerOfTwo(bytes)) {
        problems->push_back("The " + std::string(image.what) + " " + Quoted(image.file) + " has " +
                            std::to_string(bytes) +
                            " bytes, not a power of two, which QEMU (since 5.1) refuses.");
      }
      continue;
    }
    if (image.size == 0) {
      problems->push_back("The " + std::string(image.what) + " " + Quoted(image.file) +
                          " does not exist, and with a size of 0 none is made.");
      continue;
    }
    std::string suffix = launch::UnitSuffix(ini, image.unit);
    std::optional<std::uint64_t> factor = SuffixFactor(suffix);
    if (!factor) {
      problems->push_back("The unit " + Quoted(image.unit) + " of the " + image.what + " " +
                          Quoted(image.file) + " has the suffix " + Quoted(suffix) +
                          ", which the image tool does not take.");
    } else if (image.power_of_two && !IsPowerOfTwo(image.size)) {
      problems->push_back("The " + std::string(image.what) + " " + Quoted(image.file) +
                          " to be made, " + std::to_string(image.size) + " " + image.unit +
                          ", is not a power of two in size, which QEMU (since 5.1) refuses.");
    }
    if (tool.empty()) {
      problems->push_back("No image tool (\"tool\" in [" + std::string(config::kImgToolSection) +
                          "]) is there to make the missing " + image.what + " " +
                          Quoted(image.file) + ".");
    } else if (!fs::is_regular_file(fs::path(config::JoinPath(context.work_dir, tool)), ec)) {
      problems->push_back("The image tool " + Quoted(tool) + " that would make the missing " +
                          image.what + " " + Quoted(image.file) +
                          " is not in the working directory.");
    }
  }
}

void CheckNetwork(const Context& context, const EmulatorOptions& record,
                  std::vector<std::string>* problems) {
  config::CIni ini(context.ini_path);
  std::string tap = Text(record.tap, sizeof record.tap);
  std::vector<std::string> adapters = TapAdapters();
  if (tap.empty() && adapters.empty()) {
    std::string section = ini.GetString(config::kTapDefaultSection, config::kTapDefaultVerKey, "");
    netadapter::ToolDescription tool =
        netadapter::ReadToolDescription(section.empty() ? nullptr : section.c_str());
    if (!tool.present()) {
      problems->push_back(
          "There is no TAP adapter, and no install section (\"ver\" in [tap_default], with an "
          "\"exec\") to make one.");
    } else if (!fs::is_regular_file(fs::path(netadapter::ToolProgramPath(tool)))) {
      problems->push_back("There is no TAP adapter, and the install tool " +
                          Quoted(netadapter::ToolProgramPath(tool)) + " does not exist.");
    }
  } else if (!tap.empty() && std::find(adapters.begin(), adapters.end(), tap) == adapters.end()) {
    problems->push_back("The configuration's adapter " + Quoted(tap) +
                        " does not exist, and none is made for a configuration that names one.");
  }
  for (const char* key : {config::kTapDefaultIpKey, config::kTapDefaultMaskKey}) {
    std::string value = ini.GetString(config::kTapDefaultSection, key, "");
    if (!netadapter::ParseDottedIpv4(value)) {
      problems->push_back(std::string("The adapter ") +
                          (key == config::kTapDefaultIpKey ? "address" : "mask") + " " +
                          Quoted(value) + " (\"" + key +
                          "\" in [tap_default]) is not a dotted IPv4 address.");
    }
  }
}

}  // namespace

std::string WantedAdapterName(const Context& context) {
  std::string name = config::CIni(context.ini_path)
                         .GetString(config::kTapDefaultSection, config::kTapDefaultNameKey, "");
  return name.empty() ? config::kTapDefaultName : name;
}

void GiveWantedAdapter(const Context& context, EmulatorOptions& record) {
  if (!Text(record.tap, sizeof record.tap).empty()) return;
  std::string wanted = WantedAdapterName(context);
  std::memcpy(record.tap, wanted.c_str(), std::min(wanted.size(), sizeof record.tap - 1));
}

std::vector<std::string> StartSteps(const Context& context, const EmulatorOptions& record) {
  config::CIni ini(context.ini_path);
  std::vector<std::string> steps;
  std::string tap = Text(record.tap, sizeof record.tap);
  if (tap.empty()) {
    tap = WantedAdapterName(context);
    std::string section = ini.GetString(config::kTapDefaultSection, config::kTapDefaultVerKey, "");
    steps.push_back(
        "The configuration has no adapter yet: looking for TAP adapters (installing "
        "one with [" +
        section + "] when there is none), naming it " + Quoted(tap) +
        " and storing it; the adapter tools may take a while.");
  }
  steps.push_back("Giving the adapter " + Quoted(tap) + " the address " +
                  ini.GetString(config::kTapDefaultSection, config::kTapDefaultIpKey, "") + "/" +
                  ini.GetString(config::kTapDefaultSection, config::kTapDefaultMaskKey, "") + ".");
  std::error_code ec;
  for (const Image& image : Images(record)) {
    if (image.size != 0 && !image.file.empty() && !fs::exists(InWorkDir(context, image.file), ec)) {
      steps.push_back("Making the " + std::string(image.what) + " " + Quoted(image.file) + " (" +
                      std::to_string(image.size) + " " + image.unit + ").");
    }
  }
  steps.push_back("Starting " + EmulatorProgram(context, record) + " for " +
                  Quoted(Text(record.name, sizeof record.name)) + ".");
  return steps;
}

std::vector<std::string> FindStartProblems(const Context& context, const EmulatorOptions& record) {
  std::vector<std::string> problems;
  CheckProgram(context, record, &problems);
  CheckBoot(context, record, &problems);
  CheckImages(context, record, &problems);
  CheckNetwork(context, record, &problems);
  return problems;
}

}  // namespace velmor::tool

// preflight.cpp: the checks of a start, step by step, read from the record, the catalog, the
// files and the adapters as they are.
#include "launch/preflight.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <tuple>
#include <utility>

#include "common/bounded_copy.h"
#include "config/catalog_sections.h"
#include "config/ini.h"
#include "config/ini_layout.h"
#include "config/work_path.h"
#include "launch/adapter_networks.h"
#include "launch/adapter_setup.h"
#include "launch/command_line.h"
#include "launch/disk_image.h"
#include "launch/emulator_identity.h"
#include "launch/launch_layout.h"
#include "launch/program_lookup.h"
#include "launch/quick_boot.h"
#include "launch/serial_line.h"
#include "launch/start_decisions.h"
#include "netadapter/adapter_address.h"
#include "netadapter/adapter_list.h"
#include "netadapter/adapter_tools.h"
#include "netadapter/host_interfaces.h"
#include "platform/file_access.h"
#include "platform/profile.h"
#include "platform/program_search.h"
#include "platform/tap_access.h"
#include "platform/window.h"

namespace fs = std::filesystem;

namespace velmor::launch {
namespace {

// QEMU reads a memory size without a suffix in mebibytes.
constexpr std::uint64_t kMemoryDefaultFactor = std::uint64_t{1} << 20;

// The array's length is deduced, so the read bound cannot drift from the field's declared size,
// and a plain pointer does not compile.
template <std::size_t N>
std::string Text(const char (&field)[N]) {
  return common::FieldText(field, N);
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Names a place in the catalog, such as "[tap_default] ver", where findings about the
// configuration's own section carry the bare key.
std::string Entry(const std::string& section, const std::string& key) {
  return "[" + section + "] " + key;
}

// The comparison is exact, so a difference in case or a stray blank counts as not listed.
bool Contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

std::string Joined(const std::vector<std::string>& list) {
  std::string text;
  for (const std::string& item : list) text += (text.empty() ? "" : ", ") + Quoted(item);
  return text.empty() ? "none" : text;
}

// A power of two has a single bit set: 512 & 511 is 0, while 768 & 767 leaves 512. Zero would pass
// the bit test and is excluded on its own.
bool IsPowerOfTwo(std::uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

// A file named in the record, as the emulator (working in the working directory) opens it.
fs::path InWorkDir(const std::string& work_dir, const std::string& file) {
  fs::path path(file);
  return path.is_absolute() ? path : fs::path(work_dir) / path;
}

std::vector<std::string> TapAdapters() {
  // The first call, without a buffer, only asks for the number of adapters; the second fills that
  // many slots. The extra byte keeps the buffer from being empty when there are none, and only the
  // slots reported by the second call are read.
  unsigned count = netadapter::ListTapConnectionNames(nullptr, 0, kAdapterSlotBytes);
  std::vector<char> buffer(static_cast<std::size_t>(count) * kAdapterSlotBytes + 1, '\0');
  unsigned stored = netadapter::ListTapConnectionNames(buffer.data(), count, kAdapterSlotBytes);
  std::vector<std::string> names;
  for (unsigned i = 0; i < stored; ++i) {
    names.push_back(common::FieldText(
        buffer.data() + static_cast<std::size_t>(i) * kAdapterSlotBytes, kAdapterSlotBytes));
  }
  return names;
}

// The options of peripheral templates whose value is a file QEMU opens at its start.
struct FileOption {
  // The option is matched together with " %s" against the whole template, so an entry here has to
  // be spelled exactly as the catalog writes it.
  const char* option;
  const char* what;
};
constexpr FileOption kFileOptions[] = {
    {"-dtb", "device tree file"},
    {"-pflash", "flash image"},
    {"-kernel", "kernel file"},
    {"-initrd", "initrd file"},
};

class Checks {
 public:
  Checks(const PreflightScope& scope, const EmulatorOptions& record)
      : scope_(scope),
        record_(record),
        ini_(scope.ini_path),
        command_line_(EmulatorCommandLineOf(ini_, record_)) {}

  std::vector<Finding> Run() {
    Catalog();
    Memory();
    Peripherals();
    SerialLine();
    Display();
    Program();
    BootFiles();
    KernelCommandLine();
    Images();
    Adapter();
    Addresses();
    for (Finding& finding : QuickBootFindings(scope_.work_dir, ini_, record_)) {
      findings_.push_back(std::move(finding));
    }
    return std::move(findings_);
  }

 private:
  void Error(const std::string& field, const std::string& message) {
    findings_.push_back(Finding{Severity::kError, field, message});
  }
  void Warning(const std::string& field, const std::string& message) {
    findings_.push_back(Finding{Severity::kWarning, field, message});
  }

  std::string Arch() const { return Text(record_.arch); }

  void Catalog() {
    const std::string arch = Arch();
    if (!Contains(config::SectionValues(ini_, config::kArchSection), arch)) {
      Error(config::kArchKey, "The architecture " + Quoted(arch) +
                                  " is not in the catalog's [arch] list: use one of " +
                                  Joined(config::SectionValues(ini_, config::kArchSection)) + ".");
    }
    const std::string target = Text(record_.target);
    const std::string machine = MachineName(target);
    const std::string target_section = config::FormatName(config::kTargetFormat, arch);
    if (machine.empty()) {
      // Without -M the arm emulators have no default board and stop at once.
      Error(config::kTargetKey, "The target " + Quoted(target) +
                                    " gives no machine name: write the machine before \"(\".");
    } else if (machine.back() == ' ' || machine.back() == '\t') {
      Error(config::kTargetKey,
            "The machine name " + Quoted(machine) + " of the target " + Quoted(target) +
                " ends in a blank, which QEMU refuses: write the target with no blank before "
                "\"(\".");
    } else if (!Contains(config::SectionValues(ini_, target_section), target)) {
      // The catalog lists the boards this folder is set up for; one outside it is most often
      // a machine name alone or a typing slip, and QEMU's own list is not read here.
      Error(config::kTargetKey, "The target " + Quoted(target) + " is not in the catalog's [" +
                                    target_section + "] list: use one of " +
                                    Joined(config::SectionValues(ini_, target_section)) +
                                    " (the whole text), or add it there.");
    }
    const std::string cpu = Text(record_.cpu);
    const std::string cpu_section = config::FormatName(config::kCpuFormat, machine);
    const std::vector<std::string> cpus = config::SectionValues(ini_, cpu_section);
    if (!cpu.empty() && !machine.empty() && !cpus.empty() && !Contains(cpus, cpu)) {
      Error(config::kCpuKey, "The CPU " + Quoted(cpu) + " is not among the CPUs of " +
                                 Quoted(machine) + " in [" + cpu_section + "]: use one of " +
                                 Joined(cpus) + ", or leave it empty for QEMU's default.");
    }
  }

  // The unit's suffix when the catalog knows the unit ("sz" in its "%s_sz" section); a
  // finding for field otherwise, and for a unit outside the "mem_type" list.
  std::optional<std::string> KnownUnit(const std::string& field, const std::string& unit) {
    const std::string section = config::FormatName(config::kUnitSizeFormat, unit);
    std::optional<std::string> suffix = KnownUnitSuffix(ini_, unit);
    if (!suffix) {
      Error(field, "The unit " + Quoted(unit) + " is not known to the catalog (no \"sz\" in [" +
                       section +
                       "]), so the start would write the size without a unit: use one "
                       "of " +
                       Joined(config::SectionValues(ini_, config::kMemTypeSection)) + ".");
      return std::nullopt;
    }
    if (!Contains(config::SectionValues(ini_, config::kMemTypeSection), unit)) {
      Warning(field, "The unit " + Quoted(unit) + " has a suffix but is not in the catalog's [" +
                         std::string(config::kMemTypeSection) +
                         "] list: add it there or use "
                         "one of " +
                         Joined(config::SectionValues(ini_, config::kMemTypeSection)) + ".");
    }
    return suffix;
  }

  void Memory() {
    const std::string unit = Text(record_.memtype);
    // Asked before the size is looked at, so that a wrong unit and a size of 0 are both reported
    // in one run.
    std::optional<std::string> suffix = KnownUnit(config::kMemTypeKey, unit);
    if (record_.memsz == 0) {
      Error(config::kMemSzKey,
            "A memory size of 0 makes QEMU take its own default instead: give the size.");
    }
    if (!suffix) return;
    // For memory an empty suffix means mebibytes, whereas SizeSuffixFactor takes it as bytes;
    // hence the separate default.
    std::optional<std::uint64_t> factor =
        suffix->empty() ? kMemoryDefaultFactor : SizeSuffixFactor(*suffix);
    if (!factor) {
      Error(config::kMemTypeKey, "The unit " + Quoted(unit) + " has the suffix " + Quoted(*suffix) +
                                     " (\"sz\" in [" +
                                     config::FormatName(config::kUnitSizeFormat, unit) +
                                     "]), which QEMU does not take: use K, M, G or T.");
    } else if (record_.memsz != 0 && *factor > UINT64_MAX / record_.memsz) {
      // Dividing the limit avoids an overflow in the check itself. With suffix T (2^40), 16777216
      // (2^24) is refused because the product is exactly 2^64, while 16777215 still passes. The
      // test for a size of 0 keeps the division defined.
      Error(config::kMemSzKey, "The memory size " + std::to_string(record_.memsz) + " " + unit +
                                   " is 2^64 bytes or more, which QEMU refuses: give a smaller "
                                   "size or unit.");
    }
  }

  // A peripheral slot whose arguments hold an option QEMU opens a file for, with its value in
  // the same slot: the file must be there. A slot without a value of its own passes its
  // template as it stands, which says nothing about a file.
  void PeripheralFile(std::uint32_t slot) {
    if (Text(record_.peri_slots[slot].peri_param).empty()) return;
    for (const ArgumentPiece& piece : command_line_.pieces) {
      if (piece.source != ArgumentSource::kPeripheral || piece.slot != slot) continue;
      const std::vector<std::string>& arguments = piece.arguments;
      for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        for (const FileOption& option : kFileOptions) {
          if (arguments[i] != option.option) continue;
          const std::string& value = arguments[i + 1];
          std::error_code ec;
          if (!fs::is_regular_file(InWorkDir(scope_.work_dir, value), ec)) {
            Error(config::FormatName(config::kPeriParamKeyFormat, slot),
                  "The " + std::string(option.what) + " " + Quoted(value) + " (for " +
                      option.option +
                      ") does not exist: give the path of the file, from the working directory.");
          }
        }
      }
    }
  }

  void Peripherals() {
    const std::string name = Text(record_.name);
    const std::vector<std::string> types = config::SectionValues(ini_, config::kPeriTypeSection);
    const std::uint32_t used = PeripheralSlotsInUse(record_);
    for (std::uint32_t i = 0; i < used; ++i) {
      const PeripheralSlot& slot = record_.peri_slots[i];
      const std::string field = config::FormatName(config::kPeriKeyFormat, i);
      const std::string peri = Text(slot.peri);
      const std::string peripheral = PeripheralName(slot);
      const std::optional<std::string> template_text = PeripheralTemplate(ini_, slot);
      if (peri.empty()) {
        Error(field, "Slot " + std::to_string(i) + " is empty: " + field +
                         " names no peripheral, but peri_num (" + std::to_string(record_.peri_num) +
                         ") passes the slot, so the start would pass an empty argument: name one "
                         "of " +
                         Joined(types) + ", or lower peri_num to " + std::to_string(i) + ".");
      } else if (!template_text) {
        Error(field, "The peripheral " + Quoted(peri) + " is not known to the catalog (no " +
                         Quoted(peripheral) + " in [" + config::kPeriParamSection +
                         "]), so the start would leave it out: use one of " + Joined(types) +
                         ", or lower peri_num.");
      } else {
        if (!Contains(types, peri)) {
          Warning(field, "The peripheral " + Quoted(peri) + " is not in the catalog's [" +
                             std::string(config::kPeriTypeSection) + "] list: use one of " +
                             Joined(types) + ".");
        }
        PeripheralFile(i);
      }
    }
    // Slots past peri_num stay in the file but are not passed.
    std::vector<std::string> keys;
    ini_.GetKeyNames(name.c_str(), &keys);
    for (std::uint32_t i = used; i < config::kMaxPeripheralSlots; ++i) {
      const std::string field = config::FormatName(config::kPeriKeyFormat, i);
      if (!Contains(keys, field)) continue;
      const std::string peri = ini_.GetString(name.c_str(), field.c_str(), "");
      if (peri.empty()) continue;
      Warning(field, field + " (" + Quoted(peri) + ") lies beyond peri_num (" +
                         std::to_string(record_.peri_num) +
                         ") and is not passed: raise peri_num to " + std::to_string(i + 1) +
                         " or empty it.");
    }
  }

  // The serial line as the emulator's arguments give it: a "chardev:ID" that no peripheral
  // defines stops QEMU at its start; a kind that ser_param does not spell misleads a host's
  // dialog.
  void SerialLine() {
    if (record_.eSer == 0) return;
    const std::string param = Text(record_.ser_param);
    const launch::SerialLine line = SerialLineOf(command_line_);
    if (!line.chardev_id.empty() && !line.chardev_defined) {
      Error(config::kSerParamKey,
            "The serial line " + Quoted(param) + " names the character device " +
                Quoted(line.chardev_id) + ", which no peripheral defines (no -chardev with id=" +
                line.chardev_id + "), so QEMU refuses to start: name one that a peripheral " +
                "defines (" + Joined(line.chardev_ids) +
                "), or add a peripheral such as 'console' that defines it.");
    }
    const std::string type = Text(record_.ser_type);
    std::string spelled = param;
    while (spelled.rfind("mon:", 0) == 0) spelled = spelled.substr(4);
    spelled = spelled.substr(0, spelled.find_first_of(":,"));
    if (!type.empty() && !spelled.empty() && type != spelled) {
      Warning(config::kSerTypeKey,
              "The serial line's kind " + Quoted(type) + " is not the kind that ser_param " +
                  Quoted(param) + " spells (" + Quoted(spelled) +
                  "), so a host's dialog shows the wrong one: set ser_type to " + Quoted(spelled) +
                  ".");
    }
  }

  void Display() {
    if (record_.display == 0) return;
    const std::string missing = platform::MissingDisplay();
    if (missing.empty()) return;
    Warning(config::kDisplayKey,
            "The board is to have a window (display " + std::to_string(record_.display) +
                "), but " + missing +
                ": QEMU opens no window then and quietly serves the screen over VNC on "
                "127.0.0.1:5900 instead: set display to 0, or start from a desktop session.");
  }

  void Program() {
    const std::string arch = Arch();
    const std::string section = config::FormatName(config::kQemuFormat, arch);
    // An empty path means the catalog names no program and is handled first; otherwise the search
    // is the one StartWithOwnOutput uses to find the program's folder, with the working directory
    // as its starting point.
    const std::string program = GetEmulatorProgramPath(scope_.ini_path, arch);
    if (program.empty()) {
      Error(Entry(section, config::kExecKey),
            "The catalog names no emulator program (\"exec\" in [" + section +
                "]) for the architecture " + Quoted(arch) + ": name the QEMU program there.");
    } else if (!platform::FindProgram(scope_.work_dir, program)) {
      Error(Entry(section, config::kExecKey),
            "The emulator program " + Quoted(program) +
                " is found neither in the working directory nor on the search path: install it "
                "or give its path in \"exec\" of [" +
                section + "].");
    }
  }

  void BootFiles() {
    std::error_code ec;
    // An empty kernel or initrd is left off the command line; one that is named must be there.
    for (const auto& [key, what, file] :
         {std::tuple<const char*, const char*, std::string>{config::kOsKey, "kernel",
                                                            Text(record_.os)},
          std::tuple<const char*, const char*, std::string>{config::kInitrdKey, "initrd",
                                                            Text(record_.initrd)}}) {
      // Relative names are resolved against the working directory, not that of the calling
      // process, which may differ.
      if (!file.empty() && !fs::is_regular_file(InWorkDir(scope_.work_dir, file), ec)) {
        Error(key, "The " + std::string(what) + " file " + Quoted(file) +
                       " does not exist: give the path of the file, from the working directory.");
      }
    }
  }

  void KernelCommandLine() {
    // Without a kernel the emulator takes no -append (firmware and flash boards).
    if (Text(record_.os).empty() && !Text(record_.knlcmd).empty()) {
      // A warning only: the command line leaves -append out when there is no kernel, so the
      // emulator can still start.
      Warning(config::kKnlCmdKey, "The kernel command line " + Quoted(Text(record_.knlcmd)) +
                                      " is not passed, as there is no kernel (os): name the "
                                      "kernel, or empty knlcmd.");
    }
  }

  void Images() {
    std::error_code ec;
    // Each image goes down a ladder: folder, existing file, not to be made, to be made. A case
    // that settles the matter ends with continue, so the checks of size, unit and tool run only
    // for an image the start would create.
    for (const DiskImageField& image : DiskImageFields(record_)) {
      if (image.file.empty()) continue;
      const std::string what = image.field == std::string("sd") ? "SD image" : "hard-disk image";
      // The keys follow from the field's name: "sd" gives sd_file, sd_sz and sd_memtype.
      const std::string file_field = std::string(image.field) + "_file";
      const std::string size_field = std::string(image.field) + "_sz";
      const std::string unit_field = std::string(image.field) + "_memtype";
      // QEMU (since 5.1) takes only SD cards whose size is a power of two.
      const bool power_of_two = image.field == std::string("sd");
      const fs::path path = InWorkDir(scope_.work_dir, image.file);
      // This has to precede the existence check, since a folder exists as well and would be
      // measured there as an image.
      if (fs::is_directory(path, ec)) {
        Error(file_field,
              "The " + what + " " + Quoted(image.file) + " is a folder: name an image file.");
        continue;
      }
      if (platform::ExistsFrom(scope_.work_dir, image.file)) {
        // fs::exists follows a link to its target, so a path that is there for ExistsFrom but not
        // here is a link without one.
        if (!fs::exists(path, ec)) {
          Error(file_field, "The " + what + " " + Quoted(image.file) +
                                " is a link that leads nowhere, which QEMU cannot open (and "
                                "which is not made): point it at the image, or remove it.");
          continue;
        }
        std::uintmax_t bytes = fs::file_size(path, ec);
        // On failure file_size returns the largest value, which is not a power of two; testing ec
        // first keeps that from being reported as a wrong size.
        if (!ec && power_of_two && !IsPowerOfTwo(bytes)) {
          Error(file_field, "The " + what + " " + Quoted(image.file) + " has " +
                                std::to_string(bytes) +
                                " bytes, not a power of two, which QEMU (since 5.1) refuses: "
                                "resize it (qemu-img resize) or remove it to have it made.");
        }
        // The size and unit in the record describe only an image to be made, so for an existing
        // one they are not checked.
        continue;
      }
      if (!MakesImage(scope_.work_dir, image)) {
        Error(size_field, "The " + what + " " + Quoted(image.file) +
                              " does not exist, and with a size of 0 none is made: give " +
                              size_field + " a size or make the file.");
        continue;
      }
      std::optional<std::string> suffix = KnownUnit(unit_field, image.unit);
      // An unknown unit has been reported by KnownUnit already; without a suffix both branches
      // here are skipped, and the tool is still checked.
      if (suffix && !SizeSuffixFactor(*suffix)) {
        Error(unit_field, "The unit " + Quoted(image.unit) + " of the " + what + " " +
                              Quoted(image.file) + " has the suffix " + Quoted(*suffix) +
                              ", which the image tool does not take: use K, M, G or T.");
      } else if (suffix && power_of_two && !IsPowerOfTwo(image.size)) {
        // Testing the number alone is enough, as each accepted suffix multiplies by a power of
        // two: 4 G passes, 3 G does not.
        Error(size_field, "The " + what + " " + Quoted(image.file) + " to be made, " +
                              std::to_string(image.size) + " " + image.unit +
                              ", is not a power of two in size, which QEMU (since 5.1) refuses: "
                              "give a power of two.");
      }
      // The entry is read by itself because ImageToolPath puts the working directory before it,
      // which would hide a missing name.
      const std::string tool = ini_.GetString(config::kImgToolSection, config::kImgToolKey, "");
      const std::string tool_entry = Entry(config::kImgToolSection, config::kImgToolKey);
      if (tool.empty()) {
        Error(tool_entry, "No image tool (\"tool\" in [" + std::string(config::kImgToolSection) +
                              "]) is there to make the missing " + what + " " + Quoted(image.file) +
                              ": name it, or make the image.");
      } else if (!fs::is_regular_file(fs::path(ImageToolPath(ini_, scope_.work_dir)), ec)) {
        Error(tool_entry, "The image tool " + Quoted(tool) + " that would make the missing " +
                              what + " " + Quoted(image.file) +
                              " is not in the working directory: put it there, or make the "
                              "image.");
      }
    }
  }

  // A tool section's program must be there when the start runs it.
  void ToolThere(const char* section, const std::string& why) {
    netadapter::ToolDescription tool = netadapter::ReadToolDescription(section);
    // A section without a tool gives no finding here; where a tool is indispensable, as for
    // installing the first adapter, the caller reports its absence itself.
    if (!tool.present()) return;
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(netadapter::ToolProgramPath(tool)), ec)) {
      Error(Entry(section, config::kToolExecKey),
            "The adapter tool " + Quoted(netadapter::ToolProgramPath(tool)) + ", run " + why +
                ", does not exist: put it in drv or correct \"exec\" of [" + section + "].");
    }
  }

  void Adapter() {
    const std::string adapter = AdapterOfStart(ini_, record_);
    const bool assigns = AssignsAdapter(ini_, record_);
    const std::string name_field =
        assigns ? Entry(config::kTapDefaultSection, config::kTapDefaultNameKey)
                : std::string(config::kTapKey);
    const std::string name_problem = platform::AdapterNameProblem(adapter);
    if (!name_problem.empty()) {
      Error(name_field,
            "The adapter name " + Quoted(adapter) + " " + name_problem + ": choose another name.");
      return;
    }
    const std::vector<std::string> adapters = TapAdapters();
    const bool present = Contains(adapters, adapter);
    if (assigns) {
      ToolThere(config::kTapRefreshSection, "to list the adapters");
      if (adapters.empty()) {
        const std::string section =
            ini_.GetString(config::kTapDefaultSection, config::kTapDefaultVerKey, "");
        netadapter::ToolDescription tool =
            netadapter::ReadToolDescription(section.empty() ? nullptr : section.c_str());
        const std::string ver = Entry(config::kTapDefaultSection, config::kTapDefaultVerKey);
        std::error_code ec;
        if (!tool.present()) {
          Error(ver,
                "There is no TAP adapter, and no install section (\"ver\" in [tap_default], "
                "with an \"exec\") to make one: name the install section, or make the "
                "adapter.");
        } else if (!fs::is_regular_file(fs::path(netadapter::ToolProgramPath(tool)), ec)) {
          Error(Entry(section, config::kToolExecKey),
                "There is no TAP adapter, and the install tool " +
                    Quoted(netadapter::ToolProgramPath(tool)) +
                    " does not exist: put it in drv, or make the adapter.");
        }
      } else if (!present) {
        ToolThere(config::kTapRenameSection, "to give an adapter the name " + Quoted(adapter));
      }

    } else if (!present) {
      Error(config::kTapKey, "The configuration's adapter " + Quoted(adapter) +
                                 " does not exist, and none is made for a configuration that "
                                 "names one: make it, or empty tap to have one assigned.");
      return;
    }
    const std::string access = platform::TapAccessProblem(adapter);
    if (!access.empty()) Error(name_field, access);
    if (scope_.adapter_holder) {
      std::optional<std::uint64_t> holder = scope_.adapter_holder(adapter);
      const bool own = holder && (std::find(scope_.own_pids.begin(), scope_.own_pids.end(),
                                            *holder) != scope_.own_pids.end() ||
                                  (*holder == 0 && !scope_.own_pids.empty()));
      held_ = holder.has_value();
      if (holder && !own) {
        const std::string process =
            *holder == 0 ? std::string() : " (process " + std::to_string(*holder) + ")";
        Error(name_field, "The adapter " + Quoted(adapter) +
                              " is held by another running emulator" + process +
                              ": stop that board, or give this configuration another adapter.");
      }
    }
  }

  // The network the start gives a configuration's adapter.
  struct Network {
    std::string adapter;
    AdapterAddressing addressing;
  };

  Network NetworkOf(const std::string& name, const std::string& adapter) const {
    // The addressing is looked up by configuration name in the file, not taken from the record, so
    // this configuration and the others are measured the same way.
    return Network{adapter, AdapterAddressOfStart(ini_, name)};
  }

  void Addresses() {
    const std::string name = Text(record_.name);
    const Network mine = NetworkOf(name, AdapterOfStart(ini_, record_));
    const AdapterAddressing& own = mine.addressing;
    const std::string address_field =
        own.own_address ? std::string(config::kTapIpKey)
                        : Entry(config::kTapDefaultSection, config::kTapDefaultIpKey);
    const std::string mask_field =
        own.own_mask ? std::string(config::kTapMaskKey)
                     : Entry(config::kTapDefaultSection, config::kTapDefaultMaskKey);
    for (const auto& [field, value, what] :
         {std::tuple<std::string, std::string, const char*>{address_field, own.address, "address"},
          std::tuple<std::string, std::string, const char*>{mask_field, own.mask, "mask"}}) {
      if (netadapter::ParseDottedIpv4(value)) continue;
      Error(field, std::string("The adapter ") + what + " " + Quoted(value) + " (" + field +
                       ") is not a dotted IPv4 address: write four numbers 0..255 with dots, "
                       "such as " +
                       (std::string(what) == "address" ? "192.168.7.1" : "255.255.255.0") + ".");
      return;
    }
    const std::optional<Ipv4Network> network = ParseNetwork(own.address, own.mask);
    if (!network) return;
    // The host's own network under the board's: a second route to it, to the board, that
    // outlives the board's stop. A running board's adapter is such an interface too.
    const std::string overlap =
        NetworkOverlapProblem(ini_, name, mine.adapter, netadapter::ListHostInterfaces());
    if (!overlap.empty()) {
      Error(address_field, overlap);
    } else if (!held_) {
      const std::string change = AdapterChangeProblem(ini_, name, mine.adapter);
      if (!change.empty()) Error(address_field, change);
    }
    // Two adapters in one network leave the host two routes to it; the folder's configurations
    // that share the default address have always shared it, so only an own address counts.
    for (const std::string& other_name : ConfigurationNames(ini_)) {
      if (other_name == name) continue;
      const std::string other_tap = ini_.GetString(other_name.c_str(), config::kTapKey, "");
      const Network other =
          NetworkOf(other_name, other_tap.empty() ? WantedAdapterName(ini_) : other_tap);
      if (!own.own_address && !other.addressing.own_address) continue;
      if (other.adapter == mine.adapter) continue;  // one adapter, addressed by each in turn
      const std::optional<Ipv4Network> theirs =
          ParseNetwork(other.addressing.address, other.addressing.mask);
      if (!theirs || !NetworksOverlap(*network, *theirs)) continue;
      Error(address_field, "The network " + own.address + "/" + own.mask + " overlaps " +
                               other.addressing.address + "/" + other.addressing.mask +
                               " of the configuration " + Quoted(other_name) + " on the adapter " +
                               Quoted(other.adapter) +
                               ": give this configuration a tap_ip in a network of its own.");
    }
  }

  const PreflightScope& scope_;
  const EmulatorOptions& record_;
  config::CIni ini_;
  // The arguments the start passes, as the record and catalog stand.
  const EmulatorCommandLine command_line_;
  std::vector<Finding> findings_;
  bool held_ = false;  // a running emulator holds the adapter: the start leaves it as it is
};

}  // namespace

std::vector<Finding> RunPreflight(const PreflightScope& scope, const EmulatorOptions& record) {
  // The named object has to be created before Checks and live until Run returns, so that the
  // catalog reads of all steps fall within its scope; a temporary would end on this line.
  platform::ProfileReadScope read_once(scope.ini_path.c_str());
  return Checks(scope, record).Run();
}

std::vector<Finding> PreflightOfStart(const std::string& work_dir, const std::string& ini_path,
                                      const EmulatorOptions& record) {
  PreflightScope scope{work_dir, ini_path, netadapter::TapAdapterHolder, {}};
  // Another user's process that may be the board's is none of this user's: an adapter it
  // holds is held by another emulator.
  for (const platform::RunningEmulator& running : RunningEmulatorsOf(work_dir, ini_path, record)) {
    if (!running.of_another_user) scope.own_pids.push_back(running.pid);
  }
  return RunPreflight(scope, record);
}

bool HasErrors(const std::vector<Finding>& findings) {
  // Warnings alone, or an empty list, give false.
  return std::any_of(findings.begin(), findings.end(),
                     [](const Finding& f) { return f.severity == Severity::kError; });
}

std::string SeverityWord(Severity severity) {
  return severity == Severity::kError ? "error" : "warning";
}

std::optional<std::uint64_t> SizeSuffixFactor(const std::string& suffix) {
  if (suffix.empty()) return 1;
  // Only a single letter is accepted, so "MB" or "KiB" gives no factor.
  if (suffix.size() != 1) return std::nullopt;
  const std::string letters = "BKMGTPE";
  // Lower case is accepted as well. The cast to unsigned char is needed because toupper is
  // undefined for negative values.
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(suffix[0])));
  const std::size_t at = letters.find(letter);
  if (at == std::string::npos) return std::nullopt;
  // The position in the letters is the power of 1024: B is 0 and gives 1, M is 2 and gives 2^20,
  // and E is 6 and gives 2^60, which still fits in 64 bits. A longer list of letters would
  // overflow the shift.
  return std::uint64_t{1} << (10 * at);
}

}  // namespace velmor::launch

// commands_store.cpp: list, show, new, set, rm: the configurations of the working directory.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/catalog_sections.h"
#include "config/configuration_name.h"
#include "config/configuration_writes.h"
#include "config/ini.h"
#include "config/ini_layout.h"
#include "config/options.h"
#include "config/own_keys.h"
#include "launch/adapter_networks.h"
#include "launch/command_line.h"
#include "launch/own_files.h"
#include "launch/serial_line.h"
#include "launch/start_decisions.h"
#include "netadapter/adapter_address.h"
#include "netadapter/host_interfaces.h"
#include "platform/profile.h"
#include "platform/text_encoding.h"
#include "tools/velmor/commands.h"
#include "tools/velmor/configuration_copy.h"
#include "tools/velmor/did_you_mean.h"
#include "tools/velmor/emulator_lookup.h"
#include "tools/velmor/emulator_stop.h"
#include "tools/velmor/fields.h"
#include "tools/velmor/library.h"
#include "tools/velmor/output.h"
#include "tools/velmor/record_text.h"

namespace velmor::tool {
namespace {

void RequireArchitecture(const Context& context, const std::string& arch) {
  if (!IsArchitecture(context, arch)) {
    throw Failure("no architecture '" + arch + "'" + InIni(context) +
                  DidYouMean(arch, Architectures(context)));
  }
}

// A text field of a record, up to its first NUL.
std::string_view FieldView(const char* field, std::size_t size) {
  return std::string_view(field, strnlen(field, size));
}

int List(const Context& context, const std::string& arch) {
  // The fields listed below: each record loads only these. The file is looked at once for all
  // of its reads; a section's lines are read only when its record is.
  const std::vector<const char*> listed = {config::kArchKey, config::kTargetKey, config::kCpuKey,
                                           config::kMemSzKey, config::kMemTypeKey};
  platform::ProfileReadScope scope(context.ini_path.c_str());
  if (!arch.empty()) RequireArchitecture(context, arch);
  std::vector<std::string> names = ConfigurationNames(arch.empty() ? nullptr : arch.c_str());
  // Standard output stays an empty list; the person at the terminal learns that it is empty.
  if (names.empty()) {
    PrintProgress("no configurations" +
                  (arch.empty() ? std::string() : " of the architecture '" + arch + "'") +
                  InIni(context));
  }
  // The JSON list is written as it goes, laid out as PrintJson lays out a document, in parts of
  // about this many bytes: a list of megabytes never stands whole in memory.
  constexpr std::size_t kJsonPartBytes = 64 * 1024;
  std::string json = "[";
  if (context.json) json.reserve(2 * kJsonPartBytes);
  std::size_t index = 0;
  config::LoadEmulatorFieldsOfEach(names, listed, [&](const EmulatorOptions& record) {
    const std::string& name = names[index++];
    std::string_view memtype = FieldView(record.memtype, sizeof record.memtype);
    if (context.json) {
      if (json.size() >= kJsonPartBytes) {
        PrintPart(json);
        json.clear();
      }
      json += index == 1 ? "\n  {\n    \"name\": " : ",\n  {\n    \"name\": ";
      AppendJsonString(name, &json);
      json += ",\n    \"arch\": ";
      AppendJsonString(FieldView(record.arch, sizeof record.arch), &json);
      json += ",\n    \"target\": ";
      AppendJsonString(FieldView(record.target, sizeof record.target), &json);
      json += ",\n    \"cpu\": ";
      AppendJsonString(FieldView(record.cpu, sizeof record.cpu), &json);
      json += ",\n    \"memsz\": ";
      json += std::to_string(record.memsz);
      json += ",\n    \"memtype\": ";
      AppendJsonString(memtype, &json);
      json += "\n  }";
    } else {
      PrintLine(name + "\tarch=" + Text(record.arch, sizeof record.arch) +
                "\ttarget=" + Text(record.target, sizeof record.target) +
                "\tcpu=" + Text(record.cpu, sizeof record.cpu) +
                "\tmemory=" + std::to_string(record.memsz) + std::string(memtype));
    }
  });
  if (context.json) {
    json += names.empty() ? "]" : "\n]";
    PrintLine(json);
  }
  return kExitDone;
}

// A dotted IPv4 mask: ones, then zeros.
bool IsMask(const std::string& text) {
  std::optional<std::uint32_t> mask = netadapter::ParseDottedIpv4(text);
  return mask && (~*mask & (~*mask + 1)) == 0;
}

// Why value cannot be stored under the own key, or "" when it can ("" deletes the key).
std::string OwnValueProblem(const config::OwnKey& own, const std::string& value) {
  if (value.empty()) return std::string();
  switch (own.value) {
    case config::OwnKeyValue::kAddress:
    case config::OwnKeyValue::kMask: {
      bool mask = own.value == config::OwnKeyValue::kMask;
      if (mask ? IsMask(value) : netadapter::ParseDottedIpv4(value).has_value()) break;
      return "'" + value + "' is not a dotted IPv4 " + (mask ? "mask" : "address") + " (field " +
             own.key + "; empty to use [tap_default]'s)";
    }
    case config::OwnKeyValue::kFlag:
      if (value == "0" || value == "1") break;
      return "'" + value + "' is neither 0 nor 1 (field " + own.key + "; empty to remove it)";
    case config::OwnKeyValue::kText:
      break;
  }
  std::string why = config::StoredTextProblem(value);
  return why.empty() ? why : "the value of " + std::string(own.key) + " " + why;
}

// The FIELD=VALUE arguments of new and set, sorted by where they go.
struct Edit {
  std::vector<std::string> record_assignments;  // fields of the record, in order
  std::vector<std::string> record_keys;         // their names, each once
  std::vector<config::KeyWrite> section_keys;   // config::kOwnKeys; "" deletes the key
  bool sets_target = false;
};

Edit ParseEdit(const std::vector<std::string>& assignments) {
  Edit edit;
  for (const std::string& assignment : assignments) {
    std::size_t equals = assignment.find('=');
    std::string key = assignment.substr(0, equals);
    const config::OwnKey* own = config::FindOwnKey(key.c_str());
    if (equals == std::string::npos || own == nullptr) {
      edit.record_assignments.push_back(assignment);
      if (equals == std::string::npos) continue;
      if (std::find(edit.record_keys.begin(), edit.record_keys.end(), key) ==
          edit.record_keys.end())
        edit.record_keys.push_back(key);
      if (key == config::kTargetKey) edit.sets_target = true;
      continue;
    }
    if (!own->settable) {
      throw Failure(key + " is written by the start, not by set or new", kExitUsage);
    }
    std::string value = assignment.substr(equals + 1);
    std::string why = OwnValueProblem(*own, value);
    if (!why.empty()) throw Failure(why);
    auto same = [&](const config::KeyWrite& write) { return write.key == key; };
    edit.section_keys.erase(
        std::remove_if(edit.section_keys.begin(), edit.section_keys.end(), same),
        edit.section_keys.end());
    edit.section_keys.push_back(
        {key, value.empty() ? std::nullopt : std::optional<std::string>(value)});
  }
  return edit;
}

// The slot of a peripheral field name, or -1 for any other field.
int PeripheralSlotOf(const std::string& key) {
  for (unsigned slot = 0; slot < config::kMaxPeripheralSlots; ++slot) {
    if (PeripheralField(slot, false).name == key || PeripheralField(slot, true).name == key) {
      return static_cast<int>(slot);
    }
  }
  return -1;
}

// Applies the edit's fields; a target given as a machine name alone becomes the catalog's whole
// text when the architecture's list has exactly one target of that machine.
void ApplyEdit(const Context& context, EmulatorOptions* record, const Edit& edit) {
  EmulatorOptions changed = *record;
  ApplyAssignments(&changed, edit.record_assignments);
  if (edit.sets_target) {
    std::string target = Text(changed.target, sizeof changed.target);
    std::vector<std::string> same = config::TargetsOfMachine(
        config::CIni(context.ini_path), Text(changed.arch, sizeof changed.arch), target);
    if (same.size() == 1 && same[0] != target) {
      std::string why = SetField(&changed, *FindField(config::kTargetKey), same[0]);
      if (!why.empty()) throw Failure(why);
    }
  }
  for (const std::string& key : edit.record_keys) {
    int slot = PeripheralSlotOf(key);
    if (slot >= 0 && static_cast<unsigned>(slot) >= changed.peri_num) {
      // A slot beyond the count is never read: storing it would report a change that no load
      // sees. The count is not raised behind the user's back either.
      throw Failure(key + " is beyond peri_num=" + std::to_string(changed.peri_num) +
                    " (slots 0.." + std::to_string(static_cast<int>(changed.peri_num) - 1) +
                    " are in use); give peri_num=" + std::to_string(slot + 1) + " too");
    }
  }
  *record = changed;
}

std::vector<config::KeyWrite> SectionOnlyValues(const Context& context, const std::string& name) {
  config::CIni ini(context.ini_path);
  std::vector<config::KeyWrite> values;
  for (const config::OwnKey& own : config::kOwnKeys) {
    std::string value = ini.GetString(name.c_str(), own.key, "");
    if (!value.empty()) values.push_back({own.key, value});
  }
  return values;
}

void PrintConfiguration(const Context& context, const EmulatorOptions& record) {
  std::vector<config::KeyWrite> extra =
      SectionOnlyValues(context, Text(record.name, sizeof record.name));
  if (context.json) {
    Json document = RecordJson(record);
    for (const config::KeyWrite& write : extra) document[write.key] = *write.value;
    PrintJson(document);
  } else {
    for (const std::string& line : RecordLines(record)) PrintLine(line);
    for (const config::KeyWrite& write : extra) PrintLine(write.key + "=" + *write.value);
  }
}

// Throws unless every key written reads back as written (another writer may have come between).
void CheckWritten(const Context& context, const std::string& name, const EmulatorOptions& wanted,
                  const Edit& edit) {
  EmulatorOptions stored = LoadRecord(name);
  std::vector<std::string> keys = edit.record_keys;
  keys.push_back(config::kArchKey);
  for (const std::string& key : keys) {
    const Field* field = FindField(key);
    if (field != nullptr && FieldValue(stored, *field) != FieldValue(wanted, *field)) {
      throw Failure("the store did not keep " + key + " of '" + name + "'" + InIni(context));
    }
  }
  config::CIni ini(context.ini_path);
  for (const config::KeyWrite& write : edit.section_keys) {
    if (ini.GetString(name.c_str(), write.key.c_str(), "") != write.value.value_or("")) {
      throw Failure("the store did not keep " + write.key + " of '" + name + "'" + InIni(context));
    }
  }
}

int Show(const Context& context, const std::string& name) {
  // One pass over the file keeping the name lists and this configuration's section.
  platform::ProfileReadScope scope(
      context.ini_path.c_str(),
      ConfigurationFilter(
          [&name](std::string_view section) { return SameProfileName(section, name); }, {}));
  PrintConfiguration(context, RequireConfiguration(context, name));
  return kExitDone;
}

// Why name cannot be given to a new configuration, beyond what the store refuses.
void CheckNewName(const Context& context, const std::string& name, const std::string& arch) {
  for (char c : name) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "0x%02X", byte);
      throw Failure("the name holds the control character " + std::string(code) +
                    "; a name is printed in tab-separated lines and JSON");
    }
  }
  if (!platform::IsWholeHostText(name)) {
    throw Failure("the name is not whole text of the system's encoding (on Linux UTF-8)");
  }
  if (name.size() >= sizeof EmulatorOptions::name) {
    throw Failure("the name has " + std::to_string(name.size()) + " bytes; a name has at most " +
                  std::to_string(sizeof EmulatorOptions::name - 1));
  }
  for (const std::string& registered : ConfigurationNames(nullptr)) {
    if (config::SameConfigurationName(registered, name)) {
      throw Failure("a configuration named '" + registered + "' exists already" +
                    (registered == name ? "" : " (names do not differ by letter case)") +
                    InIni(context));
    }
  }
  config::CIni ini(context.ini_path);
  std::string why = config::NameProblem(name, ini, arch);
  if (!why.empty()) throw Failure("the store refuses configuration '" + name + "': " + why);
  if (config::HasConfigurationSection(name, ini, arch)) {
    throw Failure("a section [" + name + "] that no architecture lists exists already" +
                  InIni(context) + "; remove it from the file or choose another name");
  }
}

// Saves the new configuration name (already checked by CheckNewName) with its record and the
// edit's own keys, and prints it; a refused save leaves nothing behind.
int SaveNew(const Context& context, const std::string& name, const EmulatorOptions& record,
            const Edit& edit, const std::string& made_from) {
  std::string final_arch = Text(record.arch, sizeof record.arch);
  CheckSavable(context, record);
  try {
    SaveChecked(context, record);
    if (!edit.section_keys.empty()) {
      std::string why =
          config::WriteConfigurationKeys(config::CIni(context.ini_path), name, edit.section_keys);
      if (!why.empty()) throw Failure("the store refuses configuration '" + name + "': " + why);
    }
    CheckWritten(context, name, record, edit);
  } catch (const Failure&) {
    // A refused new leaves nothing behind: the name did not exist before.
    DelEmulatorOptions(name.c_str(), final_arch.c_str());
    throw;
  }
  if (context.json) {
    PrintConfiguration(context, LoadRecord(name));
  } else {
    PrintLine("made '" + name + "' (" + final_arch + ")" + made_from);
  }
  return kExitDone;
}

int New(const Context& context, const std::string& name, const std::string& arch,
        const std::vector<std::string>& assignments) {
  RequireArchitecture(context, arch);
  auto lock = HoldStoreLock(context);
  CheckNewName(context, name, arch);
  Edit edit = ParseEdit(assignments);
  EmulatorOptions record;
  std::memset(&record, 0, sizeof record);
  SetEmulatorOptDefault(arch.c_str(), &record);
  std::string why = SetField(&record, *FindField("arch"), arch);
  if (!why.empty()) throw Failure(why);
  std::memcpy(record.name, name.c_str(), name.size() + 1);
  ApplyEdit(context, &record, edit);
  std::string final_arch = Text(record.arch, sizeof record.arch);
  if (final_arch != arch) RequireArchitecture(context, final_arch);
  return SaveNew(context, name, record, edit, "");
}

// The value of an own key after the writes (the last write of it), else stored.
std::string KeyAfter(const std::vector<config::KeyWrite>& writes, const std::string& key,
                     const std::string& stored) {
  for (auto write = writes.rbegin(); write != writes.rend(); ++write) {
    if (write->key == key) return write->value.value_or("");
  }
  return stored;
}

// new NAME --from OTHER: OTHER's record and copied own keys under name, with files and network
// of its own, then the given words.
int NewFrom(const Context& context, const std::string& name, const std::string& typed_from,
            const std::vector<std::string>& assignments) {
  Edit edit = ParseEdit(assignments);
  // Held over the choice of the network too, so that copies made at once get different ones.
  auto lock = HoldStoreLock(context);
  const std::string from = RegisteredName(context, typed_from);
  EmulatorOptions record = RequireConfiguration(context, from);
  const std::string arch = Text(record.arch, sizeof record.arch);
  RequireArchitecture(context, arch);
  CheckNewName(context, name, arch);
  std::memset(record.name, 0, sizeof record.name);
  std::memcpy(record.name, name.c_str(), name.size());
  // The start assigns the copy an adapter of its own; the original's stays the original's.
  std::memset(record.tap, 0, sizeof record.tap);
  // Two boards never share a file: a copy whose renamed file does not fit is refused.
  std::string renamed = RenameFilesAfter(&record, from, name);
  if (!renamed.empty()) {
    throw Failure("'" + from + "' cannot be copied under the name '" + name + "': " + renamed);
  }

  config::CIni ini(context.ini_path);
  std::vector<config::KeyWrite> keys;
  for (const config::OwnKey& own : config::kOwnKeys) {
    std::string value = ini.GetString(from.c_str(), own.key, "");
    if (own.copied && !value.empty()) keys.push_back({own.key, value});
  }
  std::string made_from = " from '" + from + "'";
  const launch::AdapterAddressing network = launch::AdapterAddressOfStart(ini, from);
  if (!network.address.empty()) {
    std::optional<std::string> free;
    {
      // One read of the file for every configuration's network; the save below is the
      // library's, which this copy of the reads would not see.
      platform::ProfileReadScope scope(context.ini_path.c_str());
      free = launch::NextFreeNetwork(ini, netadapter::ListHostInterfaces(), network.address,
                                     network.mask);
    }
    if (!free) {
      throw Failure("no network with the mask " + network.mask + " next to " + network.address +
                    " of '" + from + "' is free on this host and" + InIni(context) +
                    "; give the copy tap_ip=ADDRESS of a network of its own");
    }
    keys.push_back({config::kTapIpKey, *free});
  }
  keys.insert(keys.end(), edit.section_keys.begin(), edit.section_keys.end());
  const std::string tap_ip = KeyAfter(keys, config::kTapIpKey, "");
  const std::string tap_mask = KeyAfter(keys, config::kTapMaskKey, network.mask);
  if (!tap_ip.empty()) {
    const Field& knlcmd = *FindField(config::kKnlCmdKey);
    std::string why =
        SetField(&record, knlcmd, MovedGuestAddress(FieldValue(record, knlcmd), tap_ip, tap_mask));
    if (!why.empty()) throw Failure(why);
    made_from += ", network " + tap_ip + "/" + tap_mask;
  }
  // Nor a console port: a second board's emulator could not listen on the same one.
  const std::string port = ConsolePortOf(ini, record);
  std::string moved_port;
  if (!port.empty()) {
    std::vector<std::string> used;
    for (const std::string& other : ConfigurationNames(nullptr)) {
      used.push_back(ConsolePortOf(ini, LoadRecord(other)));
    }
    const std::string next = NextFreePort(port, used);
    if (next.empty()) {
      throw Failure("no TCP port after the console port " + port + " of '" + from + "' is free" +
                    InIni(context) +
                    "; give the copy a console port of its own (FIELD=VALUE after the copy)");
    }
    const std::string why = RenumberPort(&record, port, next);
    if (!why.empty()) throw Failure(why);
    moved_port = next;
  }
  ApplyEdit(context, &record, edit);
  // Said when it stands: words given after the copy win.
  if (!moved_port.empty() && ConsolePortOf(ini, record) == moved_port) {
    made_from += ", console port " + moved_port;
  }
  const std::string final_arch = Text(record.arch, sizeof record.arch);
  if (final_arch != arch) RequireArchitecture(context, final_arch);
  // Every own key is written once, as it ends up.
  Edit copy = edit;
  copy.section_keys.clear();
  for (const config::KeyWrite& write : keys) {
    auto same = [&](const config::KeyWrite& other) { return other.key == write.key; };
    copy.section_keys.erase(
        std::remove_if(copy.section_keys.begin(), copy.section_keys.end(), same),
        copy.section_keys.end());
    if (write.value) copy.section_keys.push_back(write);
  }
  return SaveNew(context, name, record, copy, made_from);
}

int Set(const Context& context, const std::string& typed_name,
        const std::vector<std::string>& assignments) {
  Edit edit = ParseEdit(assignments);
  auto lock = HoldStoreLock(context);
  const std::string name = RegisteredName(context, typed_name);
  EmulatorOptions record = RequireConfiguration(context, name);
  EmulatorOptions changed = record;
  ApplyEdit(context, &changed, edit);
  std::string old_arch = Text(record.arch, sizeof record.arch);
  std::string new_arch = Text(changed.arch, sizeof changed.arch);
  if (new_arch != old_arch) RequireArchitecture(context, new_arch);
  CheckSavable(context, changed);
  // Only the keys given are written, so a change of other keys meanwhile (another set, the
  // start's adapter) stays, and so do keys the record does not carry.
  std::vector<config::KeyWrite> keys;
  for (const std::string& key : edit.record_keys) {
    if (key == config::kArchKey) continue;
    keys.push_back({key, FieldValue(changed, *FindField(key))});
  }
  keys.insert(keys.end(), edit.section_keys.begin(), edit.section_keys.end());
  config::CIni ini(context.ini_path);
  std::string why = new_arch != old_arch
                        ? config::MoveConfiguration(ini, name, name, new_arch, keys)
                        : config::WriteConfigurationKeys(ini, name, keys);
  if (!why.empty()) throw Failure("the store refuses configuration '" + name + "': " + why);
  CheckWritten(context, name, changed, edit);
  if (new_arch != old_arch) {
    std::vector<std::string> names = ConfigurationNames(new_arch.c_str());
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      throw Failure("the store did not register '" + name + "' under " + new_arch + InIni(context));
    }
  }
  if (context.json) {
    PrintConfiguration(context, LoadRecord(name));
  } else {
    PrintLine("changed '" + name + "'");
  }
  return kExitDone;
}

int Remove(const Context& context, const std::string& typed_name, bool force) {
  auto lock = HoldStoreLock(context);
  const std::string name = RegisteredName(context, typed_name);
  EmulatorOptions record = RequireConfiguration(context, name);
  RequireWritable(context);
  // Without its configuration a running emulator is out of reach of ps and stop.
  std::vector<platform::RunningEmulator> running = RunningEmulators(context, record);
  RefuseAnotherUsersBoard(name, running, "was not removed", "stop it as that user first");
  if (!running.empty() && !force) {
    throw Failure("'" + name + "' is running (process " + std::to_string(running.front().pid) +
                  "); stop it first, or give --force to stop it and remove it");
  }
  bool failed = false;
  Json stopped = StopEmulators(context, name, running, &failed);
  if (failed) throw Failure("'" + name + "' was not removed: its emulator still runs");
  // The files the configuration names are the user's, whatever their names: read while the
  // record is there.
  std::vector<std::string> users_files;
  {
    const launch::EmulatorCommandLine line =
        launch::EmulatorCommandLineOf(config::CIni(context.ini_path), record);
    for (const launch::NamedFile& file : launch::FilesOfArguments(launch::Arguments(line))) {
      users_files.push_back(file.file);
    }
    const std::string log = launch::SerialLineOf(line).log_file;
    if (!log.empty()) users_files.push_back(log);
  }
  const std::string program = EmulatorProgram(context, record);
  // A name registered under several architectures (left by an older host) goes from all of
  // them; each delete also removes the section.
  for (const config::Registration& registration :
       config::FindRegistrations(config::CIni(context.ini_path), name)) {
    DelEmulatorOptions(registration.name.c_str(), registration.arch.c_str());
  }
  for (const std::string& left : ConfigurationNames(nullptr)) {
    if (config::SameConfigurationName(left, name)) {
      throw Failure("the store did not remove '" + name + "'" + InIni(context));
    }
  }
  // The files the host made for it go with it: a new configuration of the name is another
  // board, which finds no saved state, key, console lock or log mark of this one.
  launch::RemoveOwnFiles(context.work_dir, name, program, users_files);
  if (context.json) {
    PrintJson({{"name", name}, {"removed", true}, {"stopped", stopped}});
  } else {
    PrintLine("removed '" + name + "'");
  }
  return kExitDone;
}

}  // namespace

void AddStoreCommands(const CommandSet& set) {
  auto arch = std::make_shared<std::string>();
  CLI::App* list = AddCommand(set, set.app, "list", "the configurations, with their boards", true,
                              [arch](const Context& c) { return List(c, *arch); });
  list->add_option("--arch", *arch, "only the configurations of this architecture");

  auto name = std::make_shared<std::string>();
  CLI::App* show =
      AddCommand(set, set.app, "show", "every field of a configuration", true,
                 // Show finds the registered spelling inside its one pass over the file.
                 [name](const Context& c) { return Show(c, *name); });
  show->add_option("NAME", *name, "the configuration")->required();

  auto new_name = std::make_shared<std::string>();
  auto new_arch = std::make_shared<std::string>();
  auto new_from = std::make_shared<std::string>();
  auto new_fields = std::make_shared<std::vector<std::string>>();
  CLI::App* made = AddCommand(
      set, set.app, "new", "a configuration from the architecture's defaults or a copy of another",
      true, [=](const Context& c) {
        if (new_arch->empty() && new_from->empty()) {
          throw Failure("give --arch ARCH, or --from OTHER to copy a configuration", kExitUsage);
        }
        return new_from->empty() ? New(c, *new_name, *new_arch, *new_fields)
                                 : NewFrom(c, *new_name, *new_from, *new_fields);
      });
  made->add_option("NAME", *new_name, "the new configuration")->required();
  CLI::Option* arch_option = made->add_option("--arch", *new_arch, "its architecture");
  CLI::Option* from_option = made->add_option(
      "--from", *new_from,
      "a copy of this configuration, with files named after NAME and the next free network");
  arch_option->excludes(from_option);
  made->add_option("FIELD=VALUE", *new_fields, "fields that differ from the defaults");

  auto set_name = std::make_shared<std::string>();
  auto set_fields = std::make_shared<std::vector<std::string>>();
  CLI::App* change = AddCommand(set, set.app, "set", "change fields of a configuration", true,
                                [=](const Context& c) { return Set(c, *set_name, *set_fields); });
  change->add_option("NAME", *set_name, "the configuration")->required();
  change->add_option("FIELD=VALUE", *set_fields, "the fields to change")->required();

  auto rm_name = std::make_shared<std::string>();
  auto rm_force = std::make_shared<bool>(false);
  CLI::App* remove = AddCommand(set, set.app, "rm", "remove a configuration", true,
                                [=](const Context& c) { return Remove(c, *rm_name, *rm_force); });
  remove->add_option("NAME", *rm_name, "the configuration")->required();
  remove->add_flag("--force", *rm_force, "stop its emulator first when it runs");
}

}  // namespace velmor::tool

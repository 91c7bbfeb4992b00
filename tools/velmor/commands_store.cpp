// commands_store.cpp: list, show, new, set, rm: the configurations of the working directory.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/ini_layout.h"
#include "config/options.h"
#include "platform/profile.h"
#include "tools/velmor/commands.h"
#include "tools/velmor/emulator_stop.h"
#include "tools/velmor/fields.h"
#include "tools/velmor/library.h"
#include "tools/velmor/output.h"
#include "tools/velmor/record_text.h"

namespace velmor::tool {
namespace {

void RequireArchitecture(const Context& context, const std::string& arch) {
  if (!IsArchitecture(context, arch)) {
    throw Failure("no architecture '" + arch + "'" + InIni(context));
  }
}

int List(const Context& context, const std::string& arch) {
  // One pass over the file keeping the name lists and the fields listed below.
  platform::ProfileReadScope scope(
      context.ini_path.c_str(),
      ConfigurationFilter([](std::string_view) { return true; },
                          {config::kArchKey, config::kTargetKey, config::kCpuKey, config::kMemSzKey,
                           config::kMemTypeKey}));
  if (!arch.empty()) RequireArchitecture(context, arch);
  std::vector<std::string> names = ConfigurationNames(arch.empty() ? nullptr : arch.c_str());
  // Standard output stays an empty list; the person at the terminal learns that it is empty.
  if (names.empty()) {
    PrintProgress("no configurations" +
                  (arch.empty() ? std::string() : " of the architecture '" + arch + "'") +
                  InIni(context));
  }
  // The JSON list is written as it goes, laid out as PrintJson lays out a document.
  std::string json = "[";
  // One record for all: it is large, and each load sets every field listed here.
  EmulatorOptions record;
  std::memset(&record, 0, sizeof record);
  for (const std::string& name : names) {
    // A failed load leaves the record as a fresh one would be, not as the last name left it.
    if (config::LoadEmulatorOptions(&record, name.c_str()) == 0) {
      std::memset(&record, 0, sizeof record);
    }
    std::string memtype = Text(record.memtype, sizeof record.memtype);
    if (context.json) {
      json += json.size() == 1 ? "\n  {\n    \"name\": " : ",\n  {\n    \"name\": ";
      json += JsonString(name);
      json += ",\n    \"arch\": ";
      json += JsonString(Text(record.arch, sizeof record.arch));
      json += ",\n    \"target\": ";
      json += JsonString(Text(record.target, sizeof record.target));
      json += ",\n    \"cpu\": ";
      json += JsonString(Text(record.cpu, sizeof record.cpu));
      json += ",\n    \"memsz\": ";
      json += std::to_string(record.memsz);
      json += ",\n    \"memtype\": ";
      json += JsonString(memtype);
      json += "\n  }";
    } else {
      PrintLine(name + "\tarch=" + Text(record.arch, sizeof record.arch) +
                "\ttarget=" + Text(record.target, sizeof record.target) +
                "\tcpu=" + Text(record.cpu, sizeof record.cpu) +
                "\tmemory=" + std::to_string(record.memsz) + memtype);
    }
  }
  if (context.json) PrintLine(json.size() == 1 ? "[]" : json + "\n]");
  return kExitDone;
}

int Show(const Context& context, const std::string& name) {
  // One pass over the file keeping the name lists and this configuration's section.
  platform::ProfileReadScope scope(
      context.ini_path.c_str(),
      ConfigurationFilter(
          [&name](std::string_view section) { return SameProfileName(section, name); }, {}));
  EmulatorOptions record = RequireConfiguration(context, name);
  if (context.json) {
    PrintJson(RecordJson(record));
  } else {
    for (const std::string& line : RecordLines(record)) PrintLine(line);
  }
  return kExitDone;
}

int New(const Context& context, const std::string& name, const std::string& arch,
        const std::vector<std::string>& assignments) {
  RequireArchitecture(context, arch);
  std::vector<std::string> names = ConfigurationNames(nullptr);
  if (std::find(names.begin(), names.end(), name) != names.end()) {
    throw Failure("a configuration named '" + name + "' exists already" + InIni(context));
  }
  EmulatorOptions record;
  std::memset(&record, 0, sizeof record);
  SetEmulatorOptDefault(arch.c_str(), &record);
  std::string why = SetField(&record, *FindField("arch"), arch);
  if (why.empty() && name.size() >= sizeof record.name) {
    why = "the name has " + std::to_string(name.size()) + " bytes; a name has at most " +
          std::to_string(sizeof record.name - 1);
  }
  if (!why.empty()) throw Failure(why);
  std::memcpy(record.name, name.c_str(), name.size() + 1);
  ApplyAssignments(&record, assignments);
  std::string final_arch = Text(record.arch, sizeof record.arch);
  if (final_arch != arch) RequireArchitecture(context, final_arch);
  SaveChecked(context, record);
  if (!context.json) PrintLine("made '" + name + "' (" + final_arch + ")");
  if (context.json) PrintJson(RecordJson(record));
  return kExitDone;
}

int Set(const Context& context, const std::string& name,
        const std::vector<std::string>& assignments) {
  EmulatorOptions record = RequireConfiguration(context, name);
  EmulatorOptions changed = record;
  ApplyAssignments(&changed, assignments);
  std::string old_arch = Text(record.arch, sizeof record.arch);
  std::string new_arch = Text(changed.arch, sizeof changed.arch);
  if (new_arch != old_arch) {
    RequireArchitecture(context, new_arch);
    // Saving alone would leave the name registered under the old architecture too: the old
    // registration and section go first. The store's check runs before anything is deleted.
    CheckSavable(context, changed);
    DelEmulatorOptions(name.c_str(), old_arch.c_str());
    try {
      SaveChecked(context, changed);
    } catch (const Failure&) {
      SaveEmulatorOptions(&record);
      throw;
    }
  } else {
    SaveChecked(context, changed);
  }
  if (context.json) {
    PrintJson(RecordJson(changed));
  } else {
    PrintLine("changed '" + name + "'");
  }
  return kExitDone;
}

int Remove(const Context& context, const std::string& name, bool force) {
  EmulatorOptions record = RequireConfiguration(context, name);
  RequireWritable(context);
  // Without its configuration a running emulator is out of reach of ps and stop.
  std::vector<platform::RunningEmulator> running = RunningEmulators(context, record);
  if (!running.empty() && !force) {
    throw Failure("'" + name + "' is running (process " + std::to_string(running.front().pid) +
                  "); stop it first, or give --force to stop it and remove it");
  }
  bool failed = false;
  Json stopped = StopEmulators(context, name, running, &failed);
  if (failed) throw Failure("'" + name + "' was not removed: its emulator still runs");
  // A name registered under several architectures (left by an older host) goes from all of
  // them; each delete also removes the section.
  for (const std::string& arch : Architectures(context)) {
    std::vector<std::string> names = ConfigurationNames(arch.c_str());
    if (std::find(names.begin(), names.end(), name) != names.end()) {
      DelEmulatorOptions(name.c_str(), arch.c_str());
    }
  }
  std::vector<std::string> left = ConfigurationNames(nullptr);
  if (std::find(left.begin(), left.end(), name) != left.end()) {
    throw Failure("the store did not remove '" + name + "'" + InIni(context));
  }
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
  CLI::App* show = AddCommand(set, set.app, "show", "every field of a configuration", true,
                              [name](const Context& c) { return Show(c, *name); });
  show->add_option("NAME", *name, "the configuration")->required();

  auto new_name = std::make_shared<std::string>();
  auto new_arch = std::make_shared<std::string>();
  auto new_fields = std::make_shared<std::vector<std::string>>();
  CLI::App* made =
      AddCommand(set, set.app, "new", "a configuration from the architecture's defaults", true,
                 [=](const Context& c) { return New(c, *new_name, *new_arch, *new_fields); });
  made->add_option("NAME", *new_name, "the new configuration")->required();
  made->add_option("--arch", *new_arch, "its architecture")->required();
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

// guest_setup.cpp: finding the set-up script where the tool is installed or built.
#include "tools/velmor/guest_setup.h"

#include <filesystem>
#include <system_error>

#include "common/shell_word.h"
#include "config/ini.h"
#include "config/ini_layout.h"
#include "launch/start_decisions.h"
#include "platform/module_path.h"
#include "platform/process.h"
#include "tools/velmor/library.h"

namespace fs = std::filesystem;

namespace velmor::tool {
namespace {

// Adds a helpful command to error messages about missing guest files; it runs nothing itself.
// NameGuestSetUp takes each finding's field, looks up the file the record holds there and asks
// MadeByGuestSetUp whether its name is in the list below. GuestSetUpCommand then words the command
// for the host, with the script's path from FoundScript where shell scripts run.
constexpr const char* kGuestSetUpFiles[] = {"vmlinuz", "vexpress-v2p-ca9.dtb", "initramfs.cpio.gz"};

// Where the packages put the script, from the tool's own folder (bin/): the .deb's share/velmor,
// the ZIP's scripts.
constexpr const char* kInstalledScriptFolders[] = {"../share/velmor", "../scripts"};

// Returns the first script that exists, installed folders before the source folder, or an empty
// string when there is none.
std::string FoundScript() {
  // With an error code the file queries do not throw: a folder that cannot be read counts as
  // having no script, and the search goes on.
  std::error_code ec;
  const fs::path tool = fs::u8path(platform::HostExecutablePath());
  for (const char* folder : kInstalledScriptFolders) {
    const fs::path script = tool.parent_path() / folder / kGuestSetUpScript;
    // Folds the ".." away for display: a tool in /usr/bin gives /usr/share/velmor and not
    // /usr/bin/../share/velmor.
    if (fs::is_regular_file(script, ec)) return fs::weakly_canonical(script, ec).u8string();
  }
#ifdef VELMOR_SOURCE_SCRIPTS
  // A tool run from its build folder: the repository's own.
  const fs::path source = fs::u8path(VELMOR_SOURCE_SCRIPTS) / kGuestSetUpScript;
  if (fs::is_regular_file(source, ec)) return source.u8string();
#endif
  return std::string();
}

}  // namespace

// Compares the last part of the path alone, letter case included: "images/vmlinuz" matches,
// "vmlinuz.old" does not. An empty path matches nothing, which NameGuestSetUp relies on.
bool MadeByGuestSetUp(const std::string& file) {
  const std::string name = fs::u8path(file).filename().u8string();
  for (const char* made : kGuestSetUpFiles) {
    if (name == made) return true;
  }
  return false;
}

std::string GuestSetUpCommand(const Context& context) {
  if (!platform::ShellScriptsRunOnHost()) {
    // The package's script, run where bash and Debian's packages are, makes the files apart.
    return std::string("bash ") + kGuestSetUpScript +
           " DEST on Debian 12 or in its WSL (the script is scripts\\" + kGuestSetUpScript +
           " of the velmor package; README.txt says how), then copy the files from DEST into "
           "this folder";
  }
  std::string script = FoundScript();
  // The packaged location is named even when no script was found, so that the message still shows
  // a full command.
  if (script.empty()) script = std::string("/usr/share/velmor/") + kGuestSetUpScript;
  return "bash " + common::ShellWord(script) + " " + common::ShellWord(context.work_dir);
}

void NameGuestSetUp(const Context& context, const EmulatorOptions& record,
                    std::vector<launch::Finding>& findings) {
  // Gives the file behind a finding's field. Slots beyond those in use are not searched, and a
  // field of another kind gives an empty text, which leaves its finding unchanged.
  auto value_of = [&record](const std::string& field) -> std::string {
    if (field == config::kOsKey) return Text(record.os, sizeof record.os);
    if (field == config::kInitrdKey) return Text(record.initrd, sizeof record.initrd);
    const std::uint32_t used = launch::PeripheralSlotsInUse(record);
    for (std::uint32_t i = 0; i < used; ++i) {
      if (field == config::FormatName(config::kPeriParamKeyFormat, i)) {
        return Text(record.peri_slots[i].peri_param, sizeof record.peri_slots[i].peri_param);
      }
    }
    return std::string();
  };
  for (launch::Finding& finding : findings) {
    if (finding.severity != launch::Severity::kError) continue;
    // The kind of error is recognised by its wording, so this text must stay in step with the
    // message that the start checks write.
    if (finding.message.find("does not exist") == std::string::npos) continue;
    if (!MadeByGuestSetUp(value_of(finding.field))) continue;
    finding.message += " It is one of the Linux guest's files, which its set-up makes: " +
                       GuestSetUpCommand(context) + ".";
  }
}

}  // namespace velmor::tool

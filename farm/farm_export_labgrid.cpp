// farm_export_labgrid.cpp: a labgrid environment: a target whose QEMUDriver starts the board
// and whose ShellDriver reaches the shell on its console.
#include <optional>
#include <string>

#include "farm/farm_export.h"
#include "platform/program_search.h"

namespace velmor::farm {
namespace {

// The images QEMUDriver names with keys of its own; every other one goes into extra_args.
bool IsDriverImage(const std::string& key) {
  return key == "kernel" || key == "dtb" || key == "bios";
}

// ShellDriver must be given a login prompt and a user even for a shell that needs no login;
// the guest never shows this prompt, so the user is never typed.
constexpr char kUnusedLoginPrompt[] = "login: ";
constexpr char kUnusedUser[] = "root";
// Seconds ShellDriver waits for the prompt after the power-on.
constexpr int kLoginSeconds = 120;

// The program the start would run, as an absolute path: labgrid takes a relative tool path,
// even a bare name, from the environment file's folder.
std::string ToolPath(const FarmRun& run, std::vector<std::string>& warnings) {
  std::optional<std::string> found = platform::FindProgram(run.work_dir, run.program);
  if (found) return PathFromWorkDir(run.work_dir, *found);
  warnings.push_back("the emulator program '" + run.program +
                     "' is not found on this host: "
                     "the environment names it as the catalog does");
  return run.program;
}

}  // namespace

FarmFile LabgridEnvironment(const FarmRun& run) {
  FarmParts parts = SortArguments(run);
  FarmFile file;
  file.warnings = parts.warnings;
  std::string& text = file.text;

  text += "# labgrid environment of the velmor configuration '" + run.name + "', from the record\n";
  text += "# and catalog its start uses; the files are this host's, as the start finds them.\n";
  text += "targets:\n  main:\n    drivers:\n      QEMUDriver:\n";
  text += "        qemu_bin: qemu\n";
  text += "        machine: " + YamlScalar(parts.machine) + "\n";
  if (parts.cpu.empty()) {
    throw ExportRefused("the configuration '" + run.name +
                        "' names no CPU and the machine facts hold "
                        "none for '" +
                        parts.machine + "': QEMUDriver needs one (set cpu)");
  }
  text += "        cpu: " + YamlScalar(parts.cpu) + "\n";
  text += "        memory: " + YamlScalar(parts.memory) + "\n";

  std::vector<std::string> extra;
  bool has_kernel = false;
  for (const FarmImage& image : parts.images) {
    WarnAboutMissingImage(run, image.path, file.warnings);
    if (IsDriverImage(image.key)) {
      // Only the first of a kind has the driver's key; a numbered one goes to extra_args.
      text += "        " + image.key + ": " + image.key + "\n";
      if (image.key == "kernel") has_kernel = true;
    } else {
      extra.push_back(image.option);
      extra.push_back(PathFromWorkDir(run.work_dir, image.path));
    }
  }
  if (!parts.kernel_command_line.empty()) {
    if (has_kernel) {
      text += "        boot_args: " + YamlScalar(parts.kernel_command_line) + "\n";
    } else {
      file.warnings.push_back(
          "the kernel command line is not exported: there is no kernel to "
          "take it");
    }
  }
  if (!parts.nic.empty()) {
    extra.push_back("-net");
    extra.push_back(parts.nic);
    if (!parts.net_backend.empty()) {
      extra.push_back("-net");
      extra.push_back(parts.net_backend);
    }
  }
  for (const std::vector<std::string>& words : parts.extra)
    extra.insert(extra.end(), words.begin(), words.end());
  text += "        # QEMUDriver has no initrd or SD-card key and its nic key came only after\n";
  text += "        # labgrid 0.4.1: those go into extra_args, as the start passes them.\n";
  text += "        extra_args: " + YamlScalar(ShellLine(extra)) + "\n";
  AppendLeftOut(text, parts.left_out, "        ");

  if (!run.shell_prompt.empty()) {
    text += "      ShellDriver:\n";
    text += "        prompt: " + YamlScalar(RegexLiteral(run.shell_prompt)) + "\n";
    text += "        # The guest's shell needs no login: this prompt never shows.\n";
    text += "        login_prompt: " + YamlScalar(kUnusedLoginPrompt) + "\n";
    text += "        username: " + YamlScalar(kUnusedUser) + "\n";
    text += "        login_timeout: " + std::to_string(kLoginSeconds) + "\n";
  } else {
    text += "      # No ShellDriver: the board gives no shell on its console (key shell_prompt).\n";
    file.warnings.push_back(
        "the configuration has no shell_prompt: the environment has no "
        "ShellDriver");
  }

  text += "tools:\n  qemu: " + YamlScalar(ToolPath(run, file.warnings)) + "\n";
  bool any_image = false;
  for (const FarmImage& image : parts.images) {
    if (!IsDriverImage(image.key)) continue;
    if (!any_image) text += "images:\n";
    any_image = true;
    text += "  " + image.key + ": " + YamlScalar(PathFromWorkDir(run.work_dir, image.path)) + "\n";
  }
  return file;
}

}  // namespace velmor::farm

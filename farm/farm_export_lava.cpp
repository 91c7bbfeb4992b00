// farm_export_lava.cpp: a LAVA job for the qemu device type: deploy to tmpfs, boot with method
// qemu, and a smoke test of one command on the console.
#include <set>
#include <string>

#include "common/shell_word.h"
#include "farm/farm_export.h"

namespace velmor::farm {
namespace {

// The architectures the qemu device type knows, and the program it runs for each.
const std::set<std::string> kLavaArchitectures = {
    "arm64",  "arm",    "aarch64", "amd64", "x86_64", "hppa",    "i386",  "mips",
    "mipsel", "mips64", "nios2",   "ppc",   "ppc64",  "riscv64", "sparc", "sparc64"};

std::string LavaProgram(const std::string& arch) {
  if (arch == "arm64" || arch == "aarch64") return "qemu-system-aarch64";
  if (arch == "amd64" || arch == "x86_64") return "qemu-system-x86_64";
  return "qemu-system-" + arch;
}

// The file name of a program path, without ".exe".
std::string ProgramName(const std::string& program) {
  std::string name = program.substr(program.find_last_of("/\\") + 1);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0)
    name.resize(name.size() - 4);
  return name;
}

// The smoke test's command prints a line the command itself does not hold, so the echo of the
// typed command cannot pass for its output.
constexpr char kSmokeCommand[] = "echo velmor-smoke-$((6*7))";
constexpr char kSmokeOutput[] = "velmor-smoke-42";

// Minutes of the job and its actions: a board of the example boots in seconds.
constexpr int kJobMinutes = 10;
constexpr int kDeployMinutes = 2;
constexpr int kBootMinutes = 3;
constexpr int kTestMinutes = 2;

std::string Minutes(int minutes, const std::string& indent) {
  return indent + "timeout:\n" + indent + "  minutes: " + std::to_string(minutes) + "\n";
}

}  // namespace

FarmFile LavaJob(const FarmRun& run, const std::string& url_base) {
  FarmParts parts = SortArguments(run);
  FarmFile file;
  file.warnings = parts.warnings;
  std::vector<std::string> left_out = parts.left_out;
  std::string& text = file.text;

  text +=
      "# LAVA job of the velmor configuration '" + run.name + "', from the record and catalog\n";
  text += "# its start uses: the device type qemu runs the same board.\n";
  text += "device_type: qemu\n";
  text += "job_name: " + YamlScalar("velmor " + run.name) + "\n";
  text += "priority: medium\nvisibility: public\n";
  text += "timeouts:\n  job:\n    minutes: " + std::to_string(kJobMinutes) + "\n";

  // The context: only the device type's own variables (a server refuses any other).
  text += "context:\n";
  if (kLavaArchitectures.count(run.arch) != 0) {
    text += "  arch: " + YamlScalar(run.arch) + "\n";
  } else {
    left_out.push_back("arch " + run.arch + ": the qemu device type does not know it");
    file.warnings.push_back("the architecture '" + run.arch +
                            "' is not one of the qemu device type's; the job names none");
  }
  if (!run.program.empty() && ProgramName(run.program) != LavaProgram(run.arch)) {
    file.warnings.push_back("the catalog's emulator '" + run.program +
                            "' is not used: the worker "
                            "runs its own " +
                            LavaProgram(run.arch));
  }
  text += "  machine: " + YamlScalar(parts.machine) + "\n";
  if (!parts.cpu.empty()) {
    text += "  cpu: " + YamlScalar(parts.cpu) + "\n";
  } else {
    file.warnings.push_back("the configuration names no CPU and the machine facts hold none for '" +
                            parts.machine + "': the qemu device type passes its own default");
  }
  if (!parts.memory.empty()) text += "  memory: " + YamlScalar(parts.memory) + "\n";
  if (!parts.nic.empty()) {
    // The device type always adds "-net nic,MODEL,macaddr=..." and its own MAC address.
    text += "  # the card gets the MAC address of the device dictionary (mac_addr)\n";
    if (parts.nic != "nic") {
      text += "  model: " + YamlScalar(parts.nic.substr(parts.nic.find(',') + 1)) + "\n";
    } else if (!run.nic_model.empty()) {
      text += "  model: " + YamlScalar("model=" + run.nic_model) + "\n";
    } else {
      file.warnings.push_back("no network card model is known for the machine '" + parts.machine +
                              "' (catalog section nic_model): the qemu device type adds "
                              "model=virtio, which the machine may refuse");
    }
    if (!parts.net_backend.empty()) {
      text += "  netdevice: " + YamlScalar(parts.net_backend) + "\n";
    }
  }
  if (!parts.extra.empty()) {
    // One option and its value per entry: the dispatcher splits the line at blanks.
    text += "  extra_options:\n";
    for (const std::vector<std::string>& words : parts.extra) {
      text += "  - " + YamlScalar(ShellLine(words)) + "\n";
    }
  }
  AppendLeftOut(text, left_out, "");

  text += "actions:\n- deploy:\n    to: tmpfs\n" + Minutes(kDeployMinutes, "    ");
  text += "    images:\n";
  bool has_kernel = false;
  for (const FarmImage& image : parts.images) {
    std::string image_arg = image.option + " {" + image.key + "}";
    if (image.option == "-kernel") {
      has_kernel = true;
      if (!parts.kernel_command_line.empty()) {
        image_arg += " -append " + common::ShellWord(parts.kernel_command_line);
      }
    }
    text += "      " + image.key + ":\n";
    text += "        image_arg: " + YamlScalar(image_arg) + "\n";
    text += "        url: " + YamlScalar(ImageUrl(run, image.path, url_base, file.warnings)) + "\n";
    WarnAboutMissingImage(run, image.path, file.warnings);
  }
  if (parts.images.empty()) {
    file.warnings.push_back(
        "the configuration names no kernel or image: the job deploys nothing "
        "and a server refuses it");
  }
  if (!has_kernel && !parts.kernel_command_line.empty()) {
    file.warnings.push_back(
        "the kernel command line is not exported: there is no kernel to "
        "take it");
  }

  text += "- boot:\n    method: qemu\n    media: tmpfs\n" + Minutes(kBootMinutes, "    ");
  const std::string& prompt = !run.shell_prompt.empty() ? run.shell_prompt : run.ready_text;
  if (!prompt.empty()) {
    text += "    prompts:\n    - " + YamlScalar(RegexLiteral(prompt)) + "\n";
  }
  if (run.shell_prompt.empty() && !run.ready_text.empty()) {
    // A board without a shell prints no kernel banner either: the boot waits for its text alone.
    text += "    parameters:\n      kernel-start-message: ''\n";
  }
  if (prompt.empty()) {
    file.warnings.push_back(
        "the configuration has neither shell_prompt nor ready_text: the job "
        "does not wait for the board to come up");
  }

  if (!run.shell_prompt.empty()) {
    text += "- test:\n" + Minutes(kTestMinutes, "    ");
    text += "    interactive:\n    - name: velmor-smoke\n";
    text += "      prompts:\n      - " + YamlScalar(RegexLiteral(run.shell_prompt)) + "\n";
    text += "      script:\n      - name: echo\n";
    text += "        command: " + YamlScalar(kSmokeCommand) + "\n";
    text += "        successes:\n        - message: " + YamlScalar(kSmokeOutput) + "\n";
  } else {
    text += "# No smoke test: the board gives no shell on its console (key shell_prompt).\n";
    file.warnings.push_back("the configuration has no shell_prompt: the job has no smoke test");
  }
  return file;
}

}  // namespace velmor::farm

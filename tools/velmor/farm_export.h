// farm_export.h: a configuration handed to a test farm's engine (a LAVA job, a labgrid
// environment), read from exactly the emulator arguments the start passes.
#pragma once

#include <string>
#include <vector>

#include "tools/velmor/context.h"

namespace velmor::tool {

// One option of the emulator's command line and its value (none for a flag).
struct EmulatorArgument {
  std::string option;
  std::string value;
  bool has_value = false;
};

// What the start would run for a configuration, and what the engines need besides.
struct FarmRun {
  std::string name;
  std::string work_dir;
  std::string arch;
  // The catalog's emulator program, as the start looks it up.
  std::string program;
  // The options of the start's command line, in their order.
  std::vector<EmulatorArgument> arguments;
  // Whether the configuration opens a display window (the engines never do).
  bool display = false;
  // The configuration's shell_prompt and ready_text keys ("" when absent).
  std::string shell_prompt;
  std::string ready_text;
  // The machine's network card model and default CPU: the catalog's nic_model section, else
  // the table of machine facts ("" when neither knows).
  std::string nic_model;
  std::string default_cpu;
};

// Throws Failure for a configuration that is not registered.
FarmRun ReadFarmRun(const Context& context, const std::string& name);

// An engine's file and what it had to leave out.
struct FarmFile {
  std::string text;
  std::vector<std::string> warnings;
};

// A LAVA job for the qemu device type; url_base "" gives file URLs of the working directory.
FarmFile LavaJob(const FarmRun& run, const std::string& url_base);
// A labgrid environment with a QEMUDriver and (with a shell prompt) a ShellDriver.
FarmFile LabgridEnvironment(const FarmRun& run);

// --- pieces shared by both engines ---

// An image option of the start: its engine key, the option and the file as the start passes it.
struct FarmImage {
  std::string key;
  std::string option;
  std::string path;
};

// The start's arguments sorted into what both engines take in their own keys, what goes to
// their extra arguments, and what neither can take (a comment for the file; the warnings go
// with it).
struct FarmParts {
  std::string machine;
  std::string cpu;
  std::string memory;
  std::string kernel_command_line;
  std::vector<FarmImage> images;
  // The first "-net nic..." and the backend after it ("" when the start passes none).
  std::string nic;
  std::string net_backend;
  // Every other option with its value, for the engine's extra arguments.
  std::vector<std::vector<std::string>> extra;
  std::vector<std::string> left_out;
  std::vector<std::string> warnings;
};

// Sorts run's arguments; the CPU falls back to the machine's default with a note.
FarmParts SortArguments(const FarmRun& run);

// Adds what was left out as "# " comment lines, each with indent.
void AppendLeftOut(std::string& text, const std::vector<std::string>& left_out,
                   const std::string& indent);

// The options that name a file the emulator reads, and the image key each gets in the engines'
// files; nullptr for an option that names none.
const char* ImageKey(const std::string& option);

// text as a YAML scalar: plain when that reads back the same, else quoted.
std::string YamlScalar(const std::string& text);

// text as a regular expression that matches it literally: both engines take prompts as Python
// regular expressions, the catalog's keys hold plain text.
std::string RegexLiteral(const std::string& text);

// One argument as a POSIX shell word, which both engines' splitters (Python's shlex and
// pexpect's) give back unchanged.
std::string ShellWord(const std::string& argument);

// Arguments joined into one line of shell words.
std::string ShellLine(const std::vector<std::string>& arguments);

// Whether path is absolute on either host ("/x", "\x", "C:...").
bool IsAbsolutePath(const std::string& path);

// path as the emulator sees it from the working directory, absolute, with "/" separators.
std::string PathFromWorkDir(const std::string& work_dir, const std::string& path);

// The URL an engine fetches the file at: under url_base when given (a relative path keeps its
// folders, an absolute one only its file name, with a warning), else a file URL.
std::string ImageUrl(const FarmRun& run, const std::string& path, const std::string& url_base,
                     std::vector<std::string>& warnings);

// A warning for every image file that is not there as seen from the working directory.
void WarnAboutMissingImage(const FarmRun& run, const std::string& path,
                           std::vector<std::string>& warnings);

}  // namespace velmor::tool

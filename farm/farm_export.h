// farm_export.h: a configuration handed to a test farm's engine (a LAVA job, a labgrid
// environment), read from exactly the emulator arguments the start passes.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "Velmor.h"
#include "launch/emulator_arguments.h"

namespace velmor::config {
class CIni;
}

namespace velmor::farm {

// An engine's file that cannot be written for the configuration; what() says why.
class ExportRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the start would run for a configuration, and what the engines need besides.
struct FarmRun {
  std::string name;
  std::string work_dir;
  std::string arch;
  // The catalog's emulator program, as the start looks it up.
  std::string program;
  // The start's command line, as the start builds it.
  launch::EmulatorCommandLine command_line;
  // Whether the configuration opens a display window (the engines never do).
  bool display = false;
  // The configuration's shell_prompt and ready_text keys ("" when absent).
  std::string shell_prompt;
  std::string ready_text;
  // The machine's network card model and default CPU: the catalog's nic_model section, else
  // the table of machine facts ("" when neither knows).
  std::string nic_model;
  std::string default_cpu;
  // What the export found before the engine's file was written (images made or left out).
  std::vector<std::string> warnings;
};

// The images the start would make for record (the start's own image step), made here as the
// start makes them, each with a warning: the engine runs the job as written, and the job names
// them. One still not there afterwards (the image tool missing or failing) is left out of
// run's command line, with a warning.
void MakeStartImages(FarmRun& run, const config::CIni& ini, const EmulatorOptions& record);

// One option of the command line and its values (none for a flag), read within the piece it
// stands in: an option of the catalog's templates takes the words after it up to the next
// option of the same piece, so a flag before another peripheral never takes its words.
struct FarmOption {
  std::string option;
  std::vector<std::string> values;
  launch::ArgumentSource source = launch::ArgumentSource::kName;
  std::uint32_t slot = 0;
};

// The options of the command line, in their order.
std::vector<FarmOption> OptionsOf(const launch::EmulatorCommandLine& line);

// The first value of an option, "" for a flag.
std::string FirstValue(const FarmOption& option);

// An engine's file and what it had to leave out.
struct FarmFile {
  std::string text;
  std::vector<std::string> warnings;
};

// A LAVA job for the qemu device type; url_base "" gives file URLs of the working directory.
FarmFile LavaJob(const FarmRun& run, const std::string& url_base);
// A labgrid environment with a QEMUDriver and (with a shell prompt) a ShellDriver. Throws
// ExportRefused for a board without a CPU, which QEMUDriver cannot start.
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

// Arguments joined into one line of shell words (common/shell_word.h), which both engines'
// splitters (Python's shlex and pexpect's) give back unchanged.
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

}  // namespace velmor::farm

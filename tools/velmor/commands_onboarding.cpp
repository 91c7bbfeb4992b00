// commands_onboarding.cpp: fields and init, the commands a newcomer starts with; neither needs
// an Emulator.ini.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_access.h"
#include "tools/velmor/commands.h"
#include "tools/velmor/embedded_examples.h"
#include "tools/velmor/field_reference.h"
#include "tools/velmor/output.h"

namespace fs = std::filesystem;

namespace velmor::tool {
namespace {

// Explains the configuration fields and fills a new working directory from an example built into
// the program. Fields prints the table of field references, as text or JSON. Init picks the files
// of one example, checks that the folder has no Emulator.ini, then writes the files that are
// missing through WriteNewFile. The catalog is held back to the end, because its presence is what
// makes a later init refuse.
std::string KindText(const FieldReference& field) {
  // Zero stands for no stated limit. A kind "text" with 32 gives "text, at most 32 bytes", with 0
  // just "text".
  if (field.max_bytes == 0) return field.kind;
  return field.kind + ", at most " + std::to_string(field.max_bytes) + " bytes";
}

// A text of the field reference as a terminal shows it: the README's table marks code with
// backquotes, which a person reading the terminal would see as such.
std::string PlainText(const std::string& text) {
  std::string plain;
  for (char c : text) {
    if (c != '`') plain += c;
  }
  return plain;
}

int Fields(const Context& context) {
  if (context.json) {
    Json list = Json::array();
    for (const FieldReference& field : FieldReferences()) {
      list.push_back({{"name", field.name},
                      {"kind", field.kind},
                      {"max_bytes", field.max_bytes},
                      {"unit", field.unit},
                      {"default", field.default_value},
                      {"meaning", field.meaning},
                      {"command_line", field.command_line}});
    }
    PrintJson(list);
    return kExitDone;
  }
  PrintLine(
      "The fields of a configuration, in the order Emulator.ini holds them. velmor new "
      "starts from the\narchitecture's [ARCH_default] section; a key missing there or in "
      "a configuration reads as\nthe default below.");
  for (const FieldReference& field : FieldReferences()) {
    PrintLine("");
    PrintLine(field.name + "  (" + KindText(field) + "; default " +
              (field.default_value.empty() ? "empty" : field.default_value) + ")");
    PrintLine("    unit: " + PlainText(field.unit));
    PrintLine("    " + PlainText(field.meaning));
    PrintLine("    command line: " + PlainText(field.command_line));
  }
  return kExitDone;
}

// The example a plain `velmor init` writes.
constexpr char kDefaultExample[] = "vexpress-a9";
// Init compares this with the example's own paths, so a catalog is recognised only when it lies at
// the top of the example under exactly this name.
constexpr char kIniName[] = "Emulator.ini";

// Returns pointers to the embedded entries, not copies, in the order of the table. An empty result
// is how Init learns that the example does not exist.
std::vector<const ExampleFile*> ExampleFiles(const std::string& example) {
  std::vector<const ExampleFile*> files;
  for (const ExampleFile& file : EmbeddedExampleFiles()) {
    if (file.example == example) files.push_back(&file);
  }
  return files;
}

std::string ExampleNames() {
  std::string names;
  for (const ExampleFile& file : EmbeddedExampleFiles()) {
    std::string name = file.example;
    if (names.find(name) == std::string::npos) names += (names.empty() ? "" : ", ") + name;
  }
  return names;
}

// Writes one file that is not there yet; throws with the reason when it cannot.
void WriteNewFile(const fs::path& path, const ExampleFile& file) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec)
    throw Failure("cannot make the folder " + path.parent_path().string() + ": " + ec.message());
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.bytes), static_cast<std::streamsize>(file.size));
    out.close();
    if (!out) throw Failure("cannot write " + path.string());
  }
  if (file.executable) platform::AllowRunning(path.u8string());
}

// The example's name and the absence of Emulator.ini are both checked before the first folder is
// made, so a refused init leaves the disk as it was.
int Init(const Context& context, const std::string& example) {
  std::vector<const ExampleFile*> files = ExampleFiles(example);
  if (files.empty()) {
    throw Failure("no example named '" + example + "'; the examples are: " + ExampleNames(),
                  kExitUsage);
  }
  const fs::path folder(context.work_dir);
  const fs::path ini = folder / kIniName;
  // With an error code the status calls below do not throw. A path that cannot be examined gives a
  // type other than not_found and so counts as present.
  std::error_code ec;
  // Anything by that name (a file, a folder, a link) is the user's: init changes nothing then.
  if (fs::symlink_status(ini, ec).type() != fs::file_type::not_found) {
    throw Failure(ini.string() +
                  " exists already; velmor init changes nothing in a working "
                  "directory that has one");
  }
  fs::create_directories(folder, ec);
  if (ec) throw Failure("cannot make the folder " + folder.string() + ": " + ec.message());
  std::vector<std::string> made;
  std::vector<std::string> kept;
  // Emulator.ini comes last: until it is there, a stopped init can simply be run again.
  const ExampleFile* catalog = nullptr;
  for (const ExampleFile* file : files) {
    if (std::string(file->path) == kIniName) {
      catalog = file;
      continue;
    }
    const fs::path path = folder / fs::u8path(file->path);
    // The status is that of the link itself, so even a link to nowhere is kept and not written
    // through.
    if (fs::symlink_status(path, ec).type() != fs::file_type::not_found) {
      kept.push_back(file->path);
      continue;
    }
    WriteNewFile(path, *file);
    made.push_back(file->path);
  }
  // Stays null when the example holds no catalog; init then ends without making one.
  if (catalog != nullptr) {
    WriteNewFile(ini, *catalog);
    made.push_back(kIniName);
  }
  if (context.json) {
    PrintJson({{"folder", folder.string()}, {"example", example}, {"made", made}, {"kept", kept}});
    return kExitDone;
  }
  PrintLine("made the working directory " + folder.string() + " from the example " + example + ":");
  for (const std::string& path : made) PrintLine("  " + path);
  for (const std::string& path : kept) PrintLine("  " + path + " (there already: kept as it was)");
  PrintLine("next: velmor list, velmor check NAME, velmor fields; velmor new NAME --arch arm");
  return kExitDone;
}

}  // namespace

void AddOnboardingCommands(const CommandSet& set) {
  auto example = std::make_shared<std::string>(kDefaultExample);
  CLI::App* init = AddCommandWithoutIni(
      set, set.app, "init",
      "make the working directory ready: the example's catalog and configuration, drv/ with "
      "the adapter tools; nothing is overwritten",
      true, [example](const Context& c) { return Init(c, *example); });
  init->add_option("--example", *example,
                   "the example to start from, one of " + ExampleNames() + " (default " +
                       std::string(kDefaultExample) + ")");
  AddCommandWithoutIni(set, set.app, "fields",
                       "every configuration field: meaning, unit, default, command-line effect",
                       true, Fields);
}

}  // namespace velmor::tool

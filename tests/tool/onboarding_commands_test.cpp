// onboarding_commands_test.cpp: fields and init, which work in a folder without Emulator.ini, and
// the field table of the README, which must say what the tool says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/tool/tool_fixture.h"

#ifdef _WIN32
#include <windows.h>

#include "tests/netadapter/adapter_tests_mutex.h"
#endif

namespace velmor::test {
namespace {

using OnboardingCommands = ToolTest;

// The README's table of the fields as `velmor fields --json` gives it: one row per field.
std::string FieldTable(const Json& fields) {
  std::string table =
      "| field | type | unit | default | meaning | command line |\n|---|---|---|---|---|---|\n";
  for (const Json& field : fields) {
    std::string type = field["kind"].get<std::string>();
    if (field["max_bytes"].get<unsigned>() != 0) {
      type += ", at most " + std::to_string(field["max_bytes"].get<unsigned>()) + " bytes";
    }
    const std::string fallback = field["default"].get<std::string>();
    table += "| `" + field["name"].get<std::string>() + "` | " + type + " | " +
             field["unit"].get<std::string>() + " | " + (fallback.empty() ? "empty" : fallback) +
             " | " + field["meaning"].get<std::string>() + " | " +
             field["command_line"].get<std::string>() + " |\n";
  }
  return table;
}

TEST_F(OnboardingCommands, FieldsDescribeEveryFieldThatShowGives) {
  Json fields = VelmorJson({"fields", "--json"});
  ASSERT_TRUE(fields.is_array());
  std::set<std::string> described;
  for (const Json& field : fields) {
    described.insert(field["name"].get<std::string>());
    for (const char* text : {"unit", "meaning", "command_line"}) {
      EXPECT_FALSE(field[text].get<std::string>().empty()) << field["name"] << " has no " << text;
    }
  }
  // Every key of a configuration with all its peripheral slots in use.
  ASSERT_EQ(Velmor({"set", "demo", "peri_num=16"}).exit_code, 0);
  const Json shown = VelmorJson({"show", "demo", "--json"});
  for (const auto& [key, value] : shown.items()) {
    if (key == "name") continue;
    if (key == "peripherals") {
      EXPECT_EQ(value.size(), 16u);
      EXPECT_TRUE(described.count("peri0..peri15"));
      EXPECT_TRUE(described.count("peri_param0..peri_param15"));
      continue;
    }
    EXPECT_TRUE(described.count(key)) << "velmor fields does not describe " << key;
  }
  // The defaults are what a missing key loads as, not the catalog's.
  for (const Json& field : fields) {
    if (field["name"] == "display") {
      EXPECT_EQ(field["default"], "1");
    } else if (field["name"] == "memsz") {
      EXPECT_EQ(field["default"], "0");
    } else if (field["name"] == "knlcmd") {
      EXPECT_EQ(field["max_bytes"], 1024);
    }
  }
  ToolRun text = Velmor({"fields"});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_NE(text.out.find("display  (number; default 1)"), std::string::npos) << text.out;
}

// The text form is for a terminal: the README's table marks code with backquotes, the terminal
// shows none.
TEST_F(OnboardingCommands, FieldsOnATerminalHoldNoMarkdown) {
  const ToolRun text = Velmor({"fields"});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(text.out.find('`'), std::string::npos) << text.out;
  // The JSON keeps the reference's own texts.
  bool marked = false;
  for (const Json& field : VelmorJson({"fields", "--json"})) {
    marked |= field["meaning"].get<std::string>().find('`') != std::string::npos;
  }
  EXPECT_TRUE(marked);
}

TEST_F(OnboardingCommands, InitHelpListsTheExamples) {
  const ToolRun help = Velmor({"init", "--help"});
  EXPECT_EQ(help.exit_code, 0) << help.err;
  // The names init itself gives when it refuses an unknown one.
  TempDir none;
  const std::string refusal = RunTool({"-C", none.path(), "init", "--example", "nope"}).err;
  const std::string lead = "the examples are: ";
  const std::size_t at = refusal.find(lead);
  ASSERT_NE(at, std::string::npos) << refusal;
  std::string names = refusal.substr(at + lead.size());
  names = names.substr(0, names.find_first_of("\r\n"));
  ASSERT_NE(names.find("vexpress-a9-linux"), std::string::npos) << names;
  EXPECT_NE(help.out.find("one of " + names + " (default vexpress-a9)"), std::string::npos)
      << help.out;
}

TEST_F(OnboardingCommands, FieldsNeedNoWorkingDirectory) {
  TempDir empty;
  for (const std::string& folder : {empty.path(), empty.File("not-there")}) {
    ToolRun run = RunTool({"-C", folder, "fields", "--json"});
    EXPECT_EQ(run.exit_code, 0) << folder << ": " << run.err;
    EXPECT_FALSE(Json::parse(run.out, nullptr, false).is_discarded()) << run.out;
  }
}

TEST_F(OnboardingCommands, TheReadmeFieldTableSaysWhatTheToolSays) {
  const std::string readme = ReadFileBytes(VELMOR_README_FILE);
  ASSERT_FALSE(readme.empty()) << "cannot read " << VELMOR_README_FILE;
  const std::string begin = "<!-- velmor fields: the table below is `velmor fields --json` -->\n";
  const std::string end = "<!-- end of velmor fields -->";
  std::size_t from = readme.find(begin);
  std::size_t to = readme.find(end);
  ASSERT_NE(from, std::string::npos) << "README.md has no line " << begin;
  ASSERT_NE(to, std::string::npos) << "README.md has no line " << end;
  from += begin.size();
  const std::string expected = FieldTable(VelmorJson({"fields", "--json"}));
  EXPECT_EQ(readme.substr(from, to - from), expected)
      << "README.md's field table differs from velmor fields; it should read:\n"
      << expected;
}

// Every command is in the description of the JSON documents: its shape, or its refusal of
// --json.
TEST_F(OnboardingCommands, TheJsonOfEveryCommandIsDescribed) {
  const std::string doc = ReadFileBytes(VELMOR_JSON_DOC_FILE);
  ASSERT_FALSE(doc.empty()) << "cannot read " << VELMOR_JSON_DOC_FILE;
  const std::string help = Velmor({"--help"}).out;
  const std::size_t list = help.find("Subcommands:");
  ASSERT_NE(list, std::string::npos) << help;
  std::size_t line = help.find('\n', list);
  std::size_t commands = 0;
  while (line != std::string::npos && line + 1 < help.size()) {
    const std::size_t begin = help.find_first_not_of(' ', line + 1);
    const std::size_t end = help.find(' ', begin);
    line = help.find('\n', begin);
    if (begin == std::string::npos || end == std::string::npos || end > line) break;
    const std::string command = help.substr(begin, end - begin);
    ++commands;
    EXPECT_NE(doc.find("`" + command), std::string::npos) << command << " is not in docs/json.md";
  }
  EXPECT_GT(commands, 20u) << help;
}

// What `velmor init` writes into an empty folder, with the example's bytes where they are the
// same on every platform.
struct InitCase {
  const char* example;
  std::vector<std::string> files;        // beside Emulator.ini
  std::vector<std::string> executables;  // of those, the ones Linux runs
  const char* configuration;
};

std::vector<InitCase> InitCases() {
#ifdef _WIN32
  return {{"vexpress-a9", {"drv/README.txt", "board/board.bin"}, {}, "demo"},
          {"vexpress-a9-linux",
           {"drv/README.txt", "README.md", "guest/init", "guest/agent/velmor-agent.c",
            "guest/agent/velmor_protocol.h", "guest/agent/velmor_protocol.c", "hello/hello.c"},
           {},
           "linux"},
          {"virt-linux", {"drv/README.txt", "README.md"}, {}, "virt"}};
#else
  return {{"vexpress-a9",
           {"drv/tap-install.sh", "qemu_img_tool", "board/board.bin"},
           {"drv/tap-install.sh", "qemu_img_tool"},
           "demo"},
          {"vexpress-a9-linux",
           {"drv/tap-install.sh", "README.md", "guest/init", "guest/agent/velmor-agent.c",
            "guest/agent/velmor_protocol.h", "guest/agent/velmor_protocol.c", "hello/hello.c"},
           {"drv/tap-install.sh", "guest/init"},
           "linux"},
          {"virt-linux", {"drv/tap-install.sh", "README.md"}, {"drv/tap-install.sh"}, "virt"}};
#endif
}

TEST_F(OnboardingCommands, InitMakesAWorkingDirectoryFromEachExample) {
  for (const InitCase& example : InitCases()) {
    SCOPED_TRACE(example.example);
    TempDir root;
    // A folder that is not there yet is made.
    const std::string folder = root.File("boards");
    ToolRun run = RunTool({"-C", folder, "--json", "init", "--example", example.example});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const Json made = Json::parse(run.out, nullptr, false);
    ASSERT_FALSE(made.is_discarded()) << run.out;
    EXPECT_EQ(made["kept"], Json::array());
    EXPECT_EQ(made["made"].back(), "Emulator.ini");  // last: a stopped init can be run again
    std::set<std::string> expected(example.files.begin(), example.files.end());
    expected.insert("Emulator.ini");
    std::set<std::string> written;
    for (const auto& [path, bytes] : PictureOf(folder)) {
      if (bytes != "<folder>") written.insert(path);
    }
    EXPECT_EQ(written, expected);
#ifndef _WIN32
    // The agent builds from the folder alone: its protocol files came with it.
    if (FileExists(folder + "/guest/agent/velmor-agent.c")) {
      const std::string agent = folder + "/guest/agent/";
      EXPECT_EQ(std::system(("cc -Wall -Wextra -Werror -o " + root.File("agent") + " " + agent +
                             "velmor-agent.c " + agent + "velmor_protocol.c")
                                .c_str()),
                0);
    }
#endif
    const std::string source = std::string(VELMOR_EXAMPLE_DIR) + "/../" + example.example + "/";
    EXPECT_EQ(ReadFileBytes(folder + "/board/board.bin"),
              ReadFileBytes(source + "board/board.bin"));
    const std::string catalog = ReadFileBytes(folder + "/Emulator.ini");
#ifdef _WIN32
    // The Windows form: QEMU for Windows, its image tool and the TAP-Windows installer.
    for (const char* line : {"exec=qemu-system-arm.exe", "tool=qemu-img.exe", "exec=tapinstall.exe",
                             "param=install OemVista.inf tap0901"}) {
      EXPECT_NE(catalog.find(std::string(line) + "\r\n"), std::string::npos) << line;
    }
    EXPECT_EQ(catalog.find(".sh"), std::string::npos) << catalog;
    const std::string readme = ReadFileBytes(folder + "/drv/README.txt");
    for (const char* named : {"[tap_install]", "[tap_refresh]", "[tap_rename]", "taplist.dat"}) {
      EXPECT_NE(readme.find(named), std::string::npos) << named;
    }
#else
    EXPECT_EQ(catalog, ReadFileBytes(source + "Emulator.ini"));
    for (const std::string& path : example.executables) {
      std::filesystem::perms perms = std::filesystem::status(folder + "/" + path).permissions();
      EXPECT_NE(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::none) << path;
    }
#endif
    // The result is a working directory the other commands take.
    ToolRun list = RunTool({"-C", folder, "list"});
    EXPECT_EQ(list.exit_code, 0) << list.err;
    EXPECT_EQ(list.out.rfind(std::string(example.configuration) + "\t", 0), 0u) << list.out;
  }
}

// Every configuration of the examples as init writes them has a serial line that this build's
// console reaches, and check says nothing against it: on Windows a loopback TCP socket, a port
// of each configuration's own, since the Windows build's console cannot open local sockets.
TEST_F(OnboardingCommands, TheExamplesSerialLinesAreOnesTheConsoleReaches) {
  std::set<std::string> ports;
  for (const auto& [example, names] :
       {std::pair<std::string, std::vector<std::string>>{"vexpress-a9", {"demo"}},
        std::pair<std::string, std::vector<std::string>>{"vexpress-a9-linux", {"linux", "linux2"}},
        std::pair<std::string, std::vector<std::string>>{"virt-linux", {"virt"}}}) {
    TempDir folder;
    ASSERT_EQ(RunTool({"-C", folder.path(), "init", "--example", example}).exit_code, 0);
    for (const std::string& name : names) {
      SCOPED_TRACE(example + " " + name);
      const Json cmdline = Json::parse(
          RunTool({"-C", folder.path(), "cmdline", name, "--json"}).out, nullptr, false);
      ASSERT_FALSE(cmdline.is_discarded());
      std::string chardev;
      const Json& arguments = cmdline["arguments"];
      for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "-chardev") chardev = arguments[i + 1].get<std::string>();
      }
      ASSERT_EQ(chardev.rfind("socket,id=serial0,server=on,wait=off,", 0), 0u) << chardev;
#ifdef _WIN32
      EXPECT_EQ(chardev.find("path="), std::string::npos) << chardev;
      const std::size_t port = chardev.find(",host=127.0.0.1,port=");
      ASSERT_NE(port, std::string::npos) << chardev;
      const std::string number =
          chardev.substr(port + 21, chardev.find(',', port + 21) - port - 21);
      EXPECT_TRUE(ports.insert(number).second) << "port " << number << " is another's too";
#else
      EXPECT_NE(chardev.find(",path=" + name + ".console,"), std::string::npos) << chardev;
#endif
      const ToolRun check = RunTool({"-C", folder.path(), "check", name});
      EXPECT_EQ(check.out.find("local socket"), std::string::npos) << check.out;
    }
  }
}

// The Linux example's kernel, device tree and initramfs come from its set-up, which check names
// for each of them: on Linux as the command for this folder, on Windows as the package's script
// to run on Debian.
TEST_F(OnboardingCommands, CheckNamesTheSetUpOfTheLinuxGuestsMissingFiles) {
  TempDir folder;
  ASSERT_EQ(RunTool({"-C", folder.path(), "init", "--example", "vexpress-a9-linux"}).exit_code, 0);
  const Json check =
      Json::parse(RunTool({"-C", folder.path(), "check", "linux", "--json"}).out, nullptr, false);
  ASSERT_FALSE(check.is_discarded());
  std::map<std::string, std::string> named;
  for (const Json& problem : check["problems"]) {
    named[problem["field"].get<std::string>()] = problem["message"].get<std::string>();
  }
  for (const char* field : {"os", "initrd", "peri_param0"}) {
    SCOPED_TRACE(field);
    ASSERT_EQ(named.count(field), 1u) << check.dump(2);
    const std::string& message = named[field];
#ifdef _WIN32
    EXPECT_NE(message.find("bash setup-linux-guest.sh DEST on Debian 12"), std::string::npos)
        << message;
    EXPECT_NE(message.find("scripts\\setup-linux-guest.sh"), std::string::npos) << message;
#else
    const std::string command = "set-up makes: bash ";
    const std::size_t at = message.find(command);
    ASSERT_NE(at, std::string::npos) << message;
    const std::string script = message.substr(
        at + command.size(), message.find(' ', at + command.size()) - at - command.size());
    EXPECT_TRUE(FileExists(script)) << script;
    EXPECT_NE(message.find("setup-linux-guest.sh " + folder.path() + "."), std::string::npos)
        << message;
#endif
  }
}

TEST_F(OnboardingCommands, InitOverwritesNothing) {
  // The fixture's folder has an Emulator.ini: nothing changes. Nor for a folder of that name.
  FolderPicture before = PictureOf(dir_.path());
  ToolRun refused = Velmor({"init"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("exists already"), std::string::npos) << refused.err;
  EXPECT_EQ(PictureOf(dir_.path()), before);
  TempDir odd;
  std::filesystem::create_directories(std::filesystem::u8path(odd.File("Emulator.ini")));
  EXPECT_EQ(RunTool({"-C", odd.path(), "init"}).exit_code, 1);
  EXPECT_EQ(PictureOf(odd.path()), (FolderPicture{{"Emulator.ini", "<folder>"}}));

  // A file of the example that is there already is kept as it stands, and said so.
  TempDir mine;
  std::filesystem::create_directories(std::filesystem::u8path(mine.File("board")));
  ASSERT_TRUE(WriteFileBytes(mine.File("board/board.bin"), "my own board"));
  Json made = Json::parse(RunTool({"-C", mine.path(), "init", "--json"}).out, nullptr, false);
  ASSERT_FALSE(made.is_discarded());
  EXPECT_EQ(made["kept"], Json::parse(R"(["board/board.bin"])"));
  EXPECT_EQ(ReadFileBytes(mine.File("board/board.bin")), "my own board");
  EXPECT_TRUE(FileExists(mine.File("Emulator.ini")));

  // An example that does not exist is a usage error that names the ones there are.
  TempDir none;
  ToolRun unknown = RunTool({"-C", none.path(), "init", "--example", "nope"});
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_NE(unknown.err.find("vexpress-a9-linux"), std::string::npos) << unknown.err;
  EXPECT_TRUE(PictureOf(none.path()).empty());
}

#ifdef _WIN32
// Held while the check runs: the adapter tests' adapters of this Wine prefix would otherwise be
// the TAP adapter that the check finds.
class AdapterTestsHeldOff {
 public:
  AdapterTestsHeldOff() : mutex_(CreateMutexA(nullptr, FALSE, kAdapterTestsMutexName)) {
    const DWORD waited =
        mutex_ != nullptr ? WaitForSingleObject(mutex_, kAdapterTestsMutexWaitMs) : WAIT_FAILED;
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  }
  ~AdapterTestsHeldOff() {
    if (held_) ReleaseMutex(mutex_);
    if (mutex_ != nullptr) CloseHandle(mutex_);
  }
  AdapterTestsHeldOff(const AdapterTestsHeldOff&) = delete;
  AdapterTestsHeldOff& operator=(const AdapterTestsHeldOff&) = delete;
  bool held() const { return held_; }

 private:
  HANDLE mutex_;
  bool held_ = false;
};
#endif

// After init, check names exactly what the platform still lacks, and nothing init wrote.
TEST_F(OnboardingCommands, CheckAfterInitNamesWhatIsStillMissing) {
#ifdef _WIN32
  AdapterTestsHeldOff adapters_held_off;
  ASSERT_TRUE(adapters_held_off.held()) << "the adapter tests' mutex";
#endif
  TempDir fresh;
  ASSERT_EQ(RunTool({"-C", fresh.path(), "init"}).exit_code, 0);
  ToolRun run = RunTool({"-C", fresh.path(), "check", "demo", "--json"});
  const Json check = Json::parse(run.out, nullptr, false);
  ASSERT_FALSE(check.is_discarded()) << run.out << run.err;
  std::vector<std::string> messages;
  for (const Json& problem : check["problems"]) {
    messages.push_back(problem.is_object() ? problem["message"].get<std::string>()
                                           : problem.get<std::string>());
  }
#ifdef _WIN32
  // Under Wine there is no QEMU for Windows, no TAP adapter and no TAP-Windows installer: one
  // error for each, and nothing else.
  EXPECT_EQ(run.exit_code, 1);
  const std::vector<std::string> missing = {"qemu-system-arm.exe", "qemu-img.exe",
                                            "tapinstall.exe"};
  ASSERT_EQ(messages.size(), missing.size()) << run.out;
  for (std::size_t i = 0; i < missing.size(); ++i) {
    EXPECT_NE(messages[i].find(missing[i]), std::string::npos) << messages[i];
  }
#else
  // What the machine lacks (QEMU, TAP rights) is the machine's; what init wrote is all there.
  for (const std::string& message : messages) {
    for (const char* written : {"tap-install.sh", "qemu_img_tool", "board.bin", "Emulator.ini"}) {
      EXPECT_EQ(message.find(written), std::string::npos) << message;
    }
  }
#endif
}

}  // namespace
}  // namespace velmor::test

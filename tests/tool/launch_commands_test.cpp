// launch_commands_test.cpp: cmdline and check leave the folder as it was, and check names each
// problem it knows in one sentence.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/child/child_program.h"
#include "tests/tool/tool_fixture.h"

#ifndef _WIN32
#include <unistd.h>

#include <cstdlib>
#endif

namespace fs = std::filesystem;

namespace velmor::test {
namespace {

// Runs the tool's cmdline, check and start commands on a test folder and holds their text, JSON
// and exit codes against expected findings. The fixture first makes a configuration that would
// start, and a test then spoils or extends it through SetIni or files of its own. Where a test
// proves that nothing was touched, it takes a picture of the folder after its last change and
// compares it once the tool has run. The two parameterized suites inherit the same sound starting
// point, so a finding they see comes from their row's changes or from the narrowed host.
class LaunchCommands : public ToolTest {
 protected:
  // The base has to run first, as the steps here write into dir_ and change Emulator.ini. A failed
  // ASSERT leaves SetUp early, and GoogleTest then skips the test's body, so no test runs on half
  // a configuration.
  void SetUp() override {
    ToolTest::SetUp();
    // A configuration that would start: the program, kernel, image tool and install tool are
    // there, the SD image is still to be made. Every outside program records its runs, so a
    // command that ran one shows in the folder.
    std::string program = "emu/qemu" + ExecutableSuffix();
    // InstallChild gets the name without the platform's suffix, while the setting below needs the
    // full file name, so the suffix is added there. An empty result counts as a failed
    // installation.
    ASSERT_FALSE(InstallChild(dir_.path(), "emu/qemu", {"--record", "qemu-runs.txt"}).empty());
    SetIni("arm_qemu", "exec", program.c_str());
    ASSERT_FALSE(InstallChild(dir_.path(), "imgtool", {"--record", "img-runs.txt"}).empty());
    SetIni("qemu_img_tool", "tool", ("imgtool" + ExecutableSuffix()).c_str());
    // The install tool lies in drv, yet its setting below is the bare file name without that
    // folder, unlike the emulator's, which is written with emu/.
    ASSERT_FALSE(
        InstallChild(dir_.File("drv"), "install", {"--record", "install-runs.txt"}).empty());
    SetIni("tap_install", "exec", ("install" + ExecutableSuffix()).c_str());
    // The kernel need only exist: its five bytes are never booted here, since the emulator is a
    // recording child program.
    ASSERT_TRUE(WriteFileBytes(dir_.File("board.bin"), "board"));
    SetIni("demo", "os", "board.bin");
  }
};

// Looks for the run as neighbours in the given order, so an option and its value must stand side
// by side. With {"-sd", "demo-sd.img"}, a list that holds both words with another argument between
// them does not match.
bool HasArguments(const Json& arguments, const std::vector<std::string>& run) {
  std::vector<std::string> all = arguments.get<std::vector<std::string>>();
  return std::search(all.begin(), all.end(), run.begin(), run.end()) != all.end();
}

TEST_F(LaunchCommands, CmdlineShowsTheStartsArgumentsAndTouchesNothing) {
  FolderPicture before = PictureOf(dir_.path());
  ToolRun run = Velmor({"cmdline", "demo"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::string program = "emu/qemu" + ExecutableSuffix();
  // rfind with position 0 can match at the very start alone, which makes it a test for a prefix.
  // The rest of the line is compared through the JSON below.
  EXPECT_EQ(run.out.rfind(program + " -name \"demo\" -M \"vexpress-a9\"", 0), 0u) << run.out;
  Json json = VelmorJson({"cmdline", "demo", "--json"});
  EXPECT_EQ(json["program"], program);
  // The parameters bring their own leading blank: the text form is the program and this string
  // joined with nothing between them, and the prefix above shows a blank after the program.
  EXPECT_EQ(run.out, program + json["parameters"].get<std::string>() + "\n");
  EXPECT_TRUE(HasArguments(json["arguments"], {"-M", "vexpress-a9", "-cpu", "cortex-a9"}));
  EXPECT_TRUE(HasArguments(json["arguments"], {"-kernel", "board.bin"}));
  // The SD image is passed by name although it does not exist yet. The start would make it, and
  // cmdline must not.
  EXPECT_TRUE(HasArguments(json["arguments"], {"-sd", "demo-sd.img"}));
  // The adapter the start would assign and pass (Linux' QEMU told to run no adapter script).
#ifdef _WIN32
  EXPECT_TRUE(HasArguments(json["arguments"], {"-net", "tap,ifname=Tap0"}));
#else
  EXPECT_TRUE(HasArguments(json["arguments"], {"-net", "tap,ifname=Tap0,script=no,downscript=no"}));
#endif
  // No adapter was installed or stored, no image made, nothing started.
  EXPECT_EQ(PictureOf(dir_.path()), before);
}

// Each piece of the line with what it came from; the pieces hold the arguments, in order.
TEST_F(LaunchCommands, CmdlineJsonSaysWhereEachArgumentCameFrom) {
  // A count of 2 puts slots 0 and 1 in use, so the clock set up in slot 1 joins the console that
  // already stands in slot 0.
  SetIni("demo", "peri_num", "2");
  SetIni("demo", "peri1", "rtc(clock, such as base=utc)");
  SetIni("demo", "peri_param1", "base=utc");
  Json json = VelmorJson({"cmdline", "demo", "--json"});
  std::vector<std::string> joined;
  Json by_source = Json::object();
  for (const Json& piece : json["pieces"]) {
    std::vector<std::string> arguments = piece["arguments"].get<std::vector<std::string>>();
    // Arguments are gathered from all pieces in their order, whatever their source, so that the
    // comparison after the loop notices one that is lost, doubled or moved.
    joined.insert(joined.end(), arguments.begin(), arguments.end());
    std::string from = piece["from"];
    // The slot number tells peripherals apart: a piece from "peripheral" with slot 1 is stored as
    // "peripheral1". A piece without a slot keeps its plain source name.
    if (piece.contains("slot")) from += std::to_string(piece["slot"].get<int>());
    // A second piece of the same source would replace the first here, while joined keeps both.
    by_source[from] = arguments;
  }
  EXPECT_EQ(Json(joined), json["arguments"]);
  // Indexing a JSON object with an absent key adds a null, so a source that is missing shows up as
  // a failed comparison and not as a crash.
  EXPECT_EQ(by_source["kernel"], Json({"-kernel", "board.bin"}));
  EXPECT_EQ(by_source["sd"], Json({"-sd", "demo-sd.img"}));
  EXPECT_EQ(by_source["serial"], Json({"-serial", "chardev:serial0"}));
  // The id serial0 ties this piece to the serial line above, which refers to it as
  // chardev:serial0. The tail is read from Emulator.ini because its value is the fixture's and not
  // this test's.
  EXPECT_EQ(by_source["peripheral0"], Json({"-chardev", "socket,id=serial0,server=on,wait=off," +
                                                            IniValue("demo", "peri_param0")}));
  EXPECT_EQ(by_source["peripheral1"], Json({"-rtc", "base=utc"}));
  // The second -net stands here without its value. That value names the adapter and belongs to a
  // piece of its own, which is looked for next by presence alone because its text differs between
  // platforms.
  EXPECT_EQ(by_source["network"], Json({"-net", "nic", "-net"}));
  EXPECT_TRUE(by_source.contains("adapter")) << json["pieces"].dump();
}

TEST_F(LaunchCommands, CheckOfASoundConfigurationFindsNothingAndTouchesNothing) {
  FolderPicture before = PictureOf(dir_.path());
  ToolRun run = Velmor({"check", "demo"});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  // The whole output is compared, so a stray warning fails the test even though warnings leave the
  // exit code at 0.
  EXPECT_EQ(run.out, "'demo': no problem found\n");
  EXPECT_EQ(VelmorJson({"check", "demo", "--json"})["problems"], Json::array());
  EXPECT_EQ(PictureOf(dir_.path()), before);
}

#ifndef _WIN32
// The environment variables that give Linux programs a display, taken away while it lives.
class NoDisplay {
 public:
  // The value is copied into a string before unsetenv, since the pointer from getenv need not stay
  // valid once the environment changes. A variable that was unset is kept as nullopt, which
  // differs from one set to an empty text.
  NoDisplay() {
    for (std::size_t i = 0; i < kVariables.size(); ++i) {
      const char* value = std::getenv(kVariables[i]);
      saved_[i] = value ? std::optional<std::string>(value) : std::nullopt;
      unsetenv(kVariables[i]);
    }
  }
  // Puts back the state from before the constructor, whatever was set in between. The test below
  // sets DISPLAY while the guard lives, and this undoes that too.
  ~NoDisplay() {
    for (std::size_t i = 0; i < kVariables.size(); ++i) {
      if (saved_[i]) {
        setenv(kVariables[i], saved_[i]->c_str(), 1);
      } else {
        // A variable that was unset at first must be removed again, as a value given to it
        // meanwhile would otherwise reach later tests in this process.
        unsetenv(kVariables[i]);
      }
    }
  }

 private:
  static constexpr std::array<const char*, 2> kVariables = {"DISPLAY", "WAYLAND_DISPLAY"};
  // Entry i belongs to kVariables[i], so both arrays must keep the same length and order.
  std::array<std::optional<std::string>, 2> saved_;
};

TEST_F(LaunchCommands, AWindowWithoutADisplayIsAWarning) {
  SetIni("demo", "display", "1");
  // The guard has to exist before the first check and outlive the setenv below, so it stands at
  // the test's own scope and not in the inner block.
  NoDisplay none;
  {
    Json json = VelmorJson({"check", "demo", "--json"});
    // This must be an ASSERT: the lines below read entry 0, which an empty list does not have.
    ASSERT_EQ(json["problems"].size(), 1u) << json.dump(2);
    EXPECT_EQ(json["problems"][0]["severity"], "warning");
    EXPECT_EQ(json["problems"][0]["field"], "display");
    EXPECT_NE(json["problems"][0]["message"].get<std::string>().find(
                  "neither DISPLAY nor WAYLAND_DISPLAY is set: QEMU opens no window then and "
                  "quietly serves the screen over VNC on 127.0.0.1:5900"),
              std::string::npos)
        << json.dump(2);
  }
  // One of the two variables is enough to silence the warning, as WAYLAND_DISPLAY stays unset
  // here.
  setenv("DISPLAY", ":99", 1);
  EXPECT_EQ(VelmorJson({"check", "demo", "--json"})["problems"], Json::array());
}
#else
TEST_F(LaunchCommands, AWindowWithoutADisplayIsAWarning) {
  // A Windows desktop is always there for the window.
  SetIni("demo", "display", "1");
  EXPECT_EQ(VelmorJson({"check", "demo", "--json"})["problems"], Json::array());
}
#endif

#ifndef _WIN32
// The host's TAP limits, each made for the tool alone: check names the adapter's field, what
// stands in the way and the way out.
struct HostLimit {
  // Also becomes the last part of the test's name, so it may hold letters, digits and underscores
  // and must be unique in the table.
  const char* label;
  const char* tool;  // run before the tool's own command line
  // A harmless call of the wrapping program. If it does not exit with 0, the test is skipped and
  // not failed.
  const char* tool_missing;
  // Parts of messages that must all turn up. The word ADAPTER in one stands for the adapter name
  // that the test makes up at run time.
  std::vector<std::string> sentences;
};

// GoogleTest finds this overload through the type's namespace and prints the label where it would
// otherwise dump the value's bytes.
void PrintTo(const HostLimit& limit, std::ostream* out) { *out << limit.label; }

class HostLimits : public LaunchCommands, public ::testing::WithParamInterface<HostLimit> {};

TEST_P(HostLimits, CheckNamesWhatTheHostDoesNotAllow) {
  const HostLimit& limit = GetParam();
  VELMOR_SKIP_UNLESS(geteuid() == 0, "root, to run the tool with less than root's rights");
  VELMOR_SKIP_UNLESS(
      std::system((std::string(limit.tool_missing) + " >/dev/null 2>&1").c_str()) == 0,
      std::string(limit.tool_missing) + " (util-linux)");
  // A name no adapter of this host bears.
  const std::string adapter = "vmt-r" + std::to_string(getpid() % 100000);
  // The process number keeps the name apart from other runs and short: process 123456 gives
  // vmt-r23456. That is 10 bytes at most, within the 15 that Linux takes.
  SetIni("tap_default", "name", adapter.c_str());
  const std::string out = dir_.File("check-out.json");
  // The wrapper comes first and the tool's command line follows as its arguments. In the row that
  // uses sh -c, the first word after the script becomes $0, here the tool, and the rest becomes
  // "$@", so its exec runs the tool unchanged. Paths stand in single quotes and so must not hold
  // one themselves.
  const std::string command = std::string(limit.tool) + " '" + VELMOR_TOOL_PROGRAM + "' -C '" +
                              dir_.path() + "' check demo --json >'" + out + "' 2>/dev/null";
  const int status = std::system(command.c_str());
  // The exit code read below has a meaning only if the shell ended normally and was not killed by
  // a signal.
  ASSERT_TRUE(WIFEXITED(status)) << command;
  EXPECT_EQ(WEXITSTATUS(status), 1) << command;
  Json json = Json::parse(ReadFileBytes(out));
  std::string messages;
  for (const Json& problem : json["problems"]) {
    // Messages of this one field are joined, so the sentences may be spread over several findings,
    // and problems of other fields do not count.
    if (problem["field"] == "[tap_default] name") messages += problem["message"].get<std::string>();
  }
  // Taken by value because the placeholder is replaced in place, while the row itself is const.
  for (std::string sentence : limit.sentences) {
    const std::size_t at = sentence.find("ADAPTER");
    // The 7 is the length of "ADAPTER", so the placeholder goes whole and the text around it
    // stays.
    if (at != std::string::npos) sentence.replace(at, 7, adapter);
    EXPECT_NE(messages.find(sentence), std::string::npos) << sentence << "\n" << json.dump(2);
  }
}

// The first row drops net_admin from both the inheritable and the bounding set. When root executes
// a program, the kernel fills its permitted capabilities from these two, so leaving either one
// would hand the right back. The tool still runs as user 0 and merely lacks that capability.
INSTANTIATE_TEST_SUITE_P(
    Table, HostLimits,
    ::testing::Values(HostLimit{"NoRightToMakeTheAdapter",
                                "setpriv --inh-caps=-net_admin --bounding-set=-net_admin",
                                "setpriv --help",
                                {"this user may not make TAP adapters (no CAP_NET_ADMIN)",
                                 "run 'velmor adapter install --for "}},
                      // A private mount namespace hides /dev/net from the tool alone.
                      HostLimit{
                          "NoTunDevice",
                          "unshare -m sh -c 'mount -t tmpfs none /dev/net && exec \"$0\" \"$@\"'",
                          "unshare --help",
                          {"/dev/net/tun does not open for reading and writing",
                           "load the tun module (modprobe tun)"}}),
    [](const auto& info) { return std::string(info.param.label); });
#endif

// One finding that check is to report: its severity, its field and a part of its sentence.
struct Expected {
  // Either "error" or "warning". One error makes check exit with 1 and start refuse, while
  // warnings alone leave check at 0.
  std::string severity;
  std::string field;
  std::string sentence;
};

enum class Host { kAny, kLinux, kWindows };

// One row of the table: what to change in the sound configuration and what check must then say. A
// row for one platform still runs on the other, where it must yield no finding.
struct Problem {
  const char* label;
  // Changes of Emulator.ini: section, key, value; a section "<file>" writes the file key
  // with the value's bytes instead, "<folder>" makes the folder key, "<link>" a symbolic link
  // key to the value.
  std::vector<std::vector<std::string>> changes;
  std::vector<Expected> findings;  // in check's order
  Host host = Host::kAny;          // where the platform's rules make it a problem
};

void PrintTo(const Problem& problem, std::ostream* out) { *out << problem.label; }

#ifdef _WIN32
// A constant and not a further #ifdef in the test, so that both platforms compile the same rows
// and the same code.
constexpr Host kThisHost = Host::kWindows;
#else
constexpr Host kThisHost = Host::kLinux;
#endif

class CheckProblems : public LaunchCommands, public ::testing::WithParamInterface<Problem> {};

// Applies the row's changes, reads the findings as JSON, rebuilds the text output from them and
// compares it with what check prints. If an error is among them, start must refuse with the same
// lines.
TEST_P(CheckProblems, CheckNamesEachFieldAndStartRefusesItsErrors) {
  const Problem& problem = GetParam();
  // Changes are applied in order on top of SetUp, so a later one for the same key wins.
  for (const std::vector<std::string>& change : problem.changes) {
    if (change[0] == "<link>") {
      // Links are the Linux build's case; the Windows build's tests make none.
      if (kThisHost == Host::kLinux) {
        // The target is stored as written, so a relative one such as gone.img is looked up beside
        // the link and leads nowhere.
        fs::create_symlink(fs::u8path(change[2]), fs::u8path(dir_.File(change[1])));
      }
    } else if (change[0] == "<folder>") {
      fs::create_directories(fs::u8path(dir_.File(change[1])));
    } else if (change[0] == "<file>") {
      ASSERT_TRUE(WriteFileBytes(dir_.File(change[1]), change[2]));
    } else {
      SetIni(change[0], change[1], change[2].c_str());
    }
  }
  // On the other platform the configuration is sound.
  const std::vector<Expected> none;
  // Both branches are const lvalues of one type, so the reference binds to the chosen list itself
  // without a copy. That is why none is a named variable. A kLinux row on Windows selects none and
  // so expects exit code 0.
  const std::vector<Expected>& findings =
      problem.host == Host::kAny || problem.host == kThisHost ? problem.findings : none;
  bool error = false;
  for (const Expected& expected : findings) error |= expected.severity == "error";
  FolderPicture before = PictureOf(dir_.path());
  Json json = VelmorJson({"check", "demo", "--json"}, error ? 1 : 0);
  // A differing count must stop the test here, as the loop below indexes both lists with the same
  // i.
  ASSERT_EQ(json["problems"].size(), findings.size()) << json.dump(2);
  std::string lines;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const Json& found = json["problems"][i];
    const Expected& expected = findings[i];
    EXPECT_EQ(found["severity"], expected.severity) << found.dump();
    EXPECT_EQ(found["field"], expected.field) << found.dump();
    std::string message = found["message"].get<std::string>();
    EXPECT_NE(message.find(expected.sentence), std::string::npos) << message;
    // The table holds just a part of each sentence, so the line is built with the tool's full
    // message. This lets the text form be compared exactly below.
    lines += expected.severity + ": " + expected.field + ": " + message + "\n";
  }
  ToolRun text = Velmor({"check", "demo"});
  EXPECT_EQ(text.exit_code, error ? 1 : 0) << text.err;
  EXPECT_EQ(text.out, findings.empty() ? "'demo': no problem found\n" : lines);
  EXPECT_EQ(PictureOf(dir_.path()), before);
  // Warnings do not hold a start back, so the refusal below is tested for rows with an error
  // alone.
  if (!error) return;
  // The start stops at the same findings, before any adapter step, image or program.
  ToolRun start = Velmor({"start", "demo"});
  EXPECT_EQ(start.exit_code, 1) << start.err;
  EXPECT_EQ(start.out, "");
  std::string said;
  // Walks the lines by their newline and puts the program's name before each: "error: a:
  // x\nwarning: b: y\n" becomes "velmor: error: a: x\nvelmor: warning: b: y\n". Since each entry
  // in lines ends in a newline, the last one is not lost when find returns npos.
  for (std::size_t from = 0, to; (to = lines.find('\n', from)) != std::string::npos;
       from = to + 1) {
    said += "velmor: " + lines.substr(from, to + 1 - from);
  }
  // The findings must open the error output. More may follow, such as the hint at --force that is
  // looked for next.
  EXPECT_EQ(start.err.rfind(said, 0), 0u) << start.err;
  EXPECT_NE(start.err.find("start --force"), std::string::npos) << start.err;
  // The recording programs would have left their run files in the folder, so an equal picture also
  // shows that none of them ran.
  EXPECT_EQ(PictureOf(dir_.path()), before);
}

// Another configuration of the folder, on an adapter of its own, with its own network.
const std::vector<std::vector<std::string>> kOtherBoard = {
    {"arm_name", "other", "other"},  {"other", "target", "virt(ARM Virtual Machine)"},
    {"other", "arch", "arm"},        {"other", "tap", "vmt-other"},
    {"other", "tap_ip", "10.9.0.1"}, {"other", "tap_mask", "255.255.0.0"},
};

std::vector<std::vector<std::string>> With(std::vector<std::vector<std::string>> changes,
                                           const std::vector<std::vector<std::string>>& more) {
  changes.insert(changes.end(), more.begin(), more.end());
  return changes;
}

// A configuration whose console peripheral (slot 0) gives way to another keeps a serial line
// that names the console's chardev, which QEMU then refuses.
const Expected kConsoleChardevGone = {
    "error", "ser_param", "names the character device 'serial0', which no peripheral defines"};

const Problem kProblems[] = {
    {"SerialLineNamesAChardevNoneDefines",
     {{"demo", "ser_param", "chardev:serial1"}},
     {{"error", "ser_param",
       "'chardev:serial1' names the character device 'serial1', which no peripheral defines "
       "(no -chardev with id=serial1), so QEMU refuses to start: name one that a peripheral "
       "defines ('serial0')"}}},
    {"SerialKindNotWhatTheLineSpells",
     {{"demo", "ser_type", "stdio"}},
     {{"warning", "ser_type",
       "The serial line's kind 'stdio' is not the kind that ser_param 'chardev:serial0' spells "
       "('chardev')"}}},
    {"NoEmulatorProgram",
     {{"arm_qemu", "exec", ""}},
     {{"error", "[arm_qemu] exec", "names no emulator program"}}},
    {"ProgramNotFound",
     {{"arm_qemu", "exec", "emu/nothing"}},
     {{"error", "[arm_qemu] exec", "'emu/nothing' is found neither"}}},
    {"KernelMissing",
     {{"demo", "os", "zImage"}},
     {{"error", "os", "The kernel file 'zImage' does not exist"}}},
    {"InitrdMissing",
     {{"demo", "initrd", "initrd.gz"}},
     {{"error", "initrd", "The initrd file 'initrd.gz' does not"}}},
    {"ArchNotInCatalog",
     {{"demo", "arch", "mips"}},
     {{"error", "arch", "'mips' is not in the catalog's [arch] list: use one of 'arm'"},
      {"error", "target", "is not in the catalog's [mips_target] list"},
      {"error", "[mips_qemu] exec", "names no emulator program"}}},
    {"TargetNotInCatalog",
     {{"demo", "target", "vexpress-a9"}},
     {{"error", "target",
       "'vexpress-a9' is not in the catalog's [arm_target] list: use one of 'vexpress-a9(ARM "
       "Versatile Express for Cortex-A9)', 'virt(ARM Virtual Machine)'"}}},
    {"MachineNameEndsInABlank",
     {{"demo", "target", "vexpress-a9 (ARM Versatile Express)"}},
     {{"error", "target",
       "'vexpress-a9 ' of the target 'vexpress-a9 (ARM Versatile Express)' ends in a blank"}}},
    {"NoMachineName",
     {{"demo", "target", "(no board)"}},
     {{"error", "target", "gives no machine name"}}},
    {"CpuNotAmongTheTargets",
     {{"demo", "cpu", "cortex-a15"}},
     {{"error", "cpu",
       "'cortex-a15' is not among the CPUs of 'vexpress-a9' in [vexpress-a9_cpu]"}}},
    {"MemoryUnitUnknown",
     {{"demo", "memtype", "TB"}},
     {{"error", "memtype", "'TB' is not known to the catalog (no \"sz\" in [TB_sz])"}}},
    {"MemoryUnitOutsideTheList",
     {{"PB_sz", "sz", "P"}, {"demo", "memtype", "PB"}},
     {{"warning", "memtype", "'PB' has a suffix but is not in the catalog's [mem_type] list"}}},
    {"MemoryZero", {{"demo", "memsz", "0"}}, {{"error", "memsz", "QEMU take its own default"}}},
    {"MemoryOf2To64BytesOrMore",
     {{"mem_type", "m3", "EB"},
      {"EB_sz", "sz", "E"},
      {"demo", "memtype", "EB"},
      {"demo", "memsz", "16"}},
     {{"error", "memsz", "16 EB is 2^64 bytes or more"}}},
    {"UnitSuffixQemuAndTheToolRefuse",
     {{"MB_sz", "sz", "MiB"}},
     {{"error", "memtype", "the suffix 'MiB' (\"sz\" in [MB_sz]), which QEMU does not take"},
      {"error", "sd_memtype", "which the image tool does not take"}}},
    {"PeripheralUnknown",
     {{"demo", "peri_num", "1"}, {"demo", "peri1", ""}, {"demo", "peri0", "usb(a bus)"}},
     {{"error", "peri0", "'usb(a bus)' is not known to the catalog (no 'usb' in [peri_param])"},
      kConsoleChardevGone}},
    {"PeripheralOutsideTheList",
     {{"demo", "peri_num", "1"},
      {"demo", "peri1", ""},
      {"demo", "peri0", "rtc"},
      {"demo", "peri_param0", "base=utc"}},
     {{"warning", "peri0", "'rtc' is not in the catalog's [peri_type] list"}, kConsoleChardevGone}},
    {"DeviceTreeMissing",
     {{"peri_type", "p3", "dtb(device tree of the board)"},
      {"peri_param", "dtb", "-dtb %s"},
      {"demo", "peri_num", "1"},
      {"demo", "peri1", ""},
      {"demo", "peri0", "dtb(device tree of the board)"},
      {"demo", "peri_param0", "board.dtb"}},
     {{"error", "peri_param0", "The device tree file 'board.dtb' (for -dtb) does not exist"},
      kConsoleChardevGone}},
    // The file option among others of one template: found by the slot's own arguments.
    {"DeviceTreeAfterAFlagOfItsTemplate",
     {{"peri_type", "p3", "dtb(device tree of the board)"},
      {"peri_param", "dtb", "-semihosting -dtb %s"},
      {"demo", "peri_num", "1"},
      {"demo", "peri1", ""},
      {"demo", "peri0", "dtb(device tree of the board)"},
      {"demo", "peri_param0", "board.dtb"}},
     {{"error", "peri_param0", "The device tree file 'board.dtb' (for -dtb) does not exist"},
      kConsoleChardevGone}},
    {"FlashImageMissing",
     {{"demo", "peri_num", "1"},
      {"demo", "peri1", ""},
      {"demo", "peri0", "pflash(flash image file)"},
      {"demo", "peri_param0", "flash.img"}},
     {{"error", "peri_param0", "The flash image 'flash.img' (for -pflash) does not exist"},
      kConsoleChardevGone}},
    {"PeripheralBeyondPeriNum",
     {{"demo", "peri_num", "1"},
      {"demo", "peri0", "rtc(clock, such as base=utc)"},
      {"demo", "peri1", "monitor(QEMU monitor, such as telnet:127.0.0.1:4444,server,nowait)"}},
     {{"warning", "peri1", "lies beyond peri_num (1) and is not passed: raise peri_num to 2"},
      kConsoleChardevGone}},
    {"ImageToBeMadeNotAPowerOfTwo",
     {{"demo", "sd_sz", "60"}},
     {{"error", "sd_sz", "60 MB, is not a power of two"}}},
    {"ExistingImageNotAPowerOfTwo",
     {{"<file>", "demo-sd.img", std::string(1000, '\0')}},
     {{"error", "sd_file", "has 1000 bytes, not a power of two"}}},
    {"ExistingImageOfAPowerOfTwoButNoToolNeeded",
     {{"<file>", "demo-sd.img", std::string(1024, '\0')},
      {"qemu_img_tool", "tool", ""},
      {"demo", "initrd", "none.gz"}},
     {{"error", "initrd", "'none.gz'"}}},
    {"ImageIsAFolder",
     {{"<folder>", "demo-sd.img", ""}},
     {{"error", "sd_file", "'demo-sd.img' is a folder"}}},
    {"ImageALinkToNothing",
     {{"<link>", "demo-sd.img", "gone.img"}},
     {{"error", "sd_file", "'demo-sd.img' is a link that leads nowhere"}},
     Host::kLinux},
    {"KernelCommandLineWithoutKernel",
     {{"demo", "os", ""}, {"demo", "knlcmd", "console=ttyAMA0"}},
     {{"warning", "knlcmd", "'console=ttyAMA0' is not passed, as there is no kernel (os)"}}},
    {"ImageMissingWithoutSize",
     {{"demo", "sd_sz", "0"}},
     {{"error", "sd_sz", "with a size of 0 none is made"}}},
    {"HardDiskMissingWithoutSize",
     {{"demo", "hd_file", "disk.img"}},
     {{"error", "hd_sz", "'disk.img' does not exist"}}},
    {"HardDiskUnitUnknown",
     {{"demo", "hd_file", "disk.img"}, {"demo", "hd_sz", "3"}, {"demo", "hd_memtype", "XB"}},
     {{"error", "hd_memtype", "'XB' is not known to the catalog"}}},
    {"NoImageTool",
     {{"qemu_img_tool", "tool", ""}},
     {{"error", "[qemu_img_tool] tool", "No image tool"}}},
    {"ImageToolMissing",
     {{"qemu_img_tool", "tool", "\\qemu-img"}},
     {{"error", "[qemu_img_tool] tool", "is not in the working"}}},
    {"RefreshToolMissing",
     {{"tap_refresh", "exec", "gone-refresh"}},
     {{"error", "[tap_refresh] exec", "gone-refresh', run to list the adapters, does not exist"}}},
    {"AddressNotDotted",
     {{"tap_default", "ip", "192.168.7"}},
     {{"error", "[tap_default] ip", "'192.168.7' ([tap_default] ip) is not a dotted IPv4"}}},
    {"MaskNotDotted",
     {{"tap_default", "mask", "255.255.255.0.0"}},
     {{"error", "[tap_default] mask", "mask '255.255.255.0.0'"}}},
    {"OwnAddressNotDotted",
     {{"demo", "tap_ip", "10.1.2"}},
     {{"error", "tap_ip", "'10.1.2' (tap_ip) is not a dotted IPv4"}}},
    {"OwnMaskNotDotted",
     {{"demo", "tap_ip", "10.1.2.1"}, {"demo", "tap_mask", "/24"}},
     {{"error", "tap_mask", "mask '/24' (tap_mask)"}}},
    {"OwnMaskAloneNotDotted",
     {{"demo", "tap_mask", "255.0"}},
     {{"error", "tap_mask", "mask '255.0' (tap_mask)"}}},
    {"OwnAddressInAnotherBoardsNetwork",
     With(kOtherBoard, {{"demo", "tap_ip", "10.9.3.1"}}),
     {{"error", "tap_ip",
       "10.9.3.1/255.255.255.0 overlaps 10.9.0.1/255.255.0.0 of the configuration 'other' on "
       "the adapter 'vmt-other'"}}},
    {"OtherBoardsOwnAddressInTheDefaultNetwork",
     With(kOtherBoard, {{"other", "tap_ip", "192.168.7.9"}}),
     {{"error", "[tap_default] ip",
       "192.168.7.1/255.255.255.0 overlaps 192.168.7.9/255.255.0.0 of the configuration "
       "'other'"}}},
    {"NamedAdapterMissing",
     {{"demo", "tap", "vmt-none"}},
     {{"error", "tap", "adapter 'vmt-none' does not exist"}}},
    {"AdapterNameLongerThanLinuxTakes",
     {{"tap_default", "name", "vmt-0123456789ab"}},
     {{"error", "[tap_default] name", "is 16 bytes long, and Linux takes at most 15"}},
     Host::kLinux},
    {"AdapterNameWithABlank",
     {{"tap_default", "name", "Tap 0"}},
     {{"error", "[tap_default] name", "holds a \"/\", \":\" or blank"}},
     Host::kLinux},
    {"AdapterNameWithASlash",
     {{"tap_default", "name", "a/b"}},
     {{"error", "[tap_default] name", "holds a \"/\", \":\" or blank"}},
     Host::kLinux},
    {"AdapterNameLongerThanAConnectionName",
     {{"tap_default", "name", std::string(260, 'n')}},
     {{"error", "[tap_default] name", "is 260 bytes long"}}},
};

// The lambda names each test after its row, so a single case can be picked by a filter on its
// label. GoogleTest refuses duplicate names and names with characters such as blanks or dashes.
INSTANTIATE_TEST_SUITE_P(Table, CheckProblems, ::testing::ValuesIn(kProblems),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace velmor::test

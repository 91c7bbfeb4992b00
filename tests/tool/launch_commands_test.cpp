// launch_commands_test.cpp: cmdline and check leave the folder as it was, check names each
// problem it knows, and start, ps and stop work on an emulator stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/child/child_program.h"
#include "tests/tool/tool_fixture.h"

namespace fs = std::filesystem;

namespace velmor::test {
namespace {

class LaunchCommands : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    // A configuration that would start: the program, kernel, image tool and install tool are
    // there, the SD image is still to be made. Every outside program records its runs, so a
    // command that ran one shows in the folder.
    std::string program = "emu/qemu" + ExecutableSuffix();
    ASSERT_FALSE(InstallChild(dir_.path(), "emu/qemu", {"--record", "qemu-runs.txt"}).empty());
    SetIni("arm_qemu", "exec", program.c_str());
    ASSERT_FALSE(InstallChild(dir_.path(), "imgtool", {"--record", "img-runs.txt"}).empty());
    SetIni("qemu_img_tool", "tool", ("imgtool" + ExecutableSuffix()).c_str());
    ASSERT_FALSE(
        InstallChild(dir_.File("drv"), "install", {"--record", "install-runs.txt"}).empty());
    SetIni("tap_install", "exec", ("install" + ExecutableSuffix()).c_str());
    ASSERT_TRUE(WriteFileBytes(dir_.File("board.bin"), "board"));
    SetIni("demo", "os", "board.bin");
  }

  // Puts the stand-in that keeps running in place of the emulator, on an adapter name that
  // exists nowhere and without an address to set, so that no adapter is touched.
  void UseRunningStandIn() {
    std::string program = "emu/standin" + ExecutableSuffix();
    fs::create_directories(fs::u8path(dir_.File("emu")));
    std::error_code ec;
    fs::copy_file(fs::u8path(StandInProgramPath()), fs::u8path(dir_.File(program)), ec);
    ASSERT_FALSE(ec) << ec.message();
    SetIni("arm_qemu", "exec", program.c_str());
    SetIni("tap_default", "ip", "");
    SetIni("demo", "tap", "vmt-none");
    SetIni("demo", "sd_file", "");
  }

  void TearDown() override {
    // Windows removes no folder while a program started in it runs.
    RemoveFolderWhenFree(dir_.path(), std::chrono::seconds(10));
  }
};

bool HasArguments(const Json& arguments, const std::vector<std::string>& run) {
  std::vector<std::string> all = arguments.get<std::vector<std::string>>();
  return std::search(all.begin(), all.end(), run.begin(), run.end()) != all.end();
}

TEST_F(LaunchCommands, CmdlineShowsTheStartsArgumentsAndTouchesNothing) {
  FolderPicture before = PictureOf(dir_.path());
  ToolRun run = Velmor({"cmdline", "demo"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::string program = "emu/qemu" + ExecutableSuffix();
  EXPECT_EQ(run.out.rfind(program + " -name \"demo\" -M \"vexpress-a9\"", 0), 0u) << run.out;
  Json json = VelmorJson({"cmdline", "demo", "--json"});
  EXPECT_EQ(json["program"], program);
  EXPECT_EQ(run.out, program + json["parameters"].get<std::string>() + "\n");
  EXPECT_TRUE(HasArguments(json["arguments"], {"-M", "vexpress-a9", "-cpu", "cortex-a9"}));
  EXPECT_TRUE(HasArguments(json["arguments"], {"-kernel", "board.bin"}));
  EXPECT_TRUE(HasArguments(json["arguments"], {"-sd", "demo-sd.img"}));
  // The adapter the start would assign and pass.
  EXPECT_TRUE(HasArguments(json["arguments"], {"-net", "tap,ifname=Tap0"}));
  // No adapter was installed or stored, no image made, nothing started.
  EXPECT_EQ(PictureOf(dir_.path()), before);
}

TEST_F(LaunchCommands, CheckOfASoundConfigurationFindsNothingAndTouchesNothing) {
  FolderPicture before = PictureOf(dir_.path());
  ToolRun run = Velmor({"check", "demo"});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "'demo': no problem found\n");
  EXPECT_EQ(VelmorJson({"check", "demo", "--json"})["problems"], Json::array());
  EXPECT_EQ(PictureOf(dir_.path()), before);
}

struct Problem {
  const char* label;
  // Changes of Emulator.ini: section, key, value; a section "<file>" writes the file key
  // with the value's bytes instead.
  std::vector<std::vector<std::string>> changes;
  std::string sentence;  // a part of the one problem found
};

void PrintTo(const Problem& problem, std::ostream* out) { *out << problem.label; }

class CheckProblems : public LaunchCommands, public ::testing::WithParamInterface<Problem> {};

TEST_P(CheckProblems, EachProblemIsOneSentence) {
  const Problem& problem = GetParam();
  for (const std::vector<std::string>& change : problem.changes) {
    if (change[0] == "<file>") {
      ASSERT_TRUE(WriteFileBytes(dir_.File(change[1]), change[2]));
    } else {
      SetIni(change[0], change[1], change[2].c_str());
    }
  }
  FolderPicture before = PictureOf(dir_.path());
  Json json = VelmorJson({"check", "demo", "--json"}, 1);
  ASSERT_EQ(json["problems"].size(), 1u) << json.dump(2);
  std::string found = json["problems"][0].get<std::string>();
  EXPECT_NE(found.find(problem.sentence), std::string::npos) << found;
  ToolRun text = Velmor({"check", "demo"});
  EXPECT_EQ(text.exit_code, 1);
  EXPECT_EQ(text.out, found + "\n");
  EXPECT_EQ(PictureOf(dir_.path()), before);
}

const Problem kProblems[] = {
    {"NoEmulatorProgram", {{"arm_qemu", "exec", ""}}, "names no emulator program"},
    {"ProgramNotFound", {{"arm_qemu", "exec", "emu/nothing"}}, "'emu/nothing' is found neither"},
    {"KernelMissing", {{"demo", "os", "zImage"}}, "The kernel file 'zImage' does not exist."},
    {"InitrdMissing", {{"demo", "initrd", "initrd.gz"}}, "The initrd file 'initrd.gz' does not"},
    {"MachineNameEndsInABlank",
     {{"demo", "target", "vexpress-a9 (ARM Versatile Express)"}},
     "'vexpress-a9 ' of the target 'vexpress-a9 (ARM Versatile Express)' ends in a blank"},
    {"NoMachineName", {{"demo", "target", "(no board)"}}, "gives no machine name"},
    {"ImageToBeMadeNotAPowerOfTwo", {{"demo", "sd_sz", "60"}}, "60 MB, is not a power of two"},
    {"ExistingImageNotAPowerOfTwo",
     {{"<file>", "demo-sd.img", std::string(1000, '\0')}},
     "has 1000 bytes, not a power of two"},
    {"ExistingImageOfAPowerOfTwoButNoToolNeeded",
     {{"<file>", "demo-sd.img", std::string(1024, '\0')},
      {"qemu_img_tool", "tool", ""},
      {"demo", "initrd", "none.gz"}},
     "'none.gz'"},
    {"ImageMissingWithoutSize", {{"demo", "sd_sz", "0"}}, "with a size of 0 none is made"},
    {"HardDiskMissingWithoutSize", {{"demo", "hd_file", "disk.img"}}, "'disk.img' does not exist"},
    {"NoImageTool", {{"qemu_img_tool", "tool", ""}}, "No image tool"},
    {"ImageToolMissing", {{"qemu_img_tool", "tool", "\\qemu-img"}}, "is not in the working"},
    {"UnitSuffixTheToolRefuses", {{"MB_sz", "sz", "MiB"}}, "does not take"},
    {"AddressNotDotted", {{"tap_default", "ip", "192.168.7"}}, "'192.168.7' (\"ip\" in"},
    {"MaskNotDotted", {{"tap_default", "mask", "255.255.255.0.0"}}, "mask '255.255.255.0.0'"},
    {"NamedAdapterMissing", {{"demo", "tap", "vmt-none"}}, "adapter 'vmt-none' does not exist"},
};

INSTANTIATE_TEST_SUITE_P(Table, CheckProblems, ::testing::ValuesIn(kProblems),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(LaunchCommands, StartPsAndStopAnEmulator) {
  VELMOR_SKIP_UNLESS(StandInUnavailableReason().empty(), StandInUnavailableReason());
  UseRunningStandIn();
  ToolRun start = Velmor({"start", "demo"});
  ASSERT_EQ(start.exit_code, 0) << start.err;
  EXPECT_EQ(start.out, "started 'demo' on adapter vmt-none\n");
  EXPECT_NE(start.err.find("Giving the adapter 'vmt-none'"), std::string::npos) << start.err;

  Json running = VelmorJson({"ps", "--json"});
  ASSERT_EQ(running.size(), 1u) << running.dump();
  EXPECT_EQ(running[0]["name"], "demo");
  std::string pid = std::to_string(running[0]["pid"].get<unsigned long long>());
  EXPECT_EQ(Velmor({"ps"}).out, "demo\t" + pid + "\n");
  ToolRun again = Velmor({"start", "demo"});
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.out, "'demo' runs already (process " + pid + ")\n");

  ToolRun stop = Velmor({"stop", "demo"});
  EXPECT_EQ(stop.exit_code, 0) << stop.err;
  EXPECT_EQ(stop.out, "stopped 'demo' (process " + pid + ")\n");
  EXPECT_EQ(VelmorJson({"ps", "--json"}), Json::array());
  ToolRun none = Velmor({"stop", "demo"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_NE(none.err.find("no emulator of 'demo' runs"), std::string::npos) << none.err;
}

TEST_F(LaunchCommands, StopEndsAnEmulatorThatIgnoresTheRequestForcibly) {
  VELMOR_SKIP_UNLESS(StandInUnavailableReason().empty(), StandInUnavailableReason());
  UseRunningStandIn();
  SetIni("demo", "knlcmd", "stubborn");  // the stand-in then ignores the polite request
  ASSERT_EQ(Velmor({"start", "demo"}).exit_code, 0);
  ToolRun stop = Velmor({"stop", "demo"});
  EXPECT_EQ(stop.exit_code, 0) << stop.err;
  EXPECT_NE(stop.out.find("forcibly"), std::string::npos) << stop.out;
  EXPECT_EQ(VelmorJson({"ps", "--json"}), Json::array());
}

TEST_F(LaunchCommands, AFailedStartPrintsTheEmulatorsOwnWords) {
  const std::string words = "qemu-system-arm: could not load kernel 'board.bin'";
  ASSERT_FALSE(InstallChild(dir_.path(), "emu/qemu",
                            {"--write", "emu/stderr.txt", words + "\\n", "--exit", "1"})
                   .empty());
  SetIni("tap_default", "ip", "");
  SetIni("demo", "tap", "vmt-none");
  SetIni("demo", "sd_file", "");
  ToolRun start = Velmor({"start", "demo"});
  EXPECT_EQ(start.exit_code, 1);
  EXPECT_NE(start.err.find("velmor: 'demo' did not start; the emulator wrote:\n" + words + "\n"),
            std::string::npos)
      << start.err;
  ToolRun errors = Velmor({"errors", "demo"});
  EXPECT_EQ(errors.exit_code, 0);
  EXPECT_EQ(errors.out, words + "\n");
  EXPECT_EQ(VelmorJson({"errors", "demo", "--json"})["text"], words);
}

}  // namespace
}  // namespace velmor::test

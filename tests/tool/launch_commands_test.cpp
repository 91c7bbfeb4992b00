// launch_commands_test.cpp: cmdline and check leave the folder as it was, and check names each
// problem it knows in one sentence.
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
  // The adapter the start would assign and pass (Linux' QEMU told to run no adapter script).
#ifdef _WIN32
  EXPECT_TRUE(HasArguments(json["arguments"], {"-net", "tap,ifname=Tap0"}));
#else
  EXPECT_TRUE(HasArguments(json["arguments"], {"-net", "tap,ifname=Tap0,script=no,downscript=no"}));
#endif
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

}  // namespace
}  // namespace velmor::test

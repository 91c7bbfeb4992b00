// start_sequence_test.cpp: StartEmulator against the helper child: the exact arguments the
// emulator receives, the results of the start, and the preparations made on the way.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "config/ini.h"
#include "launch/command_line.h"
#include "launch/output_files.h"
#include "tests/launch/launch_fixture.h"
#include "tests/netadapter/test_adapters.h"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;

// The actions of a stand-in emulator that writes out and err and ends. The Linux launch sends
// the standard handles into the output files; the Windows shell does not, and the emulator
// writes the files itself, beside its program in "emu".
std::vector<std::string> EmulatorWritingOutput(const std::string& out, const std::string& err) {
#if VELMOR_TEST_WINDOWS_BUILD
  return {"--write", "emu\\stdout.txt", out, "--write", "emu\\stderr.txt", err, "--exit", "1"};
#else
  return {"--out", out, "--err", err, "--exit", "1"};
#endif
}

std::string ReportOf(const char* name) {
  const int length = GetStartEmulatorErrInfo(name, nullptr, 0);
  std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) GetStartEmulatorErrInfo(name, text.data(), static_cast<unsigned>(length));
  return text;
}

struct ArgvCase {
  const char* label;
  std::function<void(EmulatorOptions&)> change;
  std::vector<std::string> expected;
};

void PrintTo(const ArgvCase& c, std::ostream* os) { *os << c.label; }

std::vector<std::string> Arguments(std::vector<std::string> machine,
                                   std::vector<std::string> rest) {
  std::vector<std::string> all = {"-name", "Board1"};
  all.insert(all.end(), machine.begin(), machine.end());
  all.insert(all.end(), rest.begin(), rest.end());
  return all;
}

const std::vector<std::string> kMachine = {"-M",        "vexpress-a9", "-cpu",
                                           "cortex-a9", "-kernel",     "board.bin"};
const std::vector<std::string> kNet = {"-m", "128M", "-net", "nic", "-net", TapArgument("Tap0")};

std::vector<std::string> Then(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

class ArgvTest : public LaunchTest, public ::testing::WithParamInterface<ArgvCase> {};

TEST_P(ArgvTest, EmulatorReceivesExactlyTheseArguments) {
  WriteCatalog(InstallEmulator({"--record", "record.txt", "--exit", "1"}));
  EmulatorOptions record = BaseRecord();
  GetParam().change(record);
  SaveEmulatorOptions(&record);
  EXPECT_EQ(StartEmulator(record.name), 0);
  const std::vector<ChildRun> runs = ReadChildRuns(dir_.File("record.txt"));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, GetParam().expected);
  EXPECT_TRUE(SamePath(runs[0].cwd, dir_.path())) << runs[0].cwd;
}

INSTANTIATE_TEST_SUITE_P(
    Emulator, ArgvTest,
    ::testing::Values(
        ArgvCase{"NoDisplayNoKernelCommandLine", [](EmulatorOptions&) {},
                 Arguments(kMachine, Then(kNet, {"-nographic", "-append", ""}))},
        ArgvCase{"NoDisplayWithKernelCommandLine",
                 [](EmulatorOptions& r) { SetText(r.knlcmd, "root=/dev/mmcblk0 rw"); },
                 Arguments(kMachine, Then(kNet, {"-nographic", "-append", " root=/dev/mmcblk0 rw"}))},
        ArgvCase{"DisplayNoKernelCommandLine", [](EmulatorOptions& r) { r.display = 1; },
                 Arguments(kMachine, Then(kNet, {"-append", "console=tty0"}))},
        ArgvCase{"DisplayWithKernelCommandLine",
                 [](EmulatorOptions& r) {
                   r.display = 1;
                   SetText(r.knlcmd, "root=/dev/mmcblk0");
                 },
                 Arguments(kMachine, Then(kNet, {"-append", "console=tty0 root=/dev/mmcblk0"}))},
        ArgvCase{"MachineNameKeepsTheBlankBeforeTheDescription",
                 [](EmulatorOptions& r) { SetText(r.target, "vexpress-a9 (ARM Versatile)"); },
                 Arguments({"-M", "vexpress-a9 ", "-cpu", "cortex-a9", "-kernel", "board.bin"},
                           Then(kNet, {"-nographic", "-append", ""}))},
        ArgvCase{"MemoryWithItsUnitAndNoEmptyOptions",
                 [](EmulatorOptions& r) {
                   r.memsz = 3000000000u;
                   SetText(r.memtype, "GB");
                   SetText(r.cpu, "");
                   SetText(r.initrd, "");
                 },
                 Arguments({"-M", "vexpress-a9", "-kernel", "board.bin"},
                           {"-m", "3000000000G", "-net", "nic", "-net", TapArgument("Tap0"),
                            "-nographic", "-append", ""})},
        ArgvCase{"SdCardAndHardDisk",
                 [](EmulatorOptions& r) {
                   SetText(r.sd_file, "images/sd card.img");
                   SetText(r.hd_file, "hd.img");
                   SetText(r.initrd, "initrd.gz");
                 },
                 Arguments({"-M", "vexpress-a9", "-cpu", "cortex-a9", "-kernel", "board.bin",
                            "-initrd", "initrd.gz"},
                           Then(kNet, {"-nographic", "-append", "", "-sd", "images/sd card.img",
                                       "-hda", "hd.img"}))},
        ArgvCase{"SerialAndPeripheralTemplates",
                 [](EmulatorOptions& r) {
                   r.eSer = 1;
                   SetText(r.ser_param, "telnet::4444,server");
                   r.peri_num = 2;
                   SetText(r.peri_slots[0].peri, "pl110(LCD controller)");
                   SetText(r.peri_slots[0].peri_param, "pl110,id=lcd");
                   SetText(r.peri_slots[1].peri, "odd");
                   SetText(r.peri_slots[1].peri_param, "v");
                 },
                 Arguments(kMachine,
                           Then(kNet, {"-nographic", "-append", "", "-serial",
                                       "telnet::4444,server", "-device", "pl110,id=lcd", "-x",
                                       "%d", "%n", "%", "v", "%s"}))},
        // Each reaches QEMU as one argument: the name with its commas doubled, template values
        // with blanks whole; without a kernel there is no -append.
        ArgvCase{"NameWithCommasTemplateValuesWithBlanksNoKernel",
                 [](EmulatorOptions& r) {
                   SetText(r.name, "board,v2");
                   SetText(r.os, "");
                   SetText(r.knlcmd, "quiet");
                   r.eSer = 1;
                   SetText(r.ser_param, "file:my serial.log");
                   r.peri_num = 1;
                   SetText(r.peri_slots[0].peri, "pl110");
                   SetText(r.peri_slots[0].peri_param, "my flash.img");
                 },
                 {"-name", "board,,v2", "-M", "vexpress-a9", "-cpu", "cortex-a9", "-m", "128M",
                  "-net", "nic", "-net", TapArgument("Tap0"), "-nographic", "-serial",
                  "file:my serial.log", "-device", "my flash.img"}},
        ArgvCase{"ValuesWithQuotesBlanksAndCommas",
                 [](EmulatorOptions& r) {
                   SetText(r.name, "Board \"one\"");
                   SetText(r.os, "kernels\\z Image\\");
                   SetText(r.tap, "Tap, \"one\"");
                   r.display = 1;
                   SetText(r.knlcmd, "init=\"/bin/sh -x\"");
                   SetText(r.hd_file, "disk\\");
                 },
                 {"-name", "Board \"one\"", "-M", "vexpress-a9", "-cpu", "cortex-a9", "-kernel",
                  "kernels\\z Image\\", "-m", "128M", "-net", "nic", "-net",
                  TapArgument("Tap,, \"one\""), "-append", "console=tty0 init=\"/bin/sh -x\"",
                  "-hda", "disk\\"}}),
    [](const auto& info) { return info.param.label; });

// The start passes the text, every other reader takes the list: the emulator must receive the
// list, also from templates of several words, with quotes of their own, or with a quote they
// leave open (which would take the pieces after it into one argument).
TEST_F(LaunchTest, EmulatorReceivesTheListEveryOtherReaderTakes) {
  const std::string exec = InstallEmulator({"--record", "record.txt", "--exit", "1"});
  WriteIni(std::string(kLaunchCatalog) +
           "two=-semihosting -drive \"file=%s\",if=sd\nopen=-drive \"file=%s\n"
           "[arm_qemu]\nexec=" +
           exec + "\n");
  EmulatorOptions record = BaseRecord();
  record.eSer = 1;
  SetText(record.ser_param, "file:my serial.log");
  record.peri_num = 3;
  SetText(record.peri_slots[0].peri, "two(two options)");
  SetText(record.peri_slots[0].peri_param, "my \"sd\".img");
  SetText(record.peri_slots[1].peri, "open(a quote left open)");
  SetText(record.peri_slots[1].peri_param, "a b.img");
  SetText(record.peri_slots[2].peri, "pl110");
  SetText(record.peri_slots[2].peri_param, "pl110,id=lcd");
  SaveEmulatorOptions(&record);
  const std::vector<std::string> list =
      launch::Arguments(launch::EmulatorCommandLineOf(config::CIni(IniPath()), record));
  EXPECT_EQ(StartEmulator(record.name), 0);
  const std::vector<ChildRun> runs = ReadChildRuns(dir_.File("record.txt"));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, list);
  ASSERT_GE(list.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(list.end() - 7, list.end()),
            (std::vector<std::string>{"-semihosting", "-drive", "file=my \"sd\".img,if=sd",
                                      "-drive", "file=a b.img", "-device", "pl110,id=lcd"}));
}

class StartTest : public LaunchTest {
 protected:
  void SetUp() override {
    LaunchTest::SetUp();
    EmulatorOptions record = BaseRecord();
    record_ = record;
  }
  void Save() { SaveEmulatorOptions(&record_); }
  EmulatorOptions Stored() {
    EmulatorOptions stored;
    std::memset(&stored, 0, sizeof stored);
    GetEmulatorOptions("Board1", &stored);
    return stored;
  }
  EmulatorOptions record_;
};

TEST_F(StartTest, EmulatorThatKeepsRunningGivesOne) {
  WriteCatalog(InstallEmulator(
      {"--record", "record.txt", "--wait-for", "stop.txt", "60000", "--write", "done.txt", "x"}));
  Save();
  EXPECT_EQ(StartEmulator("Board1"), 1);
  EXPECT_EQ(ReadChildRuns(dir_.File("record.txt")).size(), 1u);
  EXPECT_FALSE(FileExists(dir_.File("done.txt")));
  ASSERT_TRUE(WriteFileBytes(dir_.File("stop.txt"), "x"));
  EXPECT_TRUE(WaitForFile(dir_.File("done.txt"), kProgramsEnd));
}

TEST_F(StartTest, EmulatorThatEndsGivesZeroAndItsOutputComesBack) {
  WriteCatalog(InstallEmulator(EmulatorWritingOutput("first line\\nsecond", "qemu: failed\\n")));
  Save();
  EXPECT_EQ(StartEmulator("Board1"), 0);
  EXPECT_EQ(ReportOf("Board1"), "qemu: failed\r\nfirst line\r\nsecond\r\n");
  EXPECT_EQ(StartEmulator(nullptr), 0);
}

#if !VELMOR_TEST_WINDOWS_BUILD
// Whether the file comes to hold exactly text within limit.
bool WaitUntilFileHolds(const std::string& path, const std::string& text,
                        std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (ReadFileBytes(path) != text) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// What the report of name gives and what its emulator's standard output file holds.
std::string OutputOf(const std::string& work_dir, const std::string& exec,
                     const std::string& name) {
  return ReadFileBytes(*launch::EmulatorOutputFiles(work_dir, exec, name).stdout_path);
}

// A start of another configuration never removes, truncates or takes over the output of an
// emulator that still runs, and each report is its own configuration's (Linux, where the start
// gives the emulator its output files; QEMU for Windows writes its own).
TEST_F(StartTest, AnotherConfigurationsStartLeavesARunningEmulatorsOutputAlone) {
  const std::string runs =
      InstallEmulator({"--out", "booting\\n", "--wait-for", "stop.txt", "60000", "--out",
                       "still here\\n", "--write", "done.txt", "x"});
  ASSERT_NE(InstallChild(dir_.File("emu"), "fails",
                         {"--out", "other out\\n", "--err", "other: failed\\n", "--exit", "1"}),
            "");
  WriteCatalog(runs, "[arm2_qemu]\nexec=emu\\fails" + ExecutableSuffix() + "\n");
  Save();
  EmulatorOptions other = BaseRecord("Board2");
  SetText(other.arch, "arm2");
  SaveEmulatorOptions(&other);

  ASSERT_EQ(StartEmulator("Board1"), 1);
  ASSERT_TRUE(
      WaitUntilFileHolds(*launch::EmulatorOutputFiles(dir_.path(), runs, "Board1").stdout_path,
                         "booting\n", kProgramsEnd));
  EXPECT_EQ(StartEmulator("Board2"), 0);
  EXPECT_EQ(ReportOf("Board2"), "other: failed\r\nother out\r\n");
  EXPECT_EQ(ReportOf("Board1"), "booting\r\n");

  // A second start of the running configuration starts nothing and keeps its output too.
  EXPECT_EQ(StartEmulator("Board1"), 1);
  ASSERT_TRUE(WriteFileBytes(dir_.File("stop.txt"), "x"));
  EXPECT_TRUE(WaitForFile(dir_.File("done.txt"), kProgramsEnd));
  EXPECT_EQ(OutputOf(dir_.path(), runs, "Board1"), "booting\nstill here\n");
}
#endif

// Output files that this start did not write are never its report: a program that cannot be
// started leaves none, though the last start's output was there.
TEST_F(StartTest, AProgramThatCannotStartLeavesNoEarlierOutputBehind) {
  WriteCatalog(InstallEmulator(EmulatorWritingOutput("old out", "old error\\n")));
  Save();
  EXPECT_EQ(StartEmulator("Board1"), 0);
  EXPECT_EQ(ReportOf("Board1"), "old error\r\nold out\r\n");
  WriteCatalog("emu\\missing" + ExecutableSuffix());
  Save();
  EXPECT_EQ(StartEmulator("Board1"), 0);
  EXPECT_EQ(ReportOf("Board1"), "");
}

// An emulator given by absolute path has its output in the working directory, not in a folder
// formed by joining that path to it.
TEST_F(StartTest, AbsoluteProgramsOutputIsInTheWorkingDirectory) {
  InstallEmulator(EmulatorWritingOutput("absolute out", "absolute error\\n"));
  const std::string exec = dir_.File("emu/qemu" + ExecutableSuffix());
  WriteCatalog(exec);
  Save();
  EXPECT_EQ(StartEmulator("Board1"), 0);
  EXPECT_EQ(ReportOf("Board1"), "absolute error\r\nabsolute out\r\n");
  EXPECT_TRUE(FileExists(dir_.File("board1.stderr.txt")));
}

// Without a program the start fails, after the adapter and the images have been prepared; the
// adapter name is stored only for an emulator that runs.
TEST_F(StartTest, NoProgramGivesZeroAfterThePreparations) {
  const std::string tool = InstallTool(".", "img", {"--write-arg", "2", "image"});
  const std::string refresh = InstallTool("drv", "refresh", {"--write", "taplist.dat", "Tap7\\n"});
  WriteCatalog("", "[qemu_img_tool]\ntool=" + tool + "\n[tap_refresh]\nexec=" + refresh +
                       "\n[tap_default]\nname=Tap7\n");
  SetText(record_.tap, "");
  record_.sd_sz = 64;
  SetText(record_.sd_memtype, "MB");
  SetText(record_.sd_file, "sd.img");
  Save();
  EXPECT_EQ(StartEmulator("Board1"), 0);
  EXPECT_EQ(Runs("img").size(), 1u);
  EXPECT_TRUE(FileExists(dir_.File("sd.img")));
  EXPECT_STREQ(Stored().tap, "");
}

// The emulator needs the finished image: the start waits for the tool, and never asks again
// for an image that exists (the tool would make it anew, empty).
TEST_F(StartTest, MissingImageIsMadeOnceBeforeTheEmulatorStarts) {
  const std::string tool = InstallTool(".", "img", {"--sleep", "300", "--write-arg", "2", "image"});
  WriteCatalog(InstallEmulator({"--record", "record.txt", "--exit", "1"}),
               "[qemu_img_tool]\ntool=" + tool + "\n");
  fs::create_directory(fs::u8path(dir_.File("images")));
  ASSERT_TRUE(WriteFileBytes(dir_.File("hd.img"), "existing disk"));
  record_.sd_sz = 64;
  SetText(record_.sd_memtype, "MB");
  SetText(record_.sd_file, "images/sd card.img");
  record_.hd_sz = 3000000000u;
  SetText(record_.hd_memtype, "GB");
  SetText(record_.hd_file, "hd.img");
  Save();

  EXPECT_EQ(StartEmulator("Board1"), 0);
  const std::vector<ChildRun> made = Runs("img");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].args, (std::vector<std::string>{"create", "images/sd card.img", "64M"}));
  EXPECT_TRUE(SamePath(made[0].cwd, dir_.path())) << made[0].cwd;
  EXPECT_EQ(ReadFileBytes(dir_.File("images/sd card.img")), "image");
  EXPECT_EQ(ReadChildRuns(dir_.File("record.txt")).size(), 1u);

  EXPECT_EQ(StartEmulator("Board1"), 0);
  EXPECT_EQ(Runs("img").size(), 1u);
  EXPECT_EQ(ReadFileBytes(dir_.File("hd.img")), "existing disk");
}

#ifndef _WIN32
// A link standing at the image path, even one to nowhere, is something there: the tool would
// otherwise make the file wherever the link points. Linux only: the Windows side of Wine can
// make no link to test with.
TEST_F(StartTest, ImagePathWithADanglingLinkIsNotMade) {
  const std::string tool = InstallTool(".", "img", {"--write-arg", "2", "image"});
  WriteCatalog(InstallEmulator({"--record", "record.txt", "--exit", "1"}),
               "[qemu_img_tool]\ntool=" + tool + "\n");
  std::error_code ec;
  fs::create_symlink(fs::u8path(dir_.File("elsewhere/target.img")), fs::u8path(dir_.File("sd.img")),
                     ec);
  VELMOR_SKIP_UNLESS(!ec, "needs symbolic links in the working folder (" + ec.message() + ")");
  record_.sd_sz = 64;
  SetText(record_.sd_memtype, "MB");
  SetText(record_.sd_file, "sd.img");
  Save();
  EXPECT_EQ(StartEmulator("Board1"), 0);
  EXPECT_EQ(Runs("img").size(), 0u);
  EXPECT_FALSE(fs::exists(fs::u8path(dir_.File("elsewhere")), ec));
}
#endif

// A name without a configuration section (or one naming a catalog section) starts nothing,
// runs no tool and writes nothing, whatever the catalog offers to prepare.
class UnknownNameTest : public StartTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnknownNameTest, StartsNothingAndWritesNothing) {
  const std::string tool = InstallTool(".", "img", {"--write-arg", "2", "image"});
  const std::string refresh = InstallTool("drv", "refresh", {"--write", "taplist.dat", "Tap7\n"});
  const std::string install = InstallTool("drv", "install", {});
  WriteCatalog(InstallEmulator({"--record", "record.txt", "--exit", "1"}),
               "[qemu_img_tool]\ntool=" + tool + "\n[tap_refresh]\nexec=" + refresh +
                   "\n[tap_install]\nexec=" + install + "\n[tap_default]\nver=tap_install\n" +
                   "[arm_default]\narch=arm\nmemsz=64\nsd_sz=64\nsd_file=sd.img\n[empty]\n");
  Save();
  const std::string before = ReadIni();
  EXPECT_EQ(StartEmulator(GetParam()), 0);
  EXPECT_EQ(ReadIni(), before);
  EXPECT_TRUE(Runs("refresh").empty());
  EXPECT_TRUE(Runs("install").empty());
  EXPECT_TRUE(Runs("img").empty());
  EXPECT_TRUE(ReadChildRuns(dir_.File("record.txt")).empty());
}

INSTANTIATE_TEST_SUITE_P(Names, UnknownNameTest,
                         ::testing::Values("ghost", "empty", "arm_default", "tap_default", ""));

class AdapterAssignmentTest : public StartTest {
 protected:
  void SetUp() override {
    StartTest::SetUp();
    SetText(record_.tap, "");
  }
  std::string Catalog(const std::string& refresh_list) {
    const std::string refresh =
        InstallTool("drv", "refresh", {"--write", "taplist.dat", refresh_list});
    const std::string rename = InstallTool("drv", "rename", {});
    const std::string install = InstallTool("drv", "install", {});
    return "[tap_refresh]\nexec=" + refresh + "\n[tap_rename]\nexec=" + rename +
           "\nparam=--rename\n[tap_install]\nexec=" + install +
           "\n[tap_default]\nver=tap_install\n";
  }
  // An emulator that runs until StopEmulator.
  const std::vector<std::string> kRunsUntilStopped = {
      "--record", "record.txt", "--wait-for", "stop.txt", "60000", "--write", "done.txt", "x"};
  void StopEmulator() {
    ASSERT_TRUE(WriteFileBytes(dir_.File("stop.txt"), "x"));
    EXPECT_TRUE(WaitForFile(dir_.File("done.txt"), kProgramsEnd));
  }
  // The argument after the last "-net" of the emulator's last run.
  std::string EmulatorNetwork() {
    const std::vector<ChildRun> runs = ReadChildRuns(dir_.File("record.txt"));
    if (runs.empty()) return "(not started)";
    const std::vector<std::string>& args = runs.back().args;
    for (std::size_t i = args.size(); i-- > 1;) {
      if (args[i - 1] == "-net") return args[i];
    }
    return "(no -net)";
  }
};

// Only a TAP adapter is ever renamed, so the first listed adapter is a real one.
class RealAdapterAssignmentTest : public AdapterAssignmentTest {
 protected:
  void SetUp() override {
    AdapterAssignmentTest::SetUp();
    const std::string reason = AdaptersUnavailableReason();
    VELMOR_SKIP_UNLESS(reason.empty(), reason);
    adapters_.emplace();
  }
  void TearDown() override {
    adapters_.reset();
    AdapterAssignmentTest::TearDown();
  }
  std::optional<TestAdapters> adapters_;
};

// The stand-in rename tool renames nothing: the name goes to the emulator but is not stored,
// since no adapter bears it, and the next start tries again.
TEST_F(RealAdapterAssignmentTest, FirstListedAdapterGoesToTheRenameToolAndAnUnbornNameIsNotStored) {
  const TestAdapter* first = adapters_->AddTap(adapters_->Name("first"));
  ASSERT_NE(first, nullptr);
  WriteCatalog(InstallEmulator({"--record", "record.txt", "--exit", "1"}),
               Catalog(first->connection_name + "\\nTap1\\n"));
  Save();
  EXPECT_EQ(StartEmulator("Board1"), 0);
  EXPECT_EQ(Runs("refresh").size(), 2u);
  EXPECT_EQ(Runs("install").size(), 0u);
  const std::vector<ChildRun> renamed = Runs("rename");
  ASSERT_EQ(renamed.size(), 1u);
  EXPECT_EQ(renamed[0].args,
            (std::vector<std::string>{"--rename", first->connection_name, "Tap0"}));
  EXPECT_STREQ(Stored().tap, "");
  EXPECT_EQ(EnumAllEmulator("arm", nullptr, 0, 0), 1);
  EXPECT_EQ(EmulatorNetwork(), TapArgument("Tap0"));

  EXPECT_EQ(StartEmulator("Board1"), 0);
  EXPECT_EQ(Runs("refresh").size(), 4u);
  EXPECT_EQ(Runs("rename").size(), 2u);
}

// A listed name that no TAP adapter carries (the host's Ethernet connection, say) is never
// handed to the rename tool; the start goes on with the wanted name.
TEST_F(AdapterAssignmentTest, AListedNameThatIsNoTapAdapterIsNotRenamed) {
  WriteCatalog(InstallEmulator({"--record", "record.txt", "--exit", "1"}),
               Catalog("Ethernet 2\\nTap1\\n"));
  Save();
  EXPECT_EQ(StartEmulator("Board1"), 0);
  EXPECT_EQ(Runs("rename").size(), 0u);
  EXPECT_EQ(EmulatorNetwork(), TapArgument("Tap0"));
}

// The name is stored, once the emulator runs, by writing the "tap" key and its mark as the
// start's own alone: keys the record does not carry (a note, a peripheral slot beyond peri_num)
// and the order of the section stay as they were.
TEST_F(AdapterAssignmentTest, AdapterWithTheWantedNameIsKeptAndOnlyTheTapKeyIsWritten) {
  WriteCatalog(InstallEmulator(kRunsUntilStopped), Catalog("Tap1\\nTap0\\n"));
  Save();
  const std::string saved = ReadIni();
  const std::size_t section = saved.find("[Board1]");
  ASSERT_NE(section, std::string::npos);
  std::string before = saved;
  before.insert(before.find('\n', section) + 1, "note=keep me\r\nperi5=pl110\r\n");
  WriteIni(before);
  const std::size_t tap = before.find("\ntap=\r\n", section);
  ASSERT_NE(tap, std::string::npos);
  std::string expected = before;
  expected.replace(tap, 7, "\ntap=Tap0\r\n");
  expected += "tap_assigned=Tap0\r\n";  // [Board1] is the last section

  EXPECT_EQ(StartEmulator("Board1"), 1);
  EXPECT_EQ(Runs("rename").size(), 0u);
  EXPECT_STREQ(Stored().tap, "Tap0");
  EXPECT_EQ(ReadIni(), expected);
  StopEmulator();
}

// A start whose emulator does not run stores no name: the next start chooses again instead of
// being held to an adapter that the failed one never opened.
TEST_F(AdapterAssignmentTest, AFailedStartStoresNoName) {
  WriteCatalog(InstallEmulator({"--record", "record.txt", "--exit", "1"}),
               Catalog("Tap1\\nTap0\\n"));
  Save();
  const std::string before = ReadIni();
  EXPECT_EQ(StartEmulator("Board1"), 0);
  EXPECT_EQ(EmulatorNetwork(), TapArgument("Tap0"));
  EXPECT_EQ(ReadIni(), before);
}

// With no adapter even after the install there is no name to rename: this start uses the
// wanted name, and the configuration stays without one so that the next start tries again.
TEST_F(AdapterAssignmentTest, NoAdapterListedAfterTheInstallStoresNothing) {
  WriteCatalog(InstallEmulator({"--record", "record.txt", "--exit", "1"}), Catalog(""));
  Save();
  const std::string before = ReadIni();
  EXPECT_EQ(StartEmulator("Board1"), 0);
  EXPECT_EQ(Runs("install").size(), 1u);
  EXPECT_EQ(Runs("refresh").size(), 2u);
  EXPECT_EQ(Runs("rename").size(), 0u);
  EXPECT_EQ(ReadIni(), before);
  EXPECT_EQ(EmulatorNetwork(), TapArgument("Tap0"));

  EXPECT_EQ(StartEmulator("Board1"), 0);
  EXPECT_EQ(Runs("install").size(), 2u);
}

}  // namespace
}  // namespace velmor::test

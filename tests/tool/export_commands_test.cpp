// export_commands_test.cpp: export lava and export labgrid write each field the start passes
// into the engine's own key, and leave out, with a comment and a warning, what the engine
// cannot take.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/child/child_program.h"
#include "tests/tool/tool_fixture.h"

namespace fs = std::filesystem;

namespace velmor::test {
namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The text without its comment lines: what the engine reads.
std::string Uncommented(const std::string& text) {
  std::string kept;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // One past the newline, so that each kept line brings its own line end; a last line without
    // one runs to the end of the text.
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(at, end - at);
    std::size_t first = line.find_first_not_of(' ');
    // Only a line whose first nonblank character is '#' is dropped. A '#' further on stays, as in
    // "prompt: 'velmor-guest#'", where it belongs to the value.
    if (first == std::string::npos || line[first] != '#') kept += line;
    at = end;
  }
  return kept;
}

// A line ending in part, the value plain or quoted (a Windows path is quoted for its ':').
bool HasLineEnd(const std::string& text, const std::string& part) {
  // The newline pins the part to the end of its line: "/a.dtb" matches "x: /a.dtb" and "x:
  // 'C:/a.dtb'" but not "x: /a.dtb.old". A last line without a newline does not match.
  return Has(text, part + "\n") || Has(text, part + "'\n");
}

// The part has to lie within a single warning; an empty list gives false.
bool AnyHas(const Json& warnings, const std::string& part) {
  for (const Json& warning : warnings) {
    if (Has(warning.get<std::string>(), part)) return true;
  }
  return false;
}

// Fixture for the export tests. The Use... helpers write into dir_ and its Emulator.ini, so a test
// calls them before its own SetIni changes: UseLinuxExample overwrites the whole catalog and would
// undo earlier ones.
class ExportCommands : public ToolTest {
 protected:
  // The Linux guest's catalog with stand-ins for its three files.
  void UseLinuxExample() {
    std::error_code ec;
    // The overload with an error code reports a failed copy through the assertion below, with its
    // reason, instead of throwing.
    fs::copy_file(fs::u8path(VELMOR_LINUX_EXAMPLE_DIR) / "Emulator.ini", fs::u8path(IniPath()),
                  fs::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << ec.message();
    for (const char* file : {"vmlinuz", "initramfs.cpio.gz", "vexpress-v2p-ca9.dtb"}) {
      // Each file holds just its own name.
      ASSERT_TRUE(WriteFileBytes(dir_.File(file), file));
    }
  }
  // An emulator program in the folder, as a catalog may name one.
  void UseProgramInFolder() {
    // An empty result means that the child program could not be installed.
    ASSERT_FALSE(InstallChild(dir_.path(), "emu/qemu", {}).empty());
    SetIni("arm_qemu", "exec", ("emu/qemu" + ExecutableSuffix()).c_str());
  }
  // The bare-metal example's board with its program, as the start finds them.
  void UseBareMetalBoard() {
    std::error_code ec;
    fs::create_directories(fs::u8path(dir_.File("board")), ec);
    ASSERT_TRUE(WriteFileBytes(dir_.File("board/board.bin"), "board"));
    // Comes with the board, so a test that uses the board has an emulator without asking for it.
    UseProgramInFolder();
  }
  // An image tool that makes the image its request names, on every build.
  void UseImageToolStandIn() {
    ASSERT_FALSE(InstallChild(dir_.path(), "imgtool", {"--write-arg", "2", "image"}).empty());
    SetIni("qemu_img_tool", "tool", ("imgtool" + ExecutableSuffix()).c_str());
  }
  // Runs "export", the arguments and "--json" in that order: Export({"lava", "linux"}) becomes
  // "export lava linux --json". Tests that look at standard error or at the plain text output call
  // Velmor themselves.
  Json Export(const std::vector<std::string>& arguments, int exit_code = 0) {
    std::vector<std::string> all{"export"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    all.push_back("--json");
    return VelmorJson(all, exit_code);
  }
};

// Compares the job piece by piece; the order of the pieces in the file is not checked. The exact
// count of one warning means that any further warning for this example fails the test.
TEST_F(ExportCommands, LavaJobOfTheLinuxGuestHoldsEveryFieldTheStartPasses) {
  UseLinuxExample();
  Json json = Export({"lava", "linux"});
  std::string text = json["text"];
  EXPECT_EQ(json["engine"], "lava");
  // The example's console is a socket with a log file: the engine's own console takes its place.
  ASSERT_EQ(json["warnings"].size(), 1u) << json["warnings"].dump();
  EXPECT_TRUE(AnyHas(json["warnings"], "the serial line 'chardev:serial0' is not exported"));
  for (const char* line : {
           "device_type: qemu\n",
           "job_name: 'velmor linux'\n",
           "  arch: arm\n",
           "  machine: vexpress-a9\n",
           "  cpu: cortex-a9\n",
           "  memory: '256M'\n",
           // The board's own card, from the machine facts: the device type always names one.
           "  model: 'model=lan9118'\n",
           // The adapter the start would assign (and on Linux without the host's scripts).
           "  netdevice: 'tap,ifname=Tap0",
           "  - '-audiodev none,id=snd0'\n  - '-global pl041.audiodev=snd0'\n",
           "    to: tmpfs\n",
           "        image_arg: '-kernel {kernel} -append ''console=ttyAMA0 "
           "guest_ip=192.168.7.2'''\n",
           "        image_arg: '-initrd {ramdisk}'\n",
           "        image_arg: '-dtb {dtb}'\n",
           "    method: qemu\n",
           "    prompts:\n    - 'velmor-guest#'\n",
           "        command: 'echo velmor-smoke-$((6*7))'\n",
           "        - message: velmor-smoke-42\n",
       }) {
    // Adds the whole text to the failure message, since a missing piece is often there with
    // another indentation or quoting.
    EXPECT_TRUE(Has(text, line)) << line << "\nin:\n" << text;
  }
  for (const char* file : {"vmlinuz'\n", "initramfs.cpio.gz'\n", "vexpress-v2p-ca9.dtb'\n"}) {
    // The leading slash and the closing quote show that the file name is the last part of a quoted
    // path or URL.
    EXPECT_TRUE(Has(text, "/" + std::string(file))) << file << "\nin:\n" << text;
  }
  // Without --url-base the files are named by local file URLs.
  EXPECT_TRUE(Has(text, "url: 'file:///")) << text;
  // A Linux kernel's banner is what the boot waits for first.
  EXPECT_FALSE(Has(text, "kernel-start-message")) << text;
  // The engines take the console themselves and run without a display.
  for (const char* absent : {"-nographic", "-serial", "-chardev", "linux.console", "serial.log"}) {
    // Searches outside the comments only: the line left out is named in one, as the check after
    // this loop expects.
    EXPECT_FALSE(Has(Uncommented(text), absent)) << absent << "\nin:\n" << text;
  }
  EXPECT_TRUE(Has(text, "# -serial chardev:serial0: ")) << text;

  // Without --json: the same text on standard output.
  ToolRun plain = Velmor({"export", "lava", "linux"});
  EXPECT_EQ(plain.exit_code, 0) << plain.err;
  // Equal only if the warning stays off standard output, so that the output can be redirected into
  // a job file as it is.
  EXPECT_EQ(plain.out, text);
}

// The same guest for labgrid. Its driver refers to files by key: "qemu_bin: qemu" points to the
// entry under "tools:", and "kernel: kernel" and "dtb: dtb" to those under "images:", so both ends
// of each reference are checked.
TEST_F(ExportCommands, LabgridEnvironmentOfTheLinuxGuestHoldsEveryFieldTheStartPasses) {
  UseLinuxExample();
  // The environment names the emulator by its path, so the catalog has to point to a program that
  // exists.
  UseProgramInFolder();
  Json json = Export({"labgrid", "linux"});
  std::string text = json["text"];
  ASSERT_EQ(json["warnings"].size(), 1u) << json["warnings"].dump();
  EXPECT_TRUE(AnyHas(json["warnings"], "the serial line 'chardev:serial0' is not exported"));
  for (const char* line : {
           "      QEMUDriver:\n        qemu_bin: qemu\n",
           "        machine: vexpress-a9\n",
           "        cpu: cortex-a9\n",
           "        memory: '256M'\n",
           "        kernel: kernel\n",
           "        dtb: dtb\n",
           "        boot_args: 'console=ttyAMA0 guest_ip=192.168.7.2'\n",
           "      ShellDriver:\n        prompt: 'velmor-guest#'\n",
       }) {
    EXPECT_TRUE(Has(text, line)) << line << "\nin:\n" << text;
  }
  // QEMUDriver has no initrd key, and 0.4.1 no nic key: both go into extra_args.
  EXPECT_TRUE(Has(text, "initramfs.cpio.gz -net nic -net tap,ifname=Tap0")) << text;
  // The closing quote and newline show that the sound options are the last words of extra_args.
  EXPECT_TRUE(Has(text, "-audiodev none,id=snd0 -global pl041.audiodev=snd0'\n")) << text;
  EXPECT_TRUE(Has(text, "        extra_args: '-initrd ")) << text;
  EXPECT_TRUE(Has(text, "tools:\n  qemu: ")) << text;
  // The path is compared from "/emu" on, since the folder before it differs from run to run.
  EXPECT_TRUE(HasLineEnd(text, "/emu/qemu" + ExecutableSuffix())) << text;
  EXPECT_TRUE(Has(text, "images:\n  kernel: ")) << text;
  EXPECT_TRUE(HasLineEnd(text, "/vexpress-v2p-ca9.dtb")) << text;
  for (const char* absent : {"-nographic", "-serial", "-chardev", "linux.console", "serial.log"}) {
    EXPECT_FALSE(Has(Uncommented(text), absent)) << absent << "\nin:\n" << text;
  }
}

TEST_F(ExportCommands, AConsoleOnStandardIoIsTheEnginesOwnWithoutAWarning) {
  UseLinuxExample();
  SetIni("linux", "ser_param", "stdio");
  // Peripherals count from peri0, so 2 keeps peri0 and peri1 and drops the ones after them.
  SetIni("linux", "peri_num", "2");
  for (const char* engine : {"lava", "labgrid"}) {
    // labgrid names the emulator program: one the host has.
    if (std::string(engine) == "labgrid") UseProgramInFolder();
    Json json = Export({engine, "linux"});
    // Compared with an empty array rather than by size, so the key has to be there even when
    // nothing was left out.
    EXPECT_EQ(json["warnings"], Json::array()) << engine << ": " << json["warnings"].dump();
    // Searches the comments as well: a console on standard input and output is not even reported
    // as left out.
    EXPECT_FALSE(Has(json["text"].get<std::string>(), "-serial")) << json["text"];
  }
}

// A program without a shell gives no prompt to type at. The board's greeting becomes the text the
// boot waits for, and the smoke test in one engine and the ShellDriver in the other are left out
// with a warning.
TEST_F(ExportCommands, BareMetalBoardIsExportedWithoutAShellAndSaysSo) {
  UseBareMetalBoard();
  UseImageToolStandIn();
  Json lava = Export({"lava", "demo"});
  std::string job = lava["text"];
  // No -append follows the kernel here, unlike in the Linux guest's job.
  EXPECT_TRUE(Has(job, "        image_arg: '-kernel {kernel}'\n")) << job;
  EXPECT_TRUE(Has(job, "        image_arg: '-sd {sd}'\n")) << job;
  EXPECT_TRUE(Has(job, "    prompts:\n    - 'Hello from the emulated board'\n")) << job;
  // No kernel banner to wait for before the greeting.
  EXPECT_TRUE(Has(job, "    parameters:\n      kernel-start-message: ''\n")) << job;
  EXPECT_FALSE(Has(job, "- test:")) << job;
  EXPECT_TRUE(Has(job, "# No smoke test")) << job;
  EXPECT_TRUE(AnyHas(lava["warnings"], "no smoke test")) << lava["warnings"].dump();
  // The SD image is made by the start: not there yet.
  EXPECT_TRUE(AnyHas(lava["warnings"], "'demo-sd.img' is not in the working directory"))
      << lava["warnings"].dump();
  // The worker runs its own emulator, not the catalog's.
  EXPECT_TRUE(AnyHas(lava["warnings"], "the worker runs its own qemu-system-arm"))
      << lava["warnings"].dump();

  // By now the export for lava has made the SD image, so this one finds it in the folder.
  Json labgrid = Export({"labgrid", "demo"});
  std::string environment = labgrid["text"];
  EXPECT_TRUE(Has(environment, "        kernel: kernel\n")) << environment;
  EXPECT_TRUE(Has(environment, "        extra_args: '-sd ")) << environment;
  EXPECT_FALSE(Has(environment, "boot_args")) << environment;
  // Only the active lines must lack the driver; a comment may still name it.
  EXPECT_FALSE(Has(Uncommented(environment), "ShellDriver:")) << environment;
  EXPECT_TRUE(AnyHas(labgrid["warnings"], "no ShellDriver")) << labgrid["warnings"].dump();
}

TEST_F(ExportCommands, AnImageTheStartWouldMakeIsMadeSoThatTheJobRunsAsWritten) {
  UseBareMetalBoard();
  UseImageToolStandIn();
  Json lava = Export({"lava", "demo"});
  std::error_code ec;
  // With the error code a missing file gives false instead of an exception, so the expectation
  // fails cleanly.
  EXPECT_TRUE(fs::is_regular_file(fs::u8path(dir_.File("demo-sd.img")), ec));
  EXPECT_TRUE(AnyHas(lava["warnings"], "'demo-sd.img' is not in the working directory: made it"))
      << lava["warnings"].dump();
  // Made once: the next export finds it, as the next start would.
  ASSERT_TRUE(WriteFileBytes(dir_.File("demo-sd.img"), "kept"));
  Json labgrid = Export({"labgrid", "demo"});
  // Nothing was made this time, so no warning names the image.
  EXPECT_FALSE(AnyHas(labgrid["warnings"], "demo-sd.img")) << labgrid["warnings"].dump();
  EXPECT_EQ(ReadFileBytes(dir_.File("demo-sd.img")), "kept");
  EXPECT_TRUE(Has(labgrid["text"], "        extra_args: '-sd ")) << labgrid["text"];
}

// The tool's failure costs the job only its SD card: the export itself still exits with 0, since
// Export expects that code by default.
TEST_F(ExportCommands, AnImageThatCannotBeMadeIsLeftOutOfTheJobWithAWarning) {
  UseBareMetalBoard();
  // A tool that makes nothing: the engine would fail on the missing file.
  ASSERT_FALSE(InstallChild(dir_.path(), "imgtool", {"--exit", "1"}).empty());
  SetIni("qemu_img_tool", "tool", ("imgtool" + ExecutableSuffix()).c_str());
  // The image is still missing in the second round, so each engine's export meets the failure for
  // itself.
  for (const char* engine : {"lava", "labgrid"}) {
    Json json = Export({engine, "demo"});
    std::string text = json["text"];
    EXPECT_FALSE(Has(Uncommented(text), "-sd")) << engine << ":\n" << text;
    EXPECT_FALSE(Has(Uncommented(text), "demo-sd.img")) << engine << ":\n" << text;
    EXPECT_TRUE(AnyHas(json["warnings"], "the job leaves it out")) << json["warnings"].dump();
    // Each engine spells the kernel its own way: "-kernel" in the lava job, "kernel: kernel" for
    // labgrid. Without this check a text that had lost everything would pass.
    EXPECT_TRUE(Has(text, "-kernel") || Has(text, "kernel: kernel")) << engine << ":\n" << text;
  }
}

// A flag of one peripheral (-semihosting) before the device tree's: each option takes only the
// words of its own peripheral, so the device tree stays an image and the console's chardev is
// still known as the console's.
TEST_F(ExportCommands, AFlagOfOnePeripheralNeverTakesTheWordsOfTheNext) {
  UseLinuxExample();
  UseProgramInFolder();
  // A new peripheral takes three steps: its type under peri_type, its option under peri_param, and
  // its use in the record. This option has no %s and so takes no value, unlike "-chardev %s".
  SetIni("peri_type", "p3", "semihosting(ARM semihosting)");
  SetIni("peri_param", "semihosting", "-semihosting");
  SetIni("linux", "peri_num", "4");
  // The flag goes first on purpose: its empty value is followed at once by the device tree's
  // option, the place where a wrong split would take a neighbour's words.
  SetIni("linux", "peri0", "semihosting(ARM semihosting)");
  SetIni("linux", "peri_param0", "");
  SetIni("linux", "peri1", "dtb(device tree of the board)");
  SetIni("linux", "peri_param1", "vexpress-v2p-ca9.dtb");
  SetIni("linux", "peri2", "audiodev(host sound backend)");
  SetIni("linux", "peri_param2", "none");
  SetIni("linux", "peri3", "console(the serial line as a socket for velmor console, with its log)");
  SetIni("linux", "peri_param3", "path=linux.console,logfile=linux-serial.log");

  std::string environment = Export({"labgrid", "linux"})["text"];
  EXPECT_TRUE(Has(environment, "        dtb: dtb\n")) << environment;
  EXPECT_TRUE(Has(environment, "images:\n")) << environment;
  EXPECT_TRUE(HasLineEnd(environment, "/vexpress-v2p-ca9.dtb")) << environment;
  EXPECT_TRUE(Has(environment, "-net tap,ifname=Tap0")) << environment;
  // The device tree stands between these two in the record but has a key of its own in the
  // environment, so in extra_args the flag and the sound backend become neighbours.
  EXPECT_TRUE(Has(environment, " -semihosting -audiodev none,id=snd0")) << environment;
  for (const char* absent : {"-chardev", "linux.console", "serial.log"}) {
    EXPECT_FALSE(Has(Uncommented(environment), absent)) << absent << "\nin:\n" << environment;
  }

  std::string job = Export({"lava", "linux"})["text"];
  EXPECT_TRUE(Has(job, "        image_arg: '-dtb {dtb}'\n")) << job;
  // The lava job lists each option as an item of its own, so the flag has to stand alone between
  // its quotes.
  EXPECT_TRUE(Has(job, "  - '-semihosting'\n")) << job;
  EXPECT_TRUE(Has(job, "  - '-audiodev none,id=snd0'\n")) << job;
  for (const char* absent : {"-chardev", "linux.console", "serial.log"}) {
    EXPECT_FALSE(Has(Uncommented(job), absent)) << absent << "\nin:\n" << job;
  }
}

// One case of the table below: changes to the Linux example, and what both exports must then say
// and omit. Each change needs exactly three strings, and warning needs two entries, because the
// test reads them by index.
struct LeftOut {
  const char* label;
  // Changes of Emulator.ini: section, key, value.
  std::vector<std::vector<std::string>> changes;
  std::vector<std::string> warning;  // a part of one warning, per engine: lava, labgrid
  std::vector<std::string> absent;   // what neither file holds
};

// GoogleTest finds this by argument type, so it has to stay in the namespace of LeftOut. Failure
// messages then show the label.
void PrintTo(const LeftOut& c, std::ostream* out) { *out << c.label; }

// Joins the export helpers with the parameter, so a case can use the same folder setup as the
// plain tests.
class ExportLeavesOut : public ExportCommands, public ::testing::WithParamInterface<LeftOut> {};

// Exports each case twice per engine: with --json for the text and the list of warnings, and
// without it for the warnings on standard error.
TEST_P(ExportLeavesOut, WhatTheEngineCannotTakeWithAWarningAndAComment) {
  UseLinuxExample();
  UseProgramInFolder();
  for (const std::vector<std::string>& change : GetParam().changes) {
    // Applied after the setup, so a case replaces values of the example, the emulator's path
    // included if it names that key.
    SetIni(change[0], change[1], change[2].c_str());
  }
  // Same order as the entries of LeftOut::warning: index 0 is lava, index 1 labgrid.
  const char* engines[] = {"lava", "labgrid"};
  for (int i = 0; i < 2; ++i) {
    Json json = Export({engines[i], "linux"});
    std::string text = json["text"];
    EXPECT_TRUE(AnyHas(json["warnings"], GetParam().warning[i]))
        << engines[i] << ": " << json["warnings"].dump();
    for (const std::string& part : GetParam().absent) {
      EXPECT_FALSE(Has(Uncommented(text), part)) << engines[i] << ": " << part << "\nin:\n" << text;
    }
    ToolRun run = Velmor({"export", engines[i], "linux"});
    // Searching backwards from position 0 can match only at the start, so standard error has to
    // begin with the warning.
    EXPECT_EQ(run.err.rfind("velmor: warning: ", 0), 0u) << run.err;
    EXPECT_TRUE(Has(run.err, GetParam().warning[i])) << run.err;
  }
}

// Adds a character device as third peripheral and sends the serial line to it. The names have to
// agree: "id=con" in the device's value is what "chardev:con" refers to, and peri_num has to be 3
// for peri2 to count.
const std::vector<std::vector<std::string>> kSocketConsole = {
    {"peri_type", "p2", "chardev(character device)"},
    {"peri_param", "chardev", "-chardev %s"},
    {"linux", "peri_num", "3"},
    {"linux", "peri2", "chardev(character device)"},
    {"linux", "peri_param2", "socket,id=con,path=con.sock,server=on,wait=off,logfile=serial.log"},
    {"linux", "eSer", "1"},
    {"linux", "ser_param", "chardev:con"},
};

// Each label becomes the last part of a test's name, so it has to be unique and made of letters
// and digits only. NoShellPrompt expects a different warning from each engine; MissingFile has
// nothing to be absent and checks the warning alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportLeavesOut,
    ::testing::Values(
        LeftOut{"SocketConsoleWithLog",
                kSocketConsole,
                {"the serial line 'chardev:con' is not exported",
                 "the serial line 'chardev:con' is not exported"},
                {"con.sock", "serial.log", "-serial"}},
        LeftOut{"FileConsole",
                {{"linux", "eSer", "1"}, {"linux", "ser_param", "file:console.txt"}},
                {"the serial line 'file:console.txt'", "the serial line 'file:console.txt'"},
                {"console.txt"}},
        LeftOut{"MonitorOnStandardIo",
                {{"peri_type", "p2", "monitor(QEMU monitor)"},
                 {"peri_param", "monitor", "-monitor %s"},
                 {"linux", "peri_num", "3"},
                 {"linux", "peri2", "monitor(QEMU monitor)"},
                 {"linux", "peri_param2", "stdio"}},
                {"'-monitor stdio' is not exported", "'-monitor stdio' is not exported"},
                {"-monitor stdio"}},
        LeftOut{"DisplayWindow",
                {{"linux", "display", "1"}},
                {"opens a display window", "opens a display window"},
                {"console=tty0"}},
        LeftOut{"NoShellPrompt",
                {{"linux", "shell_prompt", ""}},
                {"neither shell_prompt nor ready_text", "no ShellDriver"},
                {"velmor-guest", "ShellDriver:"}},
        LeftOut{"MissingFile",
                {{"linux", "initrd", "absent.cpio.gz"}},
                {"'absent.cpio.gz' is not in the working directory",
                 "'absent.cpio.gz' is not in the working directory"},
                {}}),
    [](const ::testing::TestParamInfo<LeftOut>& info) { return std::string(info.param.label); });

// A machine without known facts: lava's job goes without the model and CPU keys and warns, while
// labgrid's export ends with exit code 1.
TEST_F(ExportCommands, AMachineTheFactsDoNotHoldIsNeverGuessed) {
  UseLinuxExample();
  UseProgramInFolder();
  // The target has to be both listed under arm_target and chosen by the record. Messages and the
  // nic_model key use the name before the parenthesis, "imx25-pdk".
  SetIni("arm_target", "t1", "imx25-pdk(board)");
  SetIni("linux", "target", "imx25-pdk(board)");
  SetIni("linux", "cpu", "");
  Json lava = Export({"lava", "linux"});
  std::string job = lava["text"];
  EXPECT_FALSE(Has(job, "  model:")) << job;
  EXPECT_FALSE(Has(job, "  cpu:")) << job;
  EXPECT_TRUE(AnyHas(lava["warnings"],
                     "no network card model is known for the machine "
                     "'imx25-pdk'"))
      << lava["warnings"].dump();
  EXPECT_TRUE(AnyHas(lava["warnings"], "names no CPU")) << lava["warnings"].dump();
  // QEMUDriver cannot run without a CPU.
  ToolRun labgrid = Velmor({"export", "labgrid", "linux"});
  EXPECT_EQ(labgrid.exit_code, 1);
  EXPECT_TRUE(Has(labgrid.err, "names no CPU")) << labgrid.err;

  // The catalog's own key names the card.
  SetIni("nic_model", "imx25-pdk", "imx.enet");
  EXPECT_TRUE(Has(Export({"lava", "linux"})["text"], "  model: 'model=imx.enet'\n"));
}

// The CPU is the same cortex-a9 the unchanged example gives, so the value alone proves little; the
// comment in the job tells where it came from.
TEST_F(ExportCommands, AMachinesOwnCpuIsTakenFromTheFactsWhenTheRecordNamesNone) {
  UseLinuxExample();
  SetIni("linux", "cpu", "");
  std::string job = Export({"lava", "linux"})["text"];
  EXPECT_TRUE(Has(job, "  cpu: cortex-a9\n")) << job;
  EXPECT_TRUE(Has(job, "# cpu cortex-a9 is the machine's own")) << job;
}

TEST_F(ExportCommands, PathsAndUrlsKeepBlanksAndQuotes) {
  UseLinuxExample();
  UseProgramInFolder();
  ASSERT_TRUE(WriteFileBytes(dir_.File("my initrd's.gz"), "initrd"));
  SetIni("linux", "initrd", "my initrd's.gz");
  // Quoted twice on the way into the job: the shell's form ends in a backslash and three quotes,
  // YAML doubles those to six, and its own closing quote makes seven.
  SetIni("linux", "knlcmd", "console=ttyAMA0 note='a b'");
  std::string job = Export({"lava", "linux"})["text"];
  // In a URL the blank becomes %20 and the quote %27, so nothing is left for YAML to double.
  EXPECT_TRUE(Has(job, "/my%20initrd%27s.gz'\n")) << job;
  // Shell quoting inside YAML quoting: -append 'console=ttyAMA0 note='\''a b'\'''.
  EXPECT_TRUE(Has(job, "-append ''console=ttyAMA0 note=''\\''''a b''\\'''''''\n")) << job;
  std::string environment = Export({"labgrid", "linux"})["text"];
  // In extra_args the path is a shell word inside a YAML string: the shell's form of the quote,
  // '\'', has its three quotes doubled, which gives ''\''''.
  EXPECT_TRUE(Has(environment, "/my initrd''\\''''s.gz'' -net nic")) << environment;
  // boot_args gets no shell quoting, only YAML's doubling: 'a b' turns into ''a b'', and the third
  // quote at the end closes the string.
  EXPECT_TRUE(Has(environment, "        boot_args: 'console=ttyAMA0 note=''a b'''\n"))
      << environment;

  // This base ends in a slash and still gives a single one before the file name; the base in the
  // test for files outside the folder has none and gets one.
  Json remote = Export({"lava", "linux", "--url-base", "http://files.example/velmor/"});
  std::string remote_job = remote["text"];
  EXPECT_TRUE(Has(remote_job, "url: 'http://files.example/velmor/vmlinuz'\n")) << remote_job;
  EXPECT_TRUE(Has(remote_job, "url: 'http://files.example/velmor/my%20initrd%27s.gz'\n"))
      << remote_job;
}

TEST_F(ExportCommands, PromptsAreMatchedAsTheyAreWritten) {
  // Both engines take a prompt as a regular expression; the key is plain text.
  UseLinuxExample();
  UseProgramInFolder();
  // Brackets and the dollar sign get a backslash; the blank, '@' and '~' stay as they are.
  SetIni("linux", "shell_prompt", "[root@board ~]$");
  std::string job = Export({"lava", "linux"})["text"];
  EXPECT_TRUE(Has(job, "    prompts:\n    - '\\[root@board ~\\]\\$'\n")) << job;
  // The job holds the prompt in two lists at different depths, told apart here by the indentation,
  // and both need the escaped form.
  EXPECT_TRUE(Has(job, "      prompts:\n      - '\\[root@board ~\\]\\$'\n")) << job;
  std::string environment = Export({"labgrid", "linux"})["text"];
  EXPECT_TRUE(Has(environment, "        prompt: '\\[root@board ~\\]\\$'\n")) << environment;
  SetIni("linux", "shell_prompt", "");
  // With shell_prompt empty the boot waits for ready_text, which is escaped the same way: "up
  // (1+1)" becomes "up \(1\+1\)".
  SetIni("linux", "ready_text", "up (1+1)");
  EXPECT_TRUE(Has(Export({"lava", "linux"})["text"], "    - 'up \\(1\\+1\\)'\n"));
}

TEST_F(ExportCommands, UrlBaseTakesOnlyTheNameOfAFileOutsideTheWorkingDirectory) {
  UseLinuxExample();
  std::string outside = dir_.File("vmlinuz");  // absolute, as a catalog may name it
  SetIni("linux", "os", outside.c_str());
  Json json = Export({"lava", "linux", "--url-base", "http://files.example"});
  // Nothing of the local folder gets into the URL, only the last part of the path, and the warning
  // says so.
  EXPECT_TRUE(Has(json["text"], "url: 'http://files.example/vmlinuz'\n")) << json["text"];
  EXPECT_TRUE(AnyHas(json["warnings"], "lies outside the working directory"))
      << json["warnings"].dump();
}

TEST_F(ExportCommands, OutputFileGetsTheTextAndNothingIsChanged) {
  UseLinuxExample();
  // Taken after the setup, which writes to the folder itself, so that only changes made by the
  // exports count.
  FolderPicture before = PictureOf(dir_.path());
  // The output files go to a second folder, as they would otherwise show up as changes in the
  // first.
  TempDir elsewhere;
  std::string file = elsewhere.File("job.yaml");
  Json json = Export({"lava", "linux", "--output", file});
  EXPECT_EQ(json["output"], file);
  EXPECT_EQ(ReadFileBytes(file), json["text"].get<std::string>());
  ToolRun run = Velmor({"export", "labgrid", "linux", "--output", elsewhere.File("env.yaml")});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // With --output the text goes to the file alone.
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(Has(ReadFileBytes(elsewhere.File("env.yaml")), "QEMUDriver:"));
  // No adapter stored, no image made.
  EXPECT_EQ(PictureOf(dir_.path()), before);
}

// A wrong word on the command line, such as an unknown engine, ends with exit code 2; a request
// that is well formed but fails ends with 1.
TEST_F(ExportCommands, RefusesWhatItCannotExport) {
  ToolRun unknown = Velmor({"export", "lava", "nosuch"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_TRUE(Has(unknown.err, "no configuration named 'nosuch'")) << unknown.err;
  ToolRun engine = Velmor({"export", "jenkins", "demo"});
  EXPECT_EQ(engine.exit_code, 2) << engine.err;
  // The folders "no/such" do not exist and are not made for the output, so the write fails.
  ToolRun unwritable =
      Velmor({"export", "lava", "demo", "--output", dir_.File("no/such/job.yaml")});
  EXPECT_EQ(unwritable.exit_code, 1);
  EXPECT_TRUE(Has(unwritable.err, "cannot write")) << unwritable.err;
}

}  // namespace
}  // namespace velmor::test

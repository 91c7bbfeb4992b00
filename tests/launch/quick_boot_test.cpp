// quick_boot_test.cpp: the decisions of the quick boot that need no emulator: which files a
// command line names and whether the emulator writes them, what a saved state depends on and
// which change is named, the restore's arguments, the monitor's replies, the machines whose
// restores failed, and what the pre-flight says, on each platform.
#include "launch/quick_boot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/ini.h"
#include "launch/monitor_client.h"
#include "launch/start_sequence.h"
#include "platform/profile.h"
#include "process/command_line.h"
#include "tests/launch/launch_fixture.h"
#include "tests/support/test_env.h"

namespace velmor::test {
namespace {

using launch::Fingerprint;
using launch::NamedFile;

// What the platform's emulator is told for a quick boot of the configuration of file stem stem:
// the one difference between the platforms. Linux's QEMU migrates the state into a file through
// a program it starts and has its monitor on a local socket; QEMU for Windows has no such
// migration and keeps the state as a snapshot in qcow2 images (one drive of its own for it),
// its monitor on a TCP port of the loopback address.
std::vector<std::string> RestoreArgumentsHere(const std::string& stem) {
#ifdef _WIN32
  (void)stem;
  return {"-loadvm", "velmor-quick"};
#else
  return {"-incoming", "exec:cat " + stem + ".quick-state"};
#endif
}

std::size_t MonitorArgumentsCountHere() {
#ifdef _WIN32
  return 4;
#else
  return 2;
#endif
}

void ExpectMonitorArgumentsHere(const std::vector<std::string>& arguments,
                                const std::string& stem) {
#ifdef _WIN32
  ASSERT_EQ(arguments.size(), 4u);
  EXPECT_EQ(arguments[0], "-qmp");
  EXPECT_EQ(arguments[1].rfind("tcp:127.0.0.1:", 0), 0u) << arguments[1];
  EXPECT_NE(arguments[1].find(",server=on,wait=off"), std::string::npos) << arguments[1];
  EXPECT_EQ(arguments[2], "-drive");
  EXPECT_EQ(arguments[3], "if=none,id=velmor-state,format=qcow2,file=" + stem + ".quick-state");
#else
  EXPECT_EQ(arguments,
            (std::vector<std::string>{"-qmp", "unix:" + stem + ".qmp,server=on,wait=off"}));
#endif
}

struct FilesCase {
  const char* label;
  std::vector<std::string> arguments;
  std::vector<NamedFile> files;
};

bool operator==(const NamedFile& a, const NamedFile& b) {
  return a.option == b.option && a.file == b.file && a.writable == b.writable;
}

const FilesCase kFilesCases[] = {
    {"BootFilesAreRead",
     {"-kernel", "vmlinuz", "-initrd", "initrd.gz", "-dtb", "board.dtb", "-m", "256M"},
     {{"-kernel", "vmlinuz", false},
      {"-initrd", "initrd.gz", false},
      {"-dtb", "board.dtb", false}}},
    {"CardAndDiskImagesAreWritten",
     {"-sd", "card.img", "-hda", "disk.img", "-pflash", "flash.bin"},
     {{"-sd", "card.img", true}, {"-hda", "disk.img", true}, {"-pflash", "flash.bin", true}}},
    {"DriveListsNameTheirFile",
     {"-drive", "if=virtio,format=raw,file=a,,b.img", "-drive", "file=ro.img,readonly=on"},
     {{"-drive", "a,b.img", true}, {"-drive", "ro.img", false}}},
    {"LoaderDeviceFileIsRead",
     {"-device", "loader,file=blob.bin,addr=0x1000", "-device", "virtio-net-pci"},
     {{"-device", "blob.bin", false}}},
    // The serial log and the console socket are the emulator's output, not its input.
    {"SerialLineFilesAreNoInput",
     {"-chardev", "socket,id=serial0,path=b.console,logfile=b-serial.log", "-serial",
      "chardev:serial0", "-kernel"},
     {}},
};

class FilesOfArgumentsTest : public ::testing::TestWithParam<FilesCase> {};

TEST_P(FilesOfArgumentsTest, NamesTheFilesTheEmulatorReadsOrWrites) {
  const std::vector<NamedFile> files = launch::FilesOfArguments(GetParam().arguments);
  ASSERT_EQ(files.size(), GetParam().files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].file);
    EXPECT_TRUE(files[i] == GetParam().files[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FilesOfArgumentsTest, ::testing::ValuesIn(kFilesCases),
                         [](const auto& info) { return std::string(info.param.label); });

const Fingerprint kSaved = {
    {"field", "memsz", "1"},          {"catalog", "arm_qemu", "2"},
    {"program", "/usr/bin/q", "3"},   {"file", "'vmlinuz' (-kernel)", "4"},
    {"image", "'sd.img' (-sd)", "5"}, {"arguments", "", "6"},
};

struct MismatchCase {
  const char* label;
  std::size_t changed;  // the entry of kSaved whose value changes
  const char* reason;
};

const MismatchCase kMismatchCases[] = {
    {"Field", 0, "its key memsz changed since the save"},
    {"Catalog", 1, "the catalog's [arm_qemu] changed since the save"},
    {"Program", 2, "the emulator program /usr/bin/q changed since the save"},
    {"File", 3, "the file 'vmlinuz' (-kernel) changed since the save"},
    {"Image", 4, "the image 'sd.img' (-sd) changed"},
    {"Arguments", 5, "the emulator's command line changed since the save"},
};

class MismatchTest : public ::testing::TestWithParam<MismatchCase> {};

TEST_P(MismatchTest, NamesWhatChanged) {
  Fingerprint now = kSaved;
  now[GetParam().changed].value += "x";
  const std::string reason = launch::MismatchReason(kSaved, now);
  EXPECT_NE(reason.find(GetParam().reason), std::string::npos) << reason;
}

INSTANTIATE_TEST_SUITE_P(Cases, MismatchTest, ::testing::ValuesIn(kMismatchCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(FingerprintTest, FitsOnlyWhatItWasSavedFrom) {
  EXPECT_EQ(launch::MismatchReason(kSaved, kSaved), "");
  // Kept as text and read back, a value with tabs and line ends included.
  Fingerprint odd = kSaved;
  odd[0].value = "a\tb\nc";
  const Fingerprint read = launch::ParseFingerprint(launch::FingerprintText(odd));
  ASSERT_EQ(read.size(), odd.size());
  EXPECT_EQ(launch::MismatchReason(read, launch::ParseFingerprint(launch::FingerprintText(odd))),
            "");
  // A key that is new, or one that went, changes it too; nothing saved fits nothing.
  Fingerprint more = kSaved;
  more.push_back({"field", "tap_ip", "7"});
  EXPECT_NE(launch::MismatchReason(kSaved, more).find("tap_ip"), std::string::npos);
  EXPECT_NE(launch::MismatchReason(more, kSaved).find("tap_ip"), std::string::npos);
  EXPECT_NE(launch::MismatchReason({}, kSaved), "");
}

TEST(QuickBootArgumentsTest, RestoreAppendsToTheSerialLogAndReadsTheStateFile) {
  const launch::QuickBootFiles files = launch::QuickBootFilesOf("/w", "My Board");
  EXPECT_EQ(files.stem, "my%20board");
  launch::EmulatorCommandLine line;
  line.pieces.push_back(launch::TemplatePiece(launch::ArgumentSource::kPeripheral, 2,
                                              "-chardev socket,id=s,path=b.console,logfile=b.log"));
  line.pieces.push_back(
      launch::TemplatePiece(launch::ArgumentSource::kPeripheral, 3, "-chardev socket,id=m,path=m"));
  launch::MakeRestoreLine(line, files);
  std::vector<std::string> expected = {"-chardev",
                                       "socket,id=s,path=b.console,logfile=b.log,logappend=on",
                                       "-chardev", "socket,id=m,path=m"};
  const std::vector<std::string> restore = RestoreArgumentsHere("my%20board");
  expected.insert(expected.end(), restore.begin(), restore.end());
  EXPECT_EQ(launch::Arguments(line), expected);
  EXPECT_EQ(line.pieces[0].slot, 2u);
  EXPECT_EQ(line.pieces.back().source, launch::ArgumentSource::kQuickBoot);
  // What the start passes splits into exactly those arguments.
  EXPECT_EQ(process::SplitCommandLine(launch::ParameterText(line)), launch::Arguments(line));
  ExpectMonitorArgumentsHere(launch::MonitorArguments(files), "my%20board");
  // Linux: the state is named only once it is whole.
  EXPECT_EQ(launch::SaveTarget(files),
            "exec:cat > my%20board.quick-state.partial && mv my%20board.quick-state.partial "
            "my%20board.quick-state");
}

TEST(MonitorReplyTest, MemberOfAReply) {
  EXPECT_EQ(launch::ReplyMember(R"({"return": {"status": "running", "running": true}})", "status"),
            "running");
  EXPECT_EQ(launch::ReplyMember(R"({"error": {"class": "G", "desc": "say \"no\""}})", "desc"),
            "say \"no\"");
  EXPECT_EQ(launch::ReplyMember(R"({"return": {}})", "status"), "");
}

class QuickBootFolderTest : public LaunchTest {};

// The catalog entries a start reads make its fingerprint; another configuration, and a part of
// the catalog the start never reads, do not.
TEST_F(QuickBootFolderTest, FingerprintFollowsTheCatalogEntriesOfTheStart) {
  WriteCatalog("qemu", "[arm_cpu]\nc0=cortex-a9\n[Board1]\nmemsz=128\n[Board2]\nmemsz=64\n");
  const EmulatorOptions record = BaseRecord();
  const std::vector<std::string> arguments = {"-kernel", "board.bin"};
  auto fingerprint = [&] {
    return launch::StartFingerprint(dir_.path(), config::CIni(IniPath()), "Board1", record, "qemu",
                                    arguments);
  };
  const Fingerprint before = fingerprint();
  WriteIni(ReadIni() + "[Board2]\nmemsz=32\n[arm_cpu]\nc1=cortex-a15\n");
  EXPECT_EQ(launch::MismatchReason(before, fingerprint()), "");
  ASSERT_TRUE(WriteFileBytes(dir_.File("board.bin"), "new kernel"));
  EXPECT_NE(launch::MismatchReason(before, fingerprint()).find("'board.bin' (-kernel)"),
            std::string::npos);
  const Fingerprint with_kernel = fingerprint();
  std::string catalog = ReadIni();
  catalog.replace(catalog.find("[peri_param]\n"), 13, "[peri_param]\nnew=-device %s\n");
  WriteIni(catalog);
  EXPECT_NE(launch::MismatchReason(with_kernel, fingerprint()).find("[peri_param]"),
            std::string::npos);
}

// A restored board proves itself on a plain socket the emulator listens on, which the build
// must reach: Windows' reaches TCP ones only.
TEST(QuickBootProofTest, SerialLinesARestoredBoardCanAnswerOn) {
  launch::SerialLine line;
  EXPECT_NE(launch::WhyNoProofOn(line), "");
  line.has_socket = true;
  line.socket.host = "127.0.0.1";
  line.socket.port = "4000";
  EXPECT_EQ(launch::WhyNoProofOn(line), "");
  line.socket.telnet = true;
  EXPECT_NE(launch::WhyNoProofOn(line), "");
  line.socket = launch::SerialSocket{"b.console", "", "", false};
#ifdef _WIN32
  EXPECT_NE(launch::WhyNoProofOn(line).find("cannot reach"), std::string::npos);
#else
  EXPECT_EQ(launch::WhyNoProofOn(line), "");
#endif
}

TEST_F(QuickBootFolderTest, MachinesWhoseRestoresFailedAreKeptUntilOneWorks) {
  EXPECT_FALSE(launch::RestoresFailedOn(dir_.path(), "vexpress-a9"));
  launch::RecordRestoreFailure(dir_.path(), "vexpress-a9");
  launch::RecordRestoreFailure(dir_.path(), "vexpress-a9");
  launch::RecordRestoreFailure(dir_.path(), "realview-eb");
  EXPECT_TRUE(launch::RestoresFailedOn(dir_.path(), "vexpress-a9"));
  launch::ClearRestoreFailure(dir_.path(), "vexpress-a9");
  EXPECT_FALSE(launch::RestoresFailedOn(dir_.path(), "vexpress-a9"));
  EXPECT_TRUE(launch::RestoresFailedOn(dir_.path(), "realview-eb"));
}

// A machine whose restores failed here, and a serial line no restored board can answer on, are
// warned about.
TEST_F(QuickBootFolderTest, PreflightWarnsWhereQuickBootCannotHelp) {
  WriteCatalog("qemu", "[Board1]\nquick_boot=1\n");
  const EmulatorOptions record = BaseRecord();
  launch::RecordRestoreFailure(dir_.path(), "vexpress-a9");
  const std::vector<launch::Finding> findings =
      launch::QuickBootFindings(dir_.path(), config::CIni(IniPath()), record);
  std::string text;
  for (const launch::Finding& finding : findings) {
    EXPECT_EQ(finding.severity, launch::Severity::kWarning);
    EXPECT_EQ(finding.field, "quick_boot");
    text += finding.message + "\n";
  }
  ASSERT_EQ(findings.size(), 2u) << text;
  EXPECT_NE(text.find("'vexpress-a9' have failed"), std::string::npos) << text;
  EXPECT_NE(text.find("no plain socket the emulator listens on"), std::string::npos) << text;
  WriteCatalog("qemu", "[Board1]\nquick_boot=0\n");
  EXPECT_TRUE(launch::QuickBootFindings(dir_.path(), config::CIni(IniPath()), record).empty());
}

// The start of a quick-boot board, as the emulator and the image tool receive it: the monitor
// (and on Windows the state's qcow2 drive, made by the image tool first); with a state saved
// from that start, a restore first, and when the emulator ends instead of answering, a boot
// with the reason, the state dropped.
TEST_F(QuickBootFolderTest, StartPassesTheMonitorAndTriesTheRestoreFirst) {
  const std::string image_tool = InstallTool(".", "img", {"--write-arg", "4", "state"});
  WriteCatalog(InstallEmulator({"--record", "record.txt", "--exit", "1"}),
               "[qemu_img_tool]\ntool=" + image_tool + "\n");
  // A serial line the restored board could answer on, with its log.
  std::string catalog = ReadIni();
  catalog.replace(catalog.find("[peri_param]\n"), 13,
                  "[peri_param]\nconsole=-chardev socket,id=serial0,server=on,wait=off,%s\n");
  WriteIni(catalog);
  EmulatorOptions record = BaseRecord();
  record.eSer = 1;
  SetText(record.ser_param, "chardev:serial0");
  record.peri_num = 1;
  SetText(record.peri_slots[0].peri, "console");
  // TCP: the one kind both builds reach.
  SetText(record.peri_slots[0].peri_param, "host=127.0.0.1,port=47311,logfile=b-serial.log");
  SaveEmulatorOptions(&record);
  ASSERT_TRUE(config::CIni(IniPath()).WriteBatch(
      {platform::ProfileWrite{"Board1", std::string("quick_boot"), std::string("1")}}));
  launch::StartReport report = launch::StartConfiguredEmulator("Board1", launch::StartRequest());
  EXPECT_EQ(report.result, 0);
  EXPECT_FALSE(report.restored);
  EXPECT_EQ(report.cold_reason, "");
  std::vector<ChildRun> runs = ReadChildRuns(dir_.File("record.txt"));
  ASSERT_EQ(runs.size(), 1u);
  const std::vector<std::string> cold = runs[0].args;
  const std::size_t monitor = cold.size() - MonitorArgumentsCountHere();
  ExpectMonitorArgumentsHere(
      std::vector<std::string>(cold.begin() + static_cast<long>(monitor), cold.end()), "board1");
  const launch::QuickBootFiles files = launch::QuickBootFilesOf(dir_.path(), "Board1");
#ifdef _WIN32
  const std::vector<ChildRun> made = Runs("img");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].args, (std::vector<std::string>{"create", "-f", "qcow2", files.state, "1M"}));
#else
  EXPECT_TRUE(Runs("img").empty());
#endif

  // A state saved from this start: the next start restores it first.
  ASSERT_TRUE(WriteFileBytes(files.match, ReadFileBytes(files.started)));
  ASSERT_TRUE(WriteFileBytes(files.state, "state"));
  report = launch::StartConfiguredEmulator("Board1", launch::StartRequest());
  EXPECT_FALSE(report.restored);
  EXPECT_NE(report.cold_reason.find("the emulator ended while it restored the state"),
            std::string::npos)
      << report.cold_reason;
  runs = ReadChildRuns(dir_.File("record.txt"));
  ASSERT_EQ(runs.size(), 3u);
  // The restore appends to the serial log, which goes on from the saved boot.
  std::vector<std::string> restore = cold;
  for (std::string& argument : restore) {
    if (argument.find("logfile=b-serial.log") != std::string::npos) argument += ",logappend=on";
  }
  const std::vector<std::string> restore_arguments = RestoreArgumentsHere("board1");
  restore.insert(restore.end(), restore_arguments.begin(), restore_arguments.end());
  EXPECT_EQ(runs[1].args, restore);
  EXPECT_EQ(runs[2].args, cold);
  EXPECT_FALSE(launch::HasSavedState(files));

  // Asked to boot cold, a fitting state is not tried.
  ASSERT_TRUE(WriteFileBytes(files.match, ReadFileBytes(files.started)));
  ASSERT_TRUE(WriteFileBytes(files.state, "state"));
  launch::StartRequest cold_request;
  cold_request.cold = true;
  report = launch::StartConfiguredEmulator("Board1", cold_request);
  EXPECT_NE(report.cold_reason.find("asked to boot cold"), std::string::npos);
  runs = ReadChildRuns(dir_.File("record.txt"));
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[3].args, cold);
  EXPECT_FALSE(launch::HasSavedState(files));
}

// QEMU for Windows keeps a state only as a snapshot in qcow2 images: an SD image the board
// writes in another format is warned about there, and the stop would not save; Linux saves RAM
// and devices into a file of their own, whatever the images are.
TEST_F(QuickBootFolderTest, ImagesThatHoldNoSnapshotAreWarnedAboutOnWindows) {
  WriteCatalog("qemu", "[Board1]\nquick_boot=1\n");
  EmulatorOptions record = BaseRecord();
  SetText(record.sd_file, "card.img");
  ASSERT_TRUE(WriteFileBytes(dir_.File("card.img"), std::string(4096, '\0')));
  auto image_findings = [&] {
    std::string text;
    for (const launch::Finding& finding :
         launch::QuickBootFindings(dir_.path(), config::CIni(IniPath()), record)) {
      if (finding.message.find("qcow2") != std::string::npos) text += finding.message;
    }
    return text;
  };
#ifdef _WIN32
  EXPECT_NE(image_findings().find("'card.img'"), std::string::npos) << image_findings();
#else
  EXPECT_EQ(image_findings(), "");
#endif
  ASSERT_TRUE(
      WriteFileBytes(dir_.File("card.img"), std::string("QFI\xfb") + std::string(60, '\0')));
  EXPECT_EQ(image_findings(), "");
  EXPECT_EQ(launch::ImagesWithoutSnapshots(dir_.path(), {"card.img", "missing.img"}),
            "'missing.img'");
}

}  // namespace
}  // namespace velmor::test

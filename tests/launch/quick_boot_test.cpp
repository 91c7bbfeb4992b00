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
#include "process/command_line.h"
#include "tests/launch/launch_fixture.h"
#include "tests/support/test_env.h"

namespace velmor::test {
namespace {

using launch::Fingerprint;
using launch::NamedFile;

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
  EXPECT_EQ(launch::Arguments(line),
            (std::vector<std::string>{
                "-chardev", "socket,id=s,path=b.console,logfile=b.log,logappend=on", "-chardev",
                "socket,id=m,path=m", "-incoming", "exec:cat my%20board.quick-state"}));
  EXPECT_EQ(line.pieces[0].slot, 2u);
  EXPECT_EQ(line.pieces.back().source, launch::ArgumentSource::kQuickBoot);
  // What the start passes splits into exactly those arguments.
  EXPECT_EQ(process::SplitCommandLine(launch::ParameterText(line)), launch::Arguments(line));
  // The state is named only once it is whole.
  EXPECT_EQ(launch::SaveTarget(files),
            "exec:cat > my%20board.quick-state.partial && mv my%20board.quick-state.partial "
            "my%20board.quick-state");
  EXPECT_EQ(launch::MonitorArguments(files),
            (std::vector<std::string>{"-qmp", "unix:my%20board.qmp,server=on,wait=off"}));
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

// Linux: a machine whose restores failed here, and a serial line no restored board can answer
// on, are warned about. Windows: quick_boot=1 does nothing, and that is the one warning.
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
#ifdef _WIN32
  ASSERT_EQ(findings.size(), 1u) << text;
  EXPECT_NE(text.find("no effect"), std::string::npos) << text;
#else
  ASSERT_EQ(findings.size(), 2u) << text;
  EXPECT_NE(text.find("'vexpress-a9' have failed"), std::string::npos) << text;
  EXPECT_NE(text.find("no plain socket"), std::string::npos) << text;
#endif
  WriteCatalog("qemu", "[Board1]\nquick_boot=0\n");
  EXPECT_TRUE(launch::QuickBootFindings(dir_.path(), config::CIni(IniPath()), record).empty());
}

}  // namespace
}  // namespace velmor::test

// qemu_posix_test.cpp: StartEmulator with the real programs on Linux: qemu-system-arm boots the
// example board program on vexpress-a9 with a TAP device of the test's own network namespace,
// and qemu-img makes the missing SD card. Every QEMU the test started is stopped by its pid.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/launch/launch_fixture.h"
#include "tests/netadapter/tap_control.h"
#include "tests/netadapter/test_adapters.h"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kBoardLine[] = "Hello from the emulated board";
constexpr std::chrono::seconds kBoardSpeaks{30};

// The program's full path on PATH, or "" when it is not installed.
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string entries = path != nullptr ? path : "";
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = entries.find(':', begin);
    const std::string folder = entries.substr(begin, end == std::string::npos ? end : end - begin);
    const std::string candidate = folder + "/" + name;
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) return std::string();
    begin = end + 1;
  }
}

std::string LinkTarget(const fs::path& link) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(link, ec);
  return ec ? std::string() : target.string();
}

// The QEMUs running in folder: the test's own, since each test has a folder of its own.
std::vector<pid_t> QemusIn(const std::string& folder) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (fs::path(LinkTarget(it->path() / "exe")).filename() != "qemu-system-arm") continue;
    if (SamePath(LinkTarget(it->path() / "cwd"), folder)) found.push_back(std::stoi(name));
  }
  return found;
}

// Whether the process has the TAP device open: the kernel names the device in the fdinfo of
// the descriptor that is attached to it.
bool HoldsTap(pid_t pid, const std::string& device) {
  const fs::path fdinfo = fs::path("/proc") / std::to_string(pid) / "fdinfo";
  std::error_code ec;
  for (fs::directory_iterator it(fdinfo, ec), end; !ec && it != end; it.increment(ec)) {
    if (ReadFileBytes(it->path().string()).find("iff:\t" + device + "\n") != std::string::npos) {
      return true;
    }
  }
  return false;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const Clock::time_point until = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

class QemuTest : public LaunchTest {
 protected:
  void SetUp() override {
    LaunchTest::SetUp();
    qemu_ = FindOnPath("qemu-system-arm");
    qemu_img_ = FindOnPath("qemu-img");
    VELMOR_SKIP_UNLESS(!qemu_.empty() && !qemu_img_.empty(),
                       "needs qemu-system-arm and qemu-img (Debian: qemu-system-arm, qemu-utils)");
    const std::string reason = AdaptersUnavailableReason();
    VELMOR_SKIP_UNLESS(reason.empty(), reason);
    adapters_.emplace();
    tap_ = adapters_->Name("q");
    ASSERT_NE(adapters_->AddTap(tap_), nullptr);
    // The image tool is named relative to the working directory.
    fs::create_symlink(qemu_img_, dir_.File("qemu-img"));
    fs::copy_file(fs::path(VELMOR_BOARD_IMAGE), dir_.File("board.bin"));
  }
  void TearDown() override {
    // Every QEMU started here, ended by its pid; the TAP device goes after it.
    for (pid_t pid : QemusIn(dir_.path())) kill(pid, SIGTERM);
    const bool ended = WaitUntil([&] { return QemusIn(dir_.path()).empty(); }, kProgramsEnd);
    for (pid_t pid : QemusIn(dir_.path())) kill(pid, SIGKILL);
    EXPECT_TRUE(ended);
    adapters_.reset();
    LaunchTest::TearDown();
  }

  void WriteBoard(const std::string& kernel) {
    WriteCatalog("qemu-system-arm",
                 "[qemu_img_tool]\ntool=qemu-img\n[tap_default]\nip=192.168.77.1\n"
                 "mask=255.255.255.0\n");
    EmulatorOptions record = BaseRecord();
    SetText(record.tap, tap_);
    SetText(record.os, kernel);
    record.sd_sz = 64;
    SetText(record.sd_memtype, "MB");
    SetText(record.sd_file, "sd.img");
    SaveEmulatorOptions(&record);
  }

  std::string qemu_, qemu_img_, tap_;
  std::optional<TestAdapters> adapters_;
};

TEST_F(QemuTest, BoardProgramBootsWithItsAdapterAndSdCard) {
  WriteBoard("board.bin");
  ASSERT_EQ(StartEmulator("Board1"), 1) << ReadFileBytes(dir_.File("board1.stderr.txt"));

  EXPECT_TRUE(WaitUntil(
      [&] {
        return ReadFileBytes(dir_.File("board1.stdout.txt")).find(kBoardLine) != std::string::npos;
      },
      kBoardSpeaks))
      << "stdout.txt: " << ReadFileBytes(dir_.File("board1.stdout.txt"))
      << "\nstderr.txt: " << ReadFileBytes(dir_.File("board1.stderr.txt"));
  std::error_code ec;
  EXPECT_EQ(fs::file_size(dir_.File("sd.img"), ec), 64u * 1024 * 1024);
  const std::vector<pid_t> qemus = QemusIn(dir_.path());
  ASSERT_EQ(qemus.size(), 1u);
  EXPECT_TRUE(HoldsTap(qemus[0], tap_));
  // The host's adapter scripts did not run (they may put the adapter on a bridge); the start
  // brought the link up in their place.
  EXPECT_TRUE(tap::IsUp(tap_));
  EXPECT_EQ(ReadFileBytes(dir_.File("board1.stdout.txt")).find("qemu-ifup"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(dir_.File("board1.stderr.txt")).find("qemu-ifup"), std::string::npos);
  // The adapter was given the address of "tap_default".
  const auto addresses = tap::Addresses(tap_);
  ASSERT_FALSE(addresses.empty());
  EXPECT_EQ(addresses[0],
            std::make_pair(std::string("192.168.77.1"), std::string("255.255.255.0")));
}

TEST_F(QemuTest, MissingKernelGivesZeroAndQemusOwnMessage) {
  WriteBoard("missing.bin");
  EXPECT_EQ(StartEmulator("Board1"), 0);
  EXPECT_TRUE(QemusIn(dir_.path()).empty());
  char report[4096];
  const int length = GetStartEmulatorErrInfo("Board1", report, sizeof report);
  ASSERT_GT(length, 0);
  EXPECT_NE(std::string(report, static_cast<std::size_t>(length))
                .find("could not load kernel 'missing.bin'"),
            std::string::npos)
      << std::string(report, static_cast<std::size_t>(length));
}

// What QEMU writes when the examples' boards cannot start is its error alone: the board's sound
// codec has a silent backend of its own, so no sound messages (a missing host sound system's,
// or the deprecated default backend's) come before it.
TEST_F(QemuTest, TheExamplesReportAMissingKernelWithNothingBeforeIt) {
  for (const auto& [example, name] :
       {std::pair<std::string, std::string>{VELMOR_EXAMPLE_DIR, "demo"},
        std::pair<std::string, std::string>{VELMOR_LINUX_EXAMPLE_DIR, "linux"}}) {
    SCOPED_TRACE(example);
    fs::copy_file(fs::path(example) / "Emulator.ini", dir_.File("Emulator.ini"),
                  fs::copy_options::overwrite_existing);
    EmulatorOptions record{};
    ASSERT_NE(GetEmulatorOptions(name.c_str(), &record), 0);
    SetText(record.tap, tap_);
    SetText(record.os, "missing.bin");
    record.sd_sz = 0;
    SetText(record.sd_file, "");
    SaveEmulatorOptions(&record);
    EXPECT_EQ(StartEmulator(name.c_str()), 0);
    char report[8192];
    const int length = GetStartEmulatorErrInfo(name.c_str(), report, sizeof report);
    ASSERT_GT(length, 0);
    const std::string text(report, static_cast<std::size_t>(length));
    // Its first line; what may follow is the monitor's greeting on standard output.
    EXPECT_EQ(text.substr(0, text.find_first_of("\r\n")),
              "qemu-system-arm: could not load kernel 'missing.bin'")
        << text;
  }
}

}  // namespace
}  // namespace velmor::test

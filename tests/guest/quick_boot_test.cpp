// quick_boot_test.cpp: quick boot on real QEMU with the velmor tool, in the test's own network
// namespace: the virt example booted, saved by the stop and restored by the next start (its
// console, velmor run and its log as on a booted board); every change that makes a saved state
// stale, and a disk the guest wrote to after a save, give a boot from scratch with the reason;
// --cold and --discard; and on vexpress-a9, whose restores come back dead, a boot from scratch.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/guest/guest_support.h"
#include "tests/netadapter/tap_control.h"
#include "tests/support/test_env.h"
#include "tests/tool/tool_runner.h"

namespace fs = std::filesystem;

namespace velmor::test {
namespace {

constexpr char kReady[] = "velmor-guest: eth0 is up";
constexpr auto kBound = std::chrono::seconds(150);
constexpr char kFirstLogLine[] = "Booting Linux on physical CPU";

bool HasText(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// An INI text with key of section set to value (added when missing).
std::string WithKey(std::string ini, const std::string& section, const std::string& key,
                    const std::string& value) {
  // The store reads lines ended by LF alone as well.
  ini.erase(std::remove(ini.begin(), ini.end(), '\r'), ini.end());
  const std::string head = "[" + section + "]\n";
  const std::size_t at = ini.find(head);
  if (at == std::string::npos) return ini;
  const std::size_t body = at + head.size();
  std::size_t end = ini.find("\n[", body);
  end = end == std::string::npos ? ini.size() : end + 1;
  std::string section_text = ini.substr(body, end - body);
  const std::size_t line = ("\n" + section_text).find("\n" + key + "=");
  if (line == std::string::npos) {
    section_text += key + "=" + value + "\n";
  } else {
    const std::size_t line_end = section_text.find('\n', line);
    section_text.replace(line, line_end - line, key + "=" + value);
  }
  return ini.substr(0, body) + section_text + ini.substr(end);
}

class QuickBootTest : public ::testing::Test {
 protected:
  void Prepare(const char* example, const std::vector<const char*>& guest_files) {
    const std::string reason = GuestUnavailableReason();
    VELMOR_SKIP_UNLESS(reason.empty(), reason);
    for (const char* file : guest_files) {
      VELMOR_SKIP_UNLESS(FileExists(std::string(example) + "/" + file),
                         std::string("needs the guest's ") + file + " in " + example +
                             " (bash scripts/setup-linux-guest.sh " + example + ")");
    }
    std::error_code ec;
    fs::copy(example, work_.path(), fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
    for (const auto& entry : fs::directory_iterator(work_.path())) {
      const std::string name = entry.path().filename().string();
      if (HasText(name, ".log") || HasText(name, ".txt") || HasText(name, ".quick-")) {
        fs::remove(entry.path(), ec);
      }
    }
    ASSERT_TRUE(TapDevices().empty()) << "the namespace already holds TAP devices";
  }

  void TearDown() override {
    if (!name_.empty()) Velmor({"stop", "--discard", name_});
    for (const std::string& device : TapDevices()) tap::DeleteDevice(device);
  }

  ToolRun Velmor(std::vector<std::string> arguments, const std::string* input = nullptr) {
    arguments.insert(arguments.begin(), {"-C", work_.path()});
    return RunTool(arguments, kBound, input);
  }

  nlohmann::json Json(const ToolRun& run) {
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err << "\nQEMU:\n"
                                << ReadFileBytes(work_.File(name_ + ".stderr.txt"));
    return nlohmann::json::parse(run.out, nullptr, false);
  }

  // start --json --wait on the guest's ready line (or without a wait).
  nlohmann::json Start(std::vector<std::string> extra = {}, bool wait = true) {
    std::vector<std::string> arguments = {"start", name_, "--json"};
    if (wait) arguments.insert(arguments.end(), {"--wait", kReady, "--timeout", "120"});
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return Json(Velmor(arguments));
  }

  nlohmann::json Stop(std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments = {"stop", name_, "--json"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return Json(Velmor(arguments));
  }

  // What the console gives back for a command typed into the guest's shell.
  std::string Typed(const std::string& command) {
    const std::string input = command + "\n";
    return Velmor({"console", name_, "--timeout", "10"}, &input).out;
  }

  std::string Ini() const { return ReadFileBytes(work_.File("Emulator.ini")); }
  void SetIni(const std::string& section, const std::string& key, const std::string& value) {
    ASSERT_TRUE(WriteFileBytes(work_.File("Emulator.ini"), WithKey(Ini(), section, key, value)));
  }

  bool StateSaved() const { return FileExists(work_.File(name_ + ".quick-state")); }

  TempDir work_;
  std::string name_;
};

// The files of a saved state, kept aside so that each change below meets the same state.
const char* const kStateFiles[] = {".quick-state", ".quick-match", ".quick-log"};

TEST_F(QuickBootTest, VirtBoardIsSavedRestoredAndBootedWhenItsStateIsStale) {
  const std::string example = std::string(VELMOR_SOURCE_DIR) + "/examples/virt-linux";
  Prepare(example.c_str(), {"vmlinuz", "initramfs.cpio.gz"});
  if (IsSkipped() || HasFatalFailure()) return;
  name_ = "virt";
  // A disk on the board, and the emulator program as a file of the folder's own, so that the
  // test may change both.
  ASSERT_TRUE(WriteFileBytes(work_.File("disk.img"), std::string(1 << 20, '\0')));
  SetIni("virt", "peri_num", "4");
  SetIni("virt", "peri3", "drive(a disk on the board's virtio bus)");
  SetIni("virt", "peri_param3", "file=disk.img");
  // QEMU finds its data files (a card's option ROM) in ../share and ../lib beside its program.
  std::error_code ec;
  fs::path installed;
  for (const char* folder : {"/usr/bin", "/usr/local/bin"}) {
    if (FileExists(std::string(folder) + "/qemu-system-arm")) installed = folder;
  }
  ASSERT_FALSE(installed.empty()) << "no qemu-system-arm in /usr/bin or /usr/local/bin";
  fs::create_directories(work_.File("qemu/bin"), ec);
  fs::copy_file(installed / "qemu-system-arm", work_.File("qemu/bin/qemu-system-arm"), ec);
  ASSERT_FALSE(ec) << ec.message();
  for (const char* data : {"share", "lib"}) {
    fs::create_directory_symlink(installed.parent_path() / data,
                                 work_.File("qemu/" + std::string(data)), ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  SetIni("arm_qemu", "exec", "qemu/bin/qemu-system-arm");

  const nlohmann::json cold = Start();
  EXPECT_EQ(cold["boot"], "cold");
  EXPECT_FALSE(cold.contains("cold_reason"));
  EXPECT_FALSE(StateSaved());

  nlohmann::json stopped = Stop();
  ASSERT_EQ(stopped["save"]["saved"], true) << stopped.dump();
  EXPECT_TRUE(StateSaved());
  // Pages of zeros are not stored: far less than the board's 256 MB.
  EXPECT_LT(stopped["save"]["bytes"].get<std::uint64_t>(), 128u << 20);
  EXPECT_TRUE(Velmor({"ps"}).out.empty());

  const nlohmann::json restored = Start();
  EXPECT_EQ(restored["boot"], "restored") << restored.dump();
  EXPECT_FALSE(restored.contains("cold_reason"));
  EXPECT_TRUE(HasText(restored["line"].get<std::string>(), kReady));
  EXPECT_TRUE(HasText(Typed("echo restored-$((6*7))"), "restored-42"));
  const ToolRun wait = Velmor({"wait", name_, "restored-42", "--timeout", "10"});
  EXPECT_EQ(wait.exit_code, 0) << wait.err;
  const std::string log = Velmor({"log", name_}).out;
  ASSERT_TRUE(HasText(log, kFirstLogLine)) << log;
  EXPECT_LT(log.find(kFirstLogLine), log.find(kReady));
  EXPECT_LT(log.find(kReady), log.find("restored-42"));
  if (FileExists(VELMOR_GUEST_PROGRAM)) {
    const ToolRun run = Velmor({"run", name_, VELMOR_GUEST_PROGRAM, "args", "after a restore"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(HasText(run.out, "[after a restore]")) << run.out;
  }

  // The restored guest writes to its disk, and its emulator ends without a save: the state
  // saved before would meet a disk that changed under it.
  Typed("echo written-after-the-save > /dev/vda; sync");
  const nlohmann::json processes = Json(Velmor({"--json", "ps"}));
  ASSERT_EQ(processes.size(), 1u);
  ASSERT_EQ(kill(static_cast<pid_t>(processes[0]["pid"].get<long>()), SIGKILL), 0);
  for (int i = 0; i < 100 && !Velmor({"ps"}).out.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(StateSaved());
  const nlohmann::json after_write = Start();
  EXPECT_EQ(after_write["boot"], "cold");
  EXPECT_TRUE(HasText(after_write.value("cold_reason", ""), "the image 'disk.img' (-drive)"))
      << after_write.dump();
  EXPECT_TRUE(HasText(ReadFileBytes(work_.File("disk.img")), "written-after-the-save"));
  stopped = Stop();
  ASSERT_EQ(stopped["save"]["saved"], true) << stopped.dump();
  for (const char* file : kStateFiles) {
    fs::copy_file(work_.File("virt" + std::string(file)), work_.File("kept" + std::string(file)),
                  ec);
    ASSERT_FALSE(ec) << ec.message();
  }

  // Each change meets the saved state anew. The state is compared in the order of the kinds
  // (keys, catalog, program, files, images), so each case keeps the changes before it: the
  // newest one, of an earlier kind, is the one named.
  struct Change {
    const char* what;
    std::function<void()> make;
    const char* reason;
  };
  auto touch = [this](const char* file) {
    std::ofstream(work_.File(file), std::ios::app) << "";
    fs::last_write_time(work_.File(file), fs::file_time_type::clock::now());
  };
  const Change changes[] = {
      {"image changed on the host",
       [&] { std::ofstream(work_.File("disk.img"), std::ios::in | std::ios::out) << "host"; },
       "the image 'disk.img' (-drive) changed"},
      {"initrd", [&] { touch("initramfs.cpio.gz"); }, "the file 'initramfs.cpio.gz' (-initrd)"},
      {"kernel", [&] { touch("vmlinuz"); }, "the file 'vmlinuz' (-kernel) changed"},
      {"emulator program", [&] { touch("qemu/bin/qemu-system-arm"); }, "the emulator program"},
      {"catalog entry", [&] { SetIni("arm_qemu", "title", "QEMU [%s]"); },
       "the catalog's [arm_qemu] changed"},
      {"own key", [&] { SetIni("virt", "ready_text", "up"); }, "its key ready_text changed"},
      {"record field", [&] { SetIni("virt", "memsz", "192"); }, "its key memsz changed"},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    for (const char* file : kStateFiles) {
      fs::copy_file(work_.File("kept" + std::string(file)), work_.File("virt" + std::string(file)),
                    fs::copy_options::overwrite_existing, ec);
    }
    change.make();
    const nlohmann::json started = Start({}, false);
    EXPECT_EQ(started["boot"], "cold");
    EXPECT_TRUE(HasText(started.value("cold_reason", ""), change.reason)) << started.dump();
    EXPECT_FALSE(StateSaved()) << "a stale state outlives the boot";
    Stop({"--discard"});
  }

  // --cold drops a state that would fit; --discard ends a board without saving it.
  for (const char* file : kStateFiles) {
    fs::copy_file(work_.File("kept" + std::string(file)), work_.File("virt" + std::string(file)),
                  fs::copy_options::overwrite_existing, ec);
  }
  const nlohmann::json asked_cold = Start({"--cold"}, false);
  EXPECT_EQ(asked_cold["boot"], "cold");
  EXPECT_TRUE(HasText(asked_cold.value("cold_reason", ""), "asked to boot cold"));
  EXPECT_FALSE(StateSaved());
  const nlohmann::json discarded = Stop({"--discard"});
  EXPECT_FALSE(discarded.contains("save"));
  EXPECT_EQ(discarded["stopped"].size(), 1u);
  EXPECT_FALSE(StateSaved());
  EXPECT_TRUE(Velmor({"ps"}).out.empty());
}

// vexpress-a9 under QEMU 7.2 comes back dead from every restore: the start ends that emulator
// within about two seconds, boots from scratch and says why, and check warns from then on.
TEST_F(QuickBootTest, DeadRestoreOnVexpressEndsInABootFromScratch) {
  const std::string example = std::string(VELMOR_SOURCE_DIR) + "/examples/vexpress-a9-linux";
  Prepare(example.c_str(), {"vmlinuz", "vexpress-v2p-ca9.dtb", "initramfs.cpio.gz"});
  if (IsSkipped() || HasFatalFailure()) return;
  name_ = "linux";
  SetIni("linux", "quick_boot", "1");
  EXPECT_FALSE(HasText(Velmor({"check", name_}).err + Velmor({"check", name_}).out, "quick_boot"));
  EXPECT_EQ(Start()["boot"], "cold");
  ASSERT_EQ(Stop()["save"]["saved"], true);

  const nlohmann::json started = Start();
  EXPECT_EQ(started["boot"], "cold") << started.dump();
  EXPECT_TRUE(HasText(started.value("cold_reason", ""), "did not answer on its console"))
      << started.dump();
  // The board booted from scratch answers.
  EXPECT_TRUE(HasText(Typed("echo booted-$((6*7))"), "booted-42"));
  const ToolRun check = Velmor({"check", name_});
  EXPECT_TRUE(HasText(check.out + check.err, "quick_boot")) << check.out << check.err;
  EXPECT_TRUE(HasText(check.out + check.err, "vexpress-a9")) << check.out << check.err;
}

}  // namespace
}  // namespace velmor::test

// real_adapter_commands_test.cpp: adapters, ip and adapter rename on TAP adapters the test makes
// (Linux: in its own network namespace, which the tool it starts shares; Wine: Linux devices
// with their registry entries, under the adapter tests' mutex), with no adapter tools at all.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/profile.h"
#include "tests/netadapter/test_adapters.h"
#include "tests/support/child/child_program.h"
#include "tests/support/test_env.h"
#include "tests/tool/tool_fixture.h"

#ifndef _WIN32
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/posix/unique_fd.h"
#include "tests/netadapter/tap_control.h"

namespace fs = std::filesystem;
#endif

namespace velmor::test {
namespace {

class RealAdapterCommands : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    const std::string reason = AdaptersUnavailableReason();
    VELMOR_SKIP_UNLESS(reason.empty(), reason);
    adapters_.emplace();
  }
  void TearDown() override { adapters_.reset(); }
  std::optional<TestAdapters> adapters_;
};

TEST_F(RealAdapterCommands, AdaptersIpAndRenameOnARealAdapter) {
  const TestAdapter* tap = adapters_->AddTap(adapters_->Name("t"), "10.77.3.1", 24);
  ASSERT_NE(tap, nullptr);
  Json listed = VelmorJson({"adapters", "--json"});
  bool found = false;
  for (const Json& adapter : listed) {
    if (adapter["name"] == tap->connection_name) {
      found = true;
      EXPECT_EQ(adapter["address"], "10.77.3.1");
      EXPECT_EQ(adapter["mask"], "255.255.255.0");
    }
  }
  EXPECT_TRUE(found) << listed.dump(2);

  ASSERT_EQ(Velmor({"set", "demo", "tap=" + tap->connection_name}).exit_code, 0);
  ToolRun ip = Velmor({"ip", "demo"});
  EXPECT_EQ(ip.exit_code, 0) << ip.err;
  EXPECT_EQ(ip.out, "10.77.3.1\n");

  std::string renamed = adapters_->Name("r");
  ToolRun rename = Velmor({"adapter", "rename", tap->connection_name, renamed});
  EXPECT_EQ(rename.exit_code, 0) << rename.err;
  EXPECT_EQ(rename.out, "renamed '" + tap->connection_name + "' to '" + renamed + "'\n");
  EXPECT_EQ(adapters_->CurrentConnectionName(*tap), renamed);
  Json back = VelmorJson({"adapter", "rename", renamed, tap->connection_name, "--json"});
  EXPECT_EQ(back, Json({{"old", renamed}, {"new", tap->connection_name}}));
  EXPECT_EQ(adapters_->CurrentConnectionName(*tap), tap->connection_name);
}

TEST_F(RealAdapterCommands, RenameHandsBothNamesToTheRenameTool) {
  const TestAdapter* tap = adapters_->AddTap(adapters_->Name("a"));
  ASSERT_NE(tap, nullptr);
  const std::string old_name = tap->connection_name;
  InstallRefreshTool(old_name + "|first\\nTapB\\n");
  InstallToolThatLists("rename", "TapC|first\\nTapB\\n");
  SetIni("tap_rename", "exec", ("rename" + ExecutableSuffix()).c_str());
  ToolRun run = Velmor({"adapter", "rename", old_name, "TapC"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::vector<ChildRun> runs = ReadChildRuns(dir_.File("drv/runs.txt"));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{old_name, "TapC"}));
  EXPECT_EQ(VelmorJson({"adapters", "--json"})[0]["name"], "TapC");
}

TEST_F(RealAdapterCommands, IpOfAnAdapterWithoutAnAddressSaysSo) {
  const TestAdapter* tap = adapters_->AddTap(adapters_->Name("z"));
  ASSERT_NE(tap, nullptr);
  SetIni("demo", "tap", tap->connection_name.c_str());
  ToolRun ip = Velmor({"ip", "demo"});
  EXPECT_EQ(ip.exit_code, 1);
  EXPECT_EQ(ip.out, "");
  EXPECT_NE(ip.err.find("the adapter '" + tap->connection_name + "' of 'demo' has no IPv4 address"),
            std::string::npos)
      << ip.err;
}

// The problems check finds in demo's configuration, in one text.
std::string Problems(const Json& check) {
  std::string text;
  for (const Json& problem : check["problems"]) {
    text +=
        problem["field"].get<std::string>() + ": " + problem["message"].get<std::string>() + "\n";
  }
  return text;
}

TEST_F(RealAdapterCommands, CheckWantsAnAdapterOrAWayToMakeOne) {
  // No TAP adapter exists here (Linux: the test's own namespace; Wine: no other test's
  // adapters while this one holds the adapters' mutex).
  ASSERT_EQ(VelmorJson({"adapters", "--json"}), Json::array());
  SetIni("tap_default", "ver", "");
  EXPECT_NE(Problems(VelmorJson({"check", "demo", "--json"}, 1)).find("no install section"),
            std::string::npos);
  SetIni("tap_default", "ver", "tap_install");
  SetIni("tap_install", "exec", "gone.sh");
  EXPECT_NE(Problems(VelmorJson({"check", "demo", "--json"}, 1)).find("gone.sh' does not exist"),
            std::string::npos);
  ASSERT_NE(adapters_->AddTap(adapters_->Name("c")), nullptr);
  Json check = VelmorJson({"check", "demo", "--json"}, 1);  // demo's kernel is not copied
  EXPECT_EQ(Problems(check).find("TAP adapter"), std::string::npos) << Problems(check);
}

TEST_F(RealAdapterCommands, CheckWantsTheRenameToolWhenTheAdapterIsToBeRenamed) {
  const TestAdapter* tap = adapters_->AddTap(adapters_->Name("n"));
  ASSERT_NE(tap, nullptr);
  SetIni("tap_rename", "exec", "gone-rename");
  // The one adapter bears another name than the wanted one: the start renames it.
  const std::string finding = "[tap_rename] exec: The adapter tool";
  std::string problems = Problems(VelmorJson({"check", "demo", "--json"}, 1));
  EXPECT_NE(problems.find(finding), std::string::npos) << problems;
  SetIni("tap_default", "name", tap->connection_name.c_str());
  problems = Problems(VelmorJson({"check", "demo", "--json"}, 1));  // demo's kernel is not copied
  EXPECT_EQ(problems.find(finding), std::string::npos) << problems;
}

// Under Wine the adapters are devices of the machine's own namespace, which runs of other
// builds share: the networks are this run's own, four of them from 10.X.Y.0/24 on.
TEST_F(RealAdapterCommands, CheckRefusesABoardNetworkOnTheHostsOwn) {
  const auto stamp = static_cast<unsigned long long>(
      std::chrono::steady_clock::now().time_since_epoch().count() / 1000);
  // Past the 10.77 and 10.9 networks of other adapter tests.
  const std::string prefix = "10." + std::to_string(100 + stamp % 120) + ".";
  const unsigned third = static_cast<unsigned>((stamp / 200) % 240);
  auto net = [&](unsigned step, const char* host) {
    return prefix + std::to_string(third + step) + "." + host;
  };
  SetIni("tap_default", "ip", net(0, "1").c_str());
  const TestAdapter* tap = adapters_->AddTap(adapters_->Name("o"));
  ASSERT_NE(tap, nullptr);
  SetIni("demo", "tap", tap->connection_name.c_str());
  const std::string finding = "[tap_default] ip: The network " + net(0, "1") +
                              "/255.255.255.0 of the adapter '" + tap->connection_name +
                              "' overlaps " + net(0, "50") +
                              "/255.255.255.0 of the host's interface '";
  std::string problems = Problems(VelmorJson({"check", "demo", "--json"}, 1));
  EXPECT_EQ(problems.find(finding), std::string::npos) << problems;
  const TestAdapter* lan = adapters_->AddEthernet(adapters_->Name("l"), net(0, "50"), 24);
  ASSERT_NE(lan, nullptr);
  problems = Problems(VelmorJson({"check", "demo", "--json"}, 1));
  EXPECT_NE(problems.find(finding + lan->connection_name +
                          "': give this configuration a tap_ip in a network of its own (" +
                          net(1, "1") + " is free)."),
            std::string::npos)
      << problems;
  // The adapter's own address is no other interface's.
  SetIni("demo", "tap_ip", net(2, "1").c_str());
  ASSERT_NE(adapters_->AddTap(adapters_->Name("p"), net(2, "1"), 24), nullptr);
  problems = Problems(VelmorJson({"check", "demo", "--json"}, 1));
  EXPECT_NE(problems.find("tap_ip: The network " + net(2, "1") + "/255.255.255.0"),
            std::string::npos)
      << problems;
  SetIni("demo", "tap_ip", net(3, "1").c_str());
  problems = Problems(VelmorJson({"check", "demo", "--json"}, 1));
  EXPECT_EQ(problems.find("overlaps"), std::string::npos) << problems;
}

#ifndef _WIN32
// Linux shows which process is attached to a TAP device: here the test itself, in the place of
// another board's emulator.
TEST_F(RealAdapterCommands, CheckRefusesAnAdapterThatAnotherEmulatorHolds) {
  const TestAdapter* tap = adapters_->AddTap(adapters_->Name("h"));
  ASSERT_NE(tap, nullptr);
  SetIni("demo", "tap", tap->connection_name.c_str());
  const std::string finding = "tap: The adapter '" + tap->connection_name +
                              "' is held by another running emulator (process " +
                              std::to_string(getpid()) + ")";
  std::string problems = Problems(VelmorJson({"check", "demo", "--json"}, 1));
  EXPECT_EQ(problems.find(finding), std::string::npos) << problems;
  platform::UniqueFd held(open("/dev/net/tun", O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(held);
  ifreq request;
  std::memset(&request, 0, sizeof request);
  request.ifr_flags = IFF_TAP | IFF_NO_PI;
  std::strncpy(request.ifr_name, tap->connection_name.c_str(), IFNAMSIZ - 1);
  ASSERT_EQ(ioctl(held.get(), TUNSETIFF, &request), 0) << std::strerror(errno);
  problems = Problems(VelmorJson({"check", "demo", "--json"}, 1));
  EXPECT_NE(problems.find(finding), std::string::npos) << problems;
}
#endif

#ifndef _WIN32
// The board's own emulator holds its adapter: the pre-flight of a board that runs takes it as
// its own, also after an upgrade replaced the emulator program in place while it ran.
TEST_F(RealAdapterCommands, ARunningBoardsOwnAdapterIsNotAnotherEmulatorsAfterAnUpgrade) {
  namespace fs = std::filesystem;
  const TestAdapter* tap = adapters_->AddTap(adapters_->Name("u"));
  ASSERT_NE(tap, nullptr);
  const std::string program = "emu/standin";
  fs::create_directories(fs::u8path(dir_.File("emu")));
  fs::copy_file(fs::u8path(StandInProgramPath()), fs::u8path(dir_.File(program)));
  SetIni("arm_qemu", "exec", program.c_str());
  SetIni("tap_default", "ip", "");
  SetIni("demo", "tap", tap->connection_name.c_str());
  SetIni("demo", "sd_file", "");
  SetIni("demo", "knlcmd", "attach-tap");
  ToolRun start = Velmor({"start", "demo", "--force"});
  ASSERT_EQ(start.exit_code, 0) << start.err;
  const fs::path file = fs::u8path(dir_.File(program));
  fs::copy_file(file, fs::path(file.string() + ".new"));
  fs::rename(fs::path(file.string() + ".new"), file);

  std::string problems = Problems(VelmorJson({"check", "demo", "--json"}, 1));
  EXPECT_EQ(problems.find("held by another running emulator"), std::string::npos) << problems;
  ToolRun again = Velmor({"start", "demo", "--force"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.out.rfind("'demo' runs already (process ", 0), 0u) << again.out;
  EXPECT_EQ(Velmor({"stop", "demo"}).exit_code, 0);
}
#endif

#ifndef _WIN32
// Two folders start at once in one network namespace, each with a configuration that has no
// adapter yet, and emulators that attach to their adapter as QEMU does: each board gets an
// adapter of its own (the second start takes the one the first chose as held, though its
// emulator has not opened it yet), and a name is stored only for a board whose emulator runs.
TEST_F(RealAdapterCommands, TwoFoldersStartingAtOnceNeverTakeOneAdapter) {
  namespace fs = std::filesystem;
  ASSERT_NE(adapters_->AddTap(adapters_->Name("a")), nullptr);
  ASSERT_NE(adapters_->AddTap(adapters_->Name("b")), nullptr);
  const std::string program = "emu/standin";
  fs::create_directories(fs::u8path(dir_.File("emu")));
  fs::copy_file(fs::u8path(StandInProgramPath()), fs::u8path(dir_.File(program)));
  SetIni("arm_qemu", "exec", program.c_str());
  SetIni("tap_default", "name", adapters_->Name("w0").c_str());
  SetIni("tap_default", "ip", "");
  SetIni("demo", "tap", "");
  SetIni("demo", "sd_file", "");
  SetIni("demo", "knlcmd", "attach-tap");
  TempDir other;
  fs::copy(fs::u8path(dir_.path()), fs::u8path(other.path()), fs::copy_options::recursive);
  const std::vector<std::string> folders = {dir_.path(), other.path()};

  std::vector<ToolRun> starts(folders.size());
  {
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < folders.size(); ++i) {
      threads.emplace_back([&, i] {
        starts[i] = RunTool({"-C", folders[i], "start", "demo", "--force"});
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  std::vector<std::string> stored;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    char tap[256] = {};
    const std::string ini = (fs::u8path(folders[i]) / "Emulator.ini").string();
    platform::ProfileGetString("demo", "tap", "", tap, sizeof tap, ini.c_str());
    stored.push_back(tap);
    RunTool({"-C", folders[i], "stop", "demo"});
  }
  for (std::size_t i = 0; i < folders.size(); ++i) {
    EXPECT_EQ(starts[i].exit_code, 0) << starts[i].err;
    // A start that failed keeps no name that every later start would be held to.
    if (starts[i].exit_code == 0) {
      EXPECT_NE(stored[i], "");
    } else {
      EXPECT_EQ(stored[i], "") << starts[i].err;
    }
  }
  EXPECT_NE(stored[0], stored[1]);
  RemoveFolderWhenFree(other.path(), std::chrono::seconds(10));
}

// An ordinary user (uid 65534) starts boards on the adapters that root made once for it with
// adapter install --for; without them every step that needs a privilege is refused
// beforehand. The stand-in opens its adapter as QEMU does ("attach-tap").
class OrdinaryUser : public RealAdapterCommands {
 protected:
  void SetUp() override {
    RealAdapterCommands::SetUp();
    if (IsSkipped()) return;
    VELMOR_SKIP_UNLESS(geteuid() == 0, "root, to make adapters for another user");
    VELMOR_SKIP_UNLESS(access("/usr/bin/setpriv", X_OK) == 0, "/usr/bin/setpriv (util-linux)");
    first_ = adapters_->Name("u0");
    second_ = first_.substr(0, first_.size() - 1) + "1";
    const std::string program = "emu/standin";
    fs::create_directories(fs::u8path(dir_.File("emu")));
    std::error_code ec;
    fs::copy_file(fs::u8path(StandInProgramPath()), fs::u8path(dir_.File(program)), ec);
    ASSERT_FALSE(ec) << ec.message();
    SetIni("arm_qemu", "exec", program.c_str());
    SetIni("tap_default", "name", first_.c_str());
    fs::create_directories(fs::u8path(dir_.File("board")));
    ASSERT_TRUE(WriteFileBytes(dir_.File("board/board.bin"), "kernel"));
    const std::vector<std::string> board = {"os=board/board.bin", "knlcmd=attach-tap",
                                            "sd_file=", "peri_num=0", "eSer=0"};
    std::vector<std::string> set_demo = {"set", "demo"};
    set_demo.insert(set_demo.end(), board.begin(), board.end());
    ASSERT_EQ(Velmor(set_demo).exit_code, 0);
    std::vector<std::string> new_b2 = {"new",
                                       "b2",
                                       "--arch",
                                       "arm",
                                       "target=vexpress-a9",
                                       "cpu=cortex-a9",
                                       "memsz=128",
                                       "memtype=MB",
                                       "display=0",
                                       "tap_ip=192.168.8.1",
                                       "tap_mask=255.255.255.0"};
    new_b2.insert(new_b2.end(), board.begin(), board.end());
    ToolRun made = Velmor(new_b2);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    // The user writes the stored adapter name and the start's lock files.
    fs::permissions(fs::u8path(dir_.path()), fs::perms::all, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(fs::u8path(dir_.path()))) {
      fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add, ec);
    }
  }
  void TearDown() override {
    Velmor({"stop", "demo"});
    Velmor({"stop", "b2"});
    for (const std::string& name : {first_, second_}) {
      if (tap::IndexOf(name) != 0) {
        EXPECT_EQ(tap::DeleteDevice(name), "");
      }
    }
    RealAdapterCommands::TearDown();
  }
  ToolRun AsUser(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-C", dir_.path()});
    return RunToolAsOrdinaryUser(arguments);
  }
  std::string Owner(const std::string& adapter) const {
    return ReadFileBytes("/sys/class/net/" + adapter + "/owner");
  }
  std::string first_;
  std::string second_;
};

TEST_F(OrdinaryUser, StartsAndStopsTwoBoardsAfterTheOneTimeSetUp) {
  ToolRun install = Velmor({"adapter", "install", "--for", "nobody", "--count", "2"});
  ASSERT_EQ(install.exit_code, 0) << install.err;
  EXPECT_EQ(install.out, first_ + "\t192.168.7.1/255.255.255.0\tfor nobody\n" + second_ +
                             "\t192.168.8.1/255.255.255.0\tfor nobody\n");
  EXPECT_EQ(Owner(first_), "65534\n");
  EXPECT_TRUE(tap::IsUp(first_) && tap::IsUp(second_));

  ToolRun check = AsUser({"check", "demo"});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  // b2 first: its network is on the second adapter, which it takes as it is.
  ToolRun b2 = AsUser({"start", "b2"});
  ASSERT_EQ(b2.exit_code, 0) << b2.err;
  EXPECT_EQ(b2.out, "started 'b2' on adapter " + second_ + "\n");
  ToolRun demo = AsUser({"start", "demo"});
  ASSERT_EQ(demo.exit_code, 0) << demo.err;
  EXPECT_EQ(demo.out, "started 'demo' on adapter " + first_ + "\n");
  EXPECT_EQ(tap::Addresses(first_),
            (std::vector<std::pair<std::string, std::string>>{{"192.168.7.1", "255.255.255.0"}}));
  EXPECT_EQ(tap::Addresses(second_),
            (std::vector<std::pair<std::string, std::string>>{{"192.168.8.1", "255.255.255.0"}}));
  Json running = VelmorJson({"ps", "--json"});
  EXPECT_EQ(running.size(), 2u) << running.dump();
  EXPECT_EQ(AsUser({"ip", "b2"}).out, "192.168.8.1\n");
  // The set-up made again while a board runs leaves that board's adapter as it is.
  ToolRun again_install = Velmor({"adapter", "install", "--for", "nobody", "--count", "2"});
  EXPECT_EQ(again_install.exit_code, 0) << again_install.err;
  EXPECT_NE(again_install.err.find("'" + first_ + "' is held by a running emulator"),
            std::string::npos)
      << again_install.err;
  EXPECT_EQ(AsUser({"stop", "demo"}).exit_code, 0);
  EXPECT_EQ(AsUser({"stop", "b2"}).exit_code, 0);
  EXPECT_EQ(VelmorJson({"ps", "--json"}), Json::array());
  // Stopped and started again: the adapters are as the set-up left them.
  ToolRun again = AsUser({"start", "demo"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(AsUser({"stop", "demo"}).exit_code, 0);
}

// An adapter that exists already and is not the user's (another folder's board's, or the
// host's) is neither taken over nor readdressed by the set-up, which then makes nothing.
TEST_F(OrdinaryUser, TheSetUpTakesNoAdapterThatIsNotTheUsers) {
  ASSERT_EQ(tap::CreateDevice(first_, true), "");
  ASSERT_EQ(tap::SetAddress(first_, "192.168.10.1", 24), "");
  ToolRun install = Velmor({"adapter", "install", "--for", "nobody", "--count", "2"});
  EXPECT_EQ(install.exit_code, 1) << install.out;
  EXPECT_NE(install.err.find("'" + first_ + "' exists already and is not nobody's"),
            std::string::npos)
      << install.err;
  EXPECT_NE(Owner(first_), "65534\n");
  EXPECT_EQ(tap::Addresses(first_),
            (std::vector<std::pair<std::string, std::string>>{{"192.168.10.1", "255.255.255.0"}}));
  EXPECT_EQ(tap::IndexOf(second_), 0u);
}

TEST_F(OrdinaryUser, WithoutTheSetUpCheckAndStartNameItAndChangeNothing) {
  const std::string sentence = "run 'velmor adapter install --for nobody' once as root";
  ToolRun check = AsUser({"check", "demo"});
  EXPECT_EQ(check.exit_code, 1);
  EXPECT_NE(check.out.find(sentence), std::string::npos) << check.out;
  const FolderPicture before = PictureOf(dir_.path());
  ToolRun start = AsUser({"start", "demo"});
  EXPECT_EQ(start.exit_code, 1);
  EXPECT_NE(start.err.find(sentence), std::string::npos) << start.err;
  EXPECT_EQ(PictureOf(dir_.path()), before);
  EXPECT_EQ(VelmorJson({"adapters", "--json"}), Json::array());
  EXPECT_EQ(AsUser({"adapter", "install", "--for", "nobody"}).exit_code, 1);
  ToolRun stranger = Velmor({"adapter", "install", "--for", "no-such-user-of-velmor"});
  EXPECT_EQ(stranger.exit_code, 1);
  EXPECT_NE(stranger.err.find("there is no user named 'no-such-user-of-velmor'"), std::string::npos)
      << stranger.err;
  EXPECT_EQ(VelmorJson({"adapters", "--json"}), Json::array());
}

// A third board without a network of its own, started while two run, would share the first
// one's network on its own adapter: check and start refuse it, as the user and as root.
TEST_F(OrdinaryUser, AThirdBoardGetsNoNetworkThatARunningBoardHas) {
  ToolRun install = Velmor({"adapter", "install", "--for", "nobody", "--count", "3"});
  ASSERT_EQ(install.exit_code, 0) << install.err;
  const std::string third = first_.substr(0, first_.size() - 1) + "2";
  EXPECT_NE(install.out.find(third + "\t192.168.9.1/255.255.255.0\t"), std::string::npos)
      << install.out;
  ASSERT_EQ(AsUser({"start", "demo"}).exit_code, 0);
  ASSERT_EQ(AsUser({"start", "b2"}).exit_code, 0);
  ToolRun made = Velmor({"new", "b3", "--arch", "arm", "target=vexpress-a9", "os=board/board.bin",
                         "knlcmd=attach-tap", "sd_file=", "peri_num=0", "eSer=0", "display=0"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const std::string finding =
      "[tap_default] ip: The network 192.168.7.1/255.255.255.0 of the "
      "adapter '" +
      third +
      "' overlaps 192.168.7.1/255.255.255.0 of the host's "
      "interface '" +
      first_ + "': give this configuration a tap_ip";
  ToolRun check = AsUser({"check", "b3"});
  EXPECT_EQ(check.exit_code, 1);
  EXPECT_NE(check.out.find(finding), std::string::npos) << check.out;
  ToolRun start = AsUser({"start", "b3"});
  EXPECT_EQ(start.exit_code, 1);
  EXPECT_NE(start.err.find(finding), std::string::npos) << start.err;
  ToolRun forced = Velmor({"start", "b3", "--force"});
  EXPECT_EQ(forced.exit_code, 1);
  EXPECT_NE(forced.err.find("'b3' not started: The network 192.168.7.1/255.255.255.0"),
            std::string::npos)
      << forced.err;
  EXPECT_EQ(tap::Addresses(third),
            (std::vector<std::pair<std::string, std::string>>{{"192.168.9.1", "255.255.255.0"}}));
  EXPECT_EQ(VelmorJson({"ps", "--json"}).size(), 2u);
  EXPECT_EQ(tap::DeleteDevice(third), "");
}

// The README's first board, command by command: the one step with sudo as root ("$USER" the
// ordinary user), every other one as that user, with the real QEMU in the test's namespace.
TEST_F(OrdinaryUser, TheReadmesFirstBoardNeedsRootOnlyForTheSetUp) {
  VELMOR_SKIP_UNLESS(std::system("command -v qemu-system-arm >/dev/null 2>&1") == 0,
                     "qemu-system-arm (apt-get install qemu-system-arm)");
  const std::string readme = ReadFileBytes(VELMOR_README_FILE);
  const std::size_t section = readme.find("## Your first board");
  ASSERT_NE(section, std::string::npos);
  const std::size_t begin = readme.find("```\n", section) + 4;
  const std::string block = readme.substr(begin, readme.find("```\n", begin) - begin);
  // The commands: comments after "  #" left out, lines ending in "\" joined to the next.
  std::vector<std::string> commands;
  std::string pending;
  std::size_t at = 0;
  while (at < block.size()) {
    std::string line = block.substr(at, block.find('\n', at) - at);
    at += line.size() + 1;
    const std::size_t comment = line.find("  #");
    if (comment != std::string::npos) line = line.substr(0, comment);
    const bool continued = !line.empty() && line.back() == '\\';
    pending += continued ? line.substr(0, line.size() - 1) : line;
    if (!continued) {
      commands.push_back(pending);
      pending.clear();
    }
  }
  ASSERT_GE(commands.size(), 5u) << block;
  const std::string folder = dir_.File("first-board");
  fs::create_directories(fs::u8path(folder));
  ASSERT_EQ(chown(folder.c_str(), kOrdinaryUserId, kOrdinaryUserId), 0);
  int sudo_lines = 0;
  for (std::string command : commands) {
    const bool as_root = command.rfind("sudo ", 0) == 0;
    if (as_root) {
      command = command.substr(5);
      ++sudo_lines;
    }
    for (std::size_t word = command.find("\"$USER\""); word != std::string::npos;
         word = command.find("\"$USER\"")) {
      command.replace(word, 7, "nobody");
    }
    ASSERT_EQ(command.rfind("velmor ", 0), 0u) << command;
    const bool interactive = command.find("velmor console") == 0;
    const std::string line = "cd '" + folder + "' && '" + OrdinaryUserToolProgram() + "'" +
                             command.substr(6) + (interactive ? " --timeout 2" : "");
    ToolRun run = RunShellLine(line, !as_root, std::chrono::seconds(60));
    if (!interactive) {
      EXPECT_EQ(run.exit_code, 0) << command << "\n" << run.out << run.err;
    }
  }
  EXPECT_EQ(sudo_lines, 1);
  ToolRun log = RunShellLine("cd '" + folder + "' && '" + OrdinaryUserToolProgram() + "' log first",
                             true, std::chrono::seconds(60));
  EXPECT_NE(log.out.find("Hello from the emulated board"), std::string::npos) << log.out << log.err;
  RunShellLine("cd '" + folder + "' && '" + OrdinaryUserToolProgram() + "' stop first", false,
               std::chrono::seconds(60));
  if (tap::IndexOf("Tap0") != 0) {
    EXPECT_EQ(tap::DeleteDevice("Tap0"), "");
  }
}

// Two boards of the Linux example, copies made with new --from, as the user after the one-time
// set-up: start and start --wait, wait, the console through a pipe, run, log and stop, with
// the real QEMU and guest in the test's namespace.
TEST_F(OrdinaryUser, TwoLinuxBoardsAnswerTheUsersConsoleAndRunAfterTheOneTimeSetUp) {
  VELMOR_SKIP_UNLESS(std::system("command -v qemu-system-arm >/dev/null 2>&1") == 0,
                     "qemu-system-arm (apt-get install qemu-system-arm)");
  for (const char* file : {"vmlinuz", "vexpress-v2p-ca9.dtb", "initramfs.cpio.gz"}) {
    VELMOR_SKIP_UNLESS(
        FileExists(std::string(VELMOR_LINUX_EXAMPLE_DIR) + "/" + file),
        std::string("the Linux guest's ") + file + " (bash scripts/setup-linux-guest.sh)");
  }
  VELMOR_SKIP_UNLESS(FileExists(VELMOR_GUEST_PROGRAM),
                     "the guest program, built with arm-linux-gnueabihf-gcc "
                     "(gcc-arm-linux-gnueabihf)");
  // The user's folder: the example without what runs left in it, and the program to run.
  const std::string folder = dir_.File("linux-boards");
  std::error_code ec;
  fs::copy(fs::u8path(VELMOR_LINUX_EXAMPLE_DIR), fs::u8path(folder), fs::copy_options::recursive,
           ec);
  ASSERT_FALSE(ec) << ec.message();
  for (const auto& entry : fs::directory_iterator(fs::u8path(folder))) {
    const std::string extension = entry.path().extension().string();
    if (extension == ".log" || extension == ".txt" || extension == ".key" ||
        extension == ".console" || extension == ".lock") {
      fs::remove(entry.path(), ec);
    }
  }
  const std::string program = folder + "/guest_program";
  fs::copy_file(fs::u8path(VELMOR_GUEST_PROGRAM), fs::u8path(program), ec);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_EQ(lchown(folder.c_str(), kOrdinaryUserId, kOrdinaryUserId), 0);
  for (const auto& entry : fs::recursive_directory_iterator(fs::u8path(folder))) {
    ASSERT_EQ(lchown(entry.path().c_str(), kOrdinaryUserId, kOrdinaryUserId), 0) << entry.path();
  }
  auto as_user = [&](std::vector<std::string> arguments, const std::string* input = nullptr) {
    arguments.insert(arguments.begin(), {"-C", folder});
    return RunToolAsOrdinaryUser(arguments, input, std::chrono::seconds(300));
  };
  const std::vector<std::string> boards = {"first", "second"};
  // Whatever the test's end, nothing of it runs on.
  struct Cleanup {
    std::function<void()> run;
    ~Cleanup() { run(); }
  } cleanup{[&] {
    for (const std::string& board : boards) RunTool({"-C", folder, "stop", board});
    for (const char* adapter : {"Tap0", "Tap1", "Tap2", "Tap3"}) {
      if (tap::IndexOf(adapter) != 0) tap::DeleteDevice(adapter);
    }
  }};
  ToolRun made = as_user({"new", "first", "--from", "linux"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  made = as_user({"new", "second", "--from", "linux2"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  // One adapter for each configuration of the folder, the copies' own networks among them.
  ToolRun install =
      RunTool({"-C", folder, "adapter", "install", "--for", "nobody", "--count", "4"});
  ASSERT_EQ(install.exit_code, 0) << install.err;

  // start for the second and then wait for it, start --wait for the first (the two boot at
  // once).
  ToolRun second = as_user({"start", "second"});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  ToolRun first = as_user(
      {"start", "first", "--json", "--wait", "velmor-guest: eth0 is up", "--timeout", "240"});
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  ToolRun up = as_user({"wait", "second", "^velmor-guest: eth0 is up", "--timeout", "240"});
  ASSERT_EQ(up.exit_code, 0) << up.err;
  const std::vector<std::string> lines = {Json::parse(first.out)["line"].get<std::string>(),
                                          up.out};
  std::vector<std::string> guests;
  for (const std::string& line : lines) {
    // "velmor-guest: eth0 is up at ADDRESS netmask MASK"
    const std::size_t at = line.find(" at ");
    ASSERT_NE(at, std::string::npos) << line;
    guests.push_back(line.substr(at + 4, line.find(" netmask") - at - 4));
  }
  EXPECT_NE(guests[0], guests[1]);

  for (std::size_t i = 0; i < boards.size(); ++i) {
    const std::string& name = boards[i];
    SCOPED_TRACE(name);
    // The key that run proves is the user's alone.
    struct stat key {};
    ASSERT_EQ(stat((folder + "/" + name + ".key").c_str(), &key), 0);
    EXPECT_EQ(key.st_uid, static_cast<uid_t>(kOrdinaryUserId));
    EXPECT_EQ(key.st_mode & 0777, 0600u);
    // The kernel's late messages would otherwise cut into the answer's line.
    const std::string typed = "dmesg -n 1; echo " + name + "-says-$((6*7))\n";
    ToolRun console = as_user({"console", name, "--timeout", "60"}, &typed);
    EXPECT_EQ(console.exit_code, 0) << console.err;
    std::string answer = console.out;
    answer.erase(std::remove(answer.begin(), answer.end(), '\r'), answer.end());
    EXPECT_NE(answer.find("\n" + name + "-says-42\n"), std::string::npos) << console.out;
    ToolRun run = as_user({"run", name, program, "args", "from " + name, "two"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "[from " + name + "]\n[two]\n") << run.err;
    // Each log its own board's, from the first line of boot.
    ToolRun log = as_user({"log", name});
    EXPECT_EQ(log.exit_code, 0) << log.err;
    EXPECT_LT(log.out.find("Booting Linux on physical CPU"), 64u) << log.out.substr(0, 200);
    EXPECT_NE(log.out.find("eth0 is up at " + guests[i] + " "), std::string::npos);
    EXPECT_EQ(log.out.find("eth0 is up at " + guests[1 - i] + " "), std::string::npos);
  }
  for (const std::string& board : boards) {
    ToolRun stop = as_user({"stop", board});
    EXPECT_EQ(stop.exit_code, 0) << stop.err;
  }
  EXPECT_EQ(Json::parse(RunTool({"-C", folder, "ps", "--json"}).out), Json::array());
}

// An adapter of the user's own outside the board's network: the pre-flight says beforehand
// that the user may not readdress it, and a start that goes on all the same fails with that
// sentence, starting nothing and changing nothing.
TEST_F(OrdinaryUser, AnAdapterOutsideItsNetworkIsNoStartedBoard) {
  ToolRun install = Velmor({"adapter", "install", "--for", "nobody"});
  ASSERT_EQ(install.exit_code, 0) << install.err;
  ASSERT_EQ(tap::SetAddress(first_, "10.5.5.1", 24), "");
  const std::string sentence = "this user ('nobody') may not change network adapters";
  ToolRun check = AsUser({"check", "demo"});
  EXPECT_EQ(check.exit_code, 1);
  EXPECT_NE(check.out.find("lacks the network 192.168.7.1/255.255.255.0"), std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find(sentence), std::string::npos) << check.out;
  ToolRun start = AsUser({"start", "demo", "--force"});
  EXPECT_EQ(start.exit_code, 1);
  EXPECT_NE(
      start.err.find("'demo' not started: The adapter '" + first_ +
                     "' lacks the network 192.168.7.1/255.255.255.0 or its link, and " + sentence),
      std::string::npos)
      << start.err;
  EXPECT_EQ(VelmorJson({"ps", "--json"}), Json::array());
  EXPECT_EQ(tap::Addresses(first_),
            (std::vector<std::pair<std::string, std::string>>{{"10.5.5.1", "255.255.255.0"}}));
}
#endif

}  // namespace
}  // namespace velmor::test

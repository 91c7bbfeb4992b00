// serial_bench.cpp: the board's serial line as scripts use it.
//   - `velmor start linux --wait 'eth0 is up'` on the Linux example against QEMU alone, started
//     by the benchmark with the same command line (`velmor cmdline --json`), reaching the same
//     line in the same log, the two one after the other in each iteration (goal: at most 1.05).
//     Needs root, /dev/net/tun, qemu-system-arm and the guest's files; it runs in a network
//     namespace of its own.
//   - `velmor wait` against a stand-in board (the tool tests' emulator stand-in) whose log gets a
//     line at a moment the benchmark knows: the time from that write to the tool printing the
//     line (goal: within 50 ms).
// Native Linux only; programs are started directly, not through a shell.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/bench_support.h"
#include "platform/profile.h"
#include "tests/netadapter/tap_control.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kGuestLine[] = "eth0 is up";
constexpr char kGuestLog[] = "linux-serial.log";
constexpr auto kBootBound = std::chrono::seconds(120);

// A copy of an example folder that goes at exit.
class WorkFolder : public velmor::bench::ExampleCopy {
 public:
  WorkFolder(const std::string& example, const std::string& tag)
      : ExampleCopy(example, "velmor-serial-bench-" + tag) {}
};

std::string Output(std::vector<std::string> arguments) {
  std::string out;
  velmor::bench::RunReadingOutput(
      std::move(arguments), [&out](const char* data, std::size_t size) { out.append(data, size); });
  return out;
}

bool Velmor(const std::string& dir, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {VELMOR_TOOL_PROGRAM, "-C", dir});
  return velmor::bench::RunReadingOutput(std::move(arguments), [](const char*, std::size_t) {});
}

// Starts arguments in directory with all three standard streams on /dev/null, or standard
// output into out_fd when that is not -1.
pid_t Spawn(std::vector<std::string> arguments, const std::string& directory, int out_fd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // The child starts in directory: the working directory is changed around the spawn.
  const fs::path here = fs::current_path();
  fs::current_path(directory);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  fs::current_path(here);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

bool FileHolds(const std::string& path, const char* text) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return bytes.find(text) != std::string::npos;
}

// "" when the guest benchmark can run here, else what is missing.
std::string GuestMissing() {
  std::string missing = velmor::test::tap::CheckAvailable();
  if (!missing.empty()) return "needs root and /dev/net/tun (" + missing + ")";
  for (const char* file : {"vmlinuz", "vexpress-v2p-ca9.dtb", "initramfs.cpio.gz"}) {
    if (!fs::exists(fs::path(VELMOR_LINUX_EXAMPLE_DIR) / file)) {
      return std::string("needs the guest's ") + file + " (bash scripts/setup-linux-guest.sh)";
    }
  }
  missing = velmor::test::tap::EnterPrivateNetwork();
  if (!missing.empty()) return "needs a network namespace of its own (" + missing + ")";
  return "";
}

const WorkFolder& GuestWork() {
  static WorkFolder work(VELMOR_LINUX_EXAMPLE_DIR, "linux");
  static bool warm = [] {
    // The first start installs and names the adapter; both peers then find it there.
    Velmor(work.Dir(), {"start", "linux", "--wait", kGuestLine});
    Velmor(work.Dir(), {"stop", "linux"});
    return true;
  }();
  (void)warm;
  return work;
}

// QEMU alone, from its start to the line in its log; then stopped (not timed).
double QemuAloneSeconds(const WorkFolder& work, const std::vector<std::string>& arguments) {
  fs::remove(work.File(kGuestLog));
  const auto began = Clock::now();
  const pid_t qemu = Spawn(arguments, work.Dir());
  const auto until = began + kBootBound;
  while (!FileHolds(work.File(kGuestLog), kGuestLine) && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  const bool reached = FileHolds(work.File(kGuestLog), kGuestLine);
  kill(qemu, SIGTERM);
  waitpid(qemu, nullptr, 0);
  return reached ? seconds : -1;
}

// velmor start --wait, from the call to its end; then stopped (not timed).
double VelmorStartWaitSeconds(const WorkFolder& work) {
  const auto began = Clock::now();
  const bool ok = Velmor(work.Dir(), {"start", "linux", "--wait", kGuestLine, "--timeout", "120"});
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  Velmor(work.Dir(), {"stop", "linux"});
  return ok ? seconds : -1;
}

// The two peers one after the other in every iteration, so that a change of the machine's load
// falls on both; the iteration's time is velmor's, the counters hold both and their ratio.
void BM_VelmorStartWaitAgainstQemuAlone(benchmark::State& state) {
  const std::string missing = GuestMissing();
  if (!missing.empty()) {
    state.SkipWithError(missing.c_str());
    return;
  }
  const WorkFolder& work = GuestWork();
  const nlohmann::json cmdline = nlohmann::json::parse(
      Output({VELMOR_TOOL_PROGRAM, "-C", work.Dir(), "cmdline", "linux", "--json"}));
  std::vector<std::string> arguments = {cmdline["program"].get<std::string>()};
  for (const auto& argument : cmdline["arguments"]) arguments.push_back(argument);
  double qemu_total = 0;
  double velmor_total = 0;
  for (auto _ : state) {
    const double qemu = QemuAloneSeconds(work, arguments);
    const double velmor = VelmorStartWaitSeconds(work);
    if (qemu < 0 || velmor < 0) {
      state.SkipWithError(qemu < 0 ? "QEMU alone: no line" : "velmor start --wait failed");
      break;
    }
    qemu_total += qemu;
    velmor_total += velmor;
    state.SetIterationTime(velmor);
  }
  if (qemu_total > 0) {
    state.counters["qemu_alone_ms"] = qemu_total * 1000 / static_cast<double>(state.iterations());
    state.counters["ratio"] = velmor_total / qemu_total;
  }
}

// The stand-in board: the tool tests' emulator stand-in in a copy of the board example, on an
// adapter that exists nowhere and with no address to set.
class StandInBoard {
 public:
  StandInBoard() : work_(VELMOR_EXAMPLE_DIR, "standin") {
    fs::create_directories(work_.File("emu"));
    fs::copy_file(VELMOR_STANDIN_PROGRAM, work_.File("emu/standin"));
    for (const auto& [section, key, value] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"arm_qemu", "exec", "emu/standin"},
             {"tap_default", "ip", ""},
             {"demo", "tap", "vmt-none"},
             {"demo", "sd_file", ""}}) {
      velmor::platform::ProfileWriteString(section.c_str(), key.c_str(), value.c_str(),
                                           work_.File("Emulator.ini").c_str());
    }
    started_ = Velmor(work_.Dir(), {"start", "demo", "--force"});
  }
  ~StandInBoard() { Velmor(work_.Dir(), {"stop", "demo"}); }
  bool started() const { return started_; }
  const WorkFolder& work() const { return work_; }

 private:
  WorkFolder work_;
  bool started_ = false;
};

void BM_WaitSeesALine(benchmark::State& state) {
  static StandInBoard board;
  if (!board.started()) {
    state.SkipWithError("the stand-in board did not start");
    return;
  }
  const std::string log = board.work().File("demo-serial.log");
  long long mark = 0;
  for (auto _ : state) {
    const std::string line = "bench mark " + std::to_string(++mark);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) break;
    const pid_t wait = Spawn({VELMOR_TOOL_PROGRAM, "-C", board.work().Dir(), "wait", "demo",
                              "^" + line + "$", "--timeout", "10"},
                             board.work().Dir(), fds[1]);
    close(fds[1]);
    // Long enough for the tool to be reading the log when the line comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::ofstream(log, std::ios::binary | std::ios::app) << line << "\r\n" << std::flush;
    const auto written = Clock::now();
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') {
    }
    const auto seen = Clock::now();
    close(fds[0]);
    int status = 0;
    waitpid(wait, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("velmor wait failed");
    state.SetIterationTime(std::chrono::duration<double>(seen - written).count());
  }
}

// The standalone program's settings: the guest boots take seconds each.
BENCHMARK(BM_VelmorStartWaitAgainstQemuAlone)
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_WaitSeesALine)->Iterations(10)->Unit(benchmark::kMillisecond)->UseManualTime();

// The ratio counter of the start benchmark, kept for the line after the table.
class StartRatioReporter : public velmor::bench::RatioReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto ratio = run.counters.find("ratio");
      if (ratio != run.counters.end()) start_ratio = ratio->second;
    }
    RatioReporter::ReportRuns(runs);
  }
  double start_ratio = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  StartRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto& seconds = reporter.seconds_;
  if (reporter.start_ratio > 0) {
    std::printf("velmor start --wait / QEMU alone reaching '%s': %.3f (goal: at most 1.05)\n",
                kGuestLine, reporter.start_ratio);
  }
  const auto wait = seconds.find("BM_WaitSeesALine");
  if (wait != seconds.end()) {
    std::printf("velmor wait: the line seen %.1f ms after it was written (goal: within 50 ms)\n",
                wait->second * 1000);
  }
  benchmark::Shutdown();
  return 0;
}

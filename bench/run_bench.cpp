// run_bench.cpp: `velmor run` of a 1 MB program that exits at once, on the example's real Linux
// guest, against its floor measured in the same run: the same bytes sent over a plain TCP
// connection to the guest (the agent's discard port, which has the same small receive window)
// plus a start of a program there (a program of a few hundred bytes run by the agent). Goal: at
// most 1.5 times the floor. The guest is booted by the tool in a network namespace of the
// benchmark's own (needs root, /dev/net/tun, QEMU, the guest's files and the cross-built
// programs); without them it says what is missing and ends.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "guest/board_key.h"
#include "guest/run_session.h"
#include "platform/tcp_connection.h"
#include "tests/netadapter/tap_control.h"

namespace fs = std::filesystem;

namespace {

constexpr char kConfiguration[] = "linux";
constexpr char kGuestAddress[] = "192.168.7.2";
constexpr char kGuestLine[] = "velmor-guest: eth0 is up at ";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Guest {
  fs::path work;
  std::string program_bytes;
  std::string small_bytes;
};
Guest guest;

void BM_VelmorRun(benchmark::State& state) {
  for (auto _ : state) {
    if (!velmor::bench::RunReadingOutput({VELMOR_TOOL_PROGRAM, "-C", guest.work.string(), "run",
                                          kConfiguration, VELMOR_BENCH_PROGRAM},
                                         [](const char*, std::size_t) {})) {
      state.SkipWithError("velmor run failed");
      return;
    }
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * guest.program_bytes.size()));
}

// The same bytes over a plain connection, then the start of a tiny program.
void BM_Floor(benchmark::State& state) {
  using namespace velmor;
  for (auto _ : state) {
    std::string error;
    platform::TcpConnection connection = platform::ConnectTcp(
        kGuestAddress, guest::run::kDiscardPort, guest::run::kConnectTimeout, error);
    if (!connection ||
        !platform::SendAll(connection, guest.program_bytes.data(), guest.program_bytes.size())) {
      state.SkipWithError(("the plain copy failed: " + error).c_str());
      return;
    }
    platform::EndSending(connection);
    char answer = 0;
    if (platform::ReceiveSome(connection, &answer, 1) != 1) {
      state.SkipWithError("the discard port did not answer");
      return;
    }
    guest::run::RunRequest request;
    request.address = kGuestAddress;
    request.secret = guest::ReadBoardKey(guest.work.string(), kConfiguration);
    request.name = "exit";
    request.contents = guest.small_bytes;
    try {
      guest::run::RunInGuest(request, {});
    } catch (const std::exception& failure) {
      state.SkipWithError(failure.what());
      return;
    }
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * guest.program_bytes.size()));
}

// Repetitions of the two in random order (main turns interleaving on): the host's load changes
// over seconds, and then it weighs on both alike.
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(6);
BENCHMARK(BM_VelmorRun)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(6);

// Every repetition's time and iterations, summed per benchmark.
class SummingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        Sum& sum = sums_[run.run_name.function_name];
        sum.seconds += run.real_accumulated_time;
        sum.iterations += static_cast<double>(run.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Seconds per iteration over all repetitions, 0 when it did not run.
  double PerIteration(const std::string& name) const {
    auto found = sums_.find(name);
    return found == sums_.end() || found->second.iterations == 0
               ? 0
               : found->second.seconds / found->second.iterations;
  }

 private:
  struct Sum {
    double seconds = 0;
    double iterations = 0;
  };
  std::map<std::string, Sum> sums_;
};

// "" when the guest can be booted here, else what is missing.
std::string Unavailable() {
  const std::string missing = velmor::test::tap::CheckAvailable();
  if (!missing.empty()) return "needs root and /dev/net/tun (" + missing + ")";
  for (const char* file : {"vmlinuz", "vexpress-v2p-ca9.dtb", "initramfs.cpio.gz"}) {
    if (!fs::exists(fs::path(VELMOR_EXAMPLE_DIR) / file)) {
      return std::string("needs the guest's ") + file + " (bash scripts/setup-linux-guest.sh)";
    }
  }
  if (!fs::exists(VELMOR_BENCH_PROGRAM)) return "needs arm-linux-gnueabihf-gcc for its programs";
  const std::string error = velmor::test::tap::EnterPrivateNetwork();
  if (!error.empty()) return "needs a network namespace of its own (" + error + ")";
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> arguments(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  arguments.insert(arguments.begin() + 1, interleave);
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  // The tool would relay this program's input to the guest's.
  if (std::freopen("/dev/null", "r", stdin) == nullptr) return 1;
  const std::string missing = Unavailable();
  if (!missing.empty()) {
    std::printf("velmor run benchmark skipped: %s\n", missing.c_str());
    return 0;
  }
  guest.work = fs::temp_directory_path() / ("velmor-run-bench-" + std::to_string(getpid()));
  fs::copy(VELMOR_EXAMPLE_DIR, guest.work, fs::copy_options::recursive);
  for (const char* output : {"stdout.txt", "stderr.txt", "linux-serial.log"}) {
    fs::remove(guest.work / output);
  }
  guest.program_bytes = ReadFile(VELMOR_BENCH_PROGRAM);
  guest.small_bytes = ReadFile(VELMOR_BENCH_SMALL_PROGRAM);
  const bool up =
      velmor::bench::RunReadingOutput({VELMOR_TOOL_PROGRAM, "-C", guest.work.string(), "start",
                                       kConfiguration, "--wait", kGuestLine, "--timeout", "120"},
                                      [](const char*, std::size_t) {});
  int status = 0;
  if (!up) {
    std::printf("the guest did not come up\n");
    status = 1;
  } else {
    std::printf("velmor run of a %zu-byte program that exits at once, against the floor\n",
                guest.program_bytes.size());
    SummingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double run = reporter.PerIteration("BM_VelmorRun");
    const double floor = reporter.PerIteration("BM_Floor");
    if (run > 0 && floor > 0) {
      std::printf(
          "velmor run %.0f ms, floor (plain copy + program start) %.0f ms: %.2f (goal: at "
          "most 1.5)\n",
          run * 1000, floor * 1000, run / floor);
    }
  }
  velmor::bench::RunReadingOutput(
      {VELMOR_TOOL_PROGRAM, "-C", guest.work.string(), "stop", kConfiguration},
      [](const char*, std::size_t) {});
  std::error_code ec;
  fs::remove_all(guest.work, ec);
  for (const std::string& name : {std::string("Tap0")}) velmor::test::tap::DeleteDevice(name);
  benchmark::Shutdown();
  return status;
}

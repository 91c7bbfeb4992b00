// quick_boot_bench.cpp: the quick boot of examples/virt-linux, side by side in each iteration:
// `velmor start --cold virt --wait 'eth0 is up'` (a boot from scratch) and, after `velmor stop
// virt` has saved the board, `velmor start virt --wait 'eth0 is up'` (its restore), each timed
// from the call to its end. Reports their ratio (goal: at most 0.1, aim 0.03), the stop's save
// time for the board's 256 MB (goal: at most 1 s) and the saved state's size (goal: at most the
// guest's used RAM; pages of zeros are not stored). Needs root, /dev/net/tun, qemu-system-arm
// and the guest's files; it runs in a network namespace of its own. Native Linux only.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tests/netadapter/tap_control.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kReady[] = "eth0 is up";
constexpr char kName[] = "virt";

// The tool's JSON report, or a discarded value when it failed.
nlohmann::json Velmor(const std::string& dir, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {VELMOR_TOOL_PROGRAM, "-C", dir, "--json"});
  std::string out;
  const bool ok = velmor::bench::RunReadingOutput(
      std::move(arguments), [&out](const char* data, std::size_t size) { out.append(data, size); });
  return ok ? nlohmann::json::parse(out, nullptr, false)
            : nlohmann::json(nlohmann::json::value_t::discarded);
}

std::string GuestMissing() {
  std::string missing = velmor::test::tap::CheckAvailable();
  if (!missing.empty()) return "needs root and /dev/net/tun (" + missing + ")";
  for (const char* file : {"vmlinuz", "initramfs.cpio.gz"}) {
    if (!fs::exists(fs::path(VELMOR_VIRT_EXAMPLE_DIR) / file)) {
      return std::string("needs the guest's ") + file + " (bash scripts/setup-linux-guest.sh " +
             VELMOR_VIRT_EXAMPLE_DIR + ")";
    }
  }
  missing = velmor::test::tap::EnterPrivateNetwork();
  if (!missing.empty()) return "needs a network namespace of its own (" + missing + ")";
  return "";
}

// What the console answers to input, read for a few seconds.
std::string ConsoleAnswer(const std::string& dir, const std::string& input) {
  std::string answer;
  velmor::bench::RunReadingOutput(
      {VELMOR_TOOL_PROGRAM, "-C", dir, "console", kName, "--timeout", "3"},
      [&answer](const char* data, std::size_t size) { answer.append(data, size); }, &input);
  return answer;
}

// The guest's RAM in use, in MiB: its 256 MiB less what its kernel calls free.
double GuestUsedMiB(const std::string& dir) {
  const std::string answer = ConsoleAnswer(dir, "grep MemFree /proc/meminfo\n");
  const std::size_t at = answer.rfind("MemFree:");
  if (at == std::string::npos) return -1;
  return 256.0 - std::stod(answer.substr(at + 8)) / 1024;
}

// A start up to the ready line: seconds from the call to its end, and how it booted.
double StartSeconds(const std::string& dir, const std::vector<std::string>& extra,
                    std::string* boot) {
  std::vector<std::string> arguments = {"start", kName, "--wait", kReady, "--timeout", "120"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  const auto began = Clock::now();
  const nlohmann::json report = Velmor(dir, arguments);
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  if (report.is_discarded()) return -1;
  *boot = report.value("boot", "");
  return seconds;
}

void BM_RestoredStartAgainstColdStart(benchmark::State& state) {
  const std::string missing = GuestMissing();
  if (!missing.empty()) {
    state.SkipWithError(missing.c_str());
    return;
  }
  const velmor::bench::ExampleCopy work(VELMOR_VIRT_EXAMPLE_DIR, "velmor-quick-bench");
  double cold_total = 0, restored_total = 0, save_total = 0, state_bytes = 0, used_mib = -1;
  for (auto _ : state) {
    std::string cold_boot, restored_boot;
    const double cold = StartSeconds(work.Dir(), {"--cold"}, &cold_boot);
    if (used_mib < 0) used_mib = GuestUsedMiB(work.Dir());
    const nlohmann::json stopped = Velmor(work.Dir(), {"stop", kName});
    const double restored = StartSeconds(work.Dir(), {}, &restored_boot);
    Velmor(work.Dir(), {"stop", "--discard", kName});
    if (cold < 0 || restored < 0 || stopped.is_discarded() || cold_boot != "cold" ||
        restored_boot != "restored" || stopped["save"].value("saved", false) != true) {
      state.SkipWithError("a start or the save failed, or the board was not restored");
      break;
    }
    cold_total += cold;
    restored_total += restored;
    save_total += stopped["save"]["save_ms"].get<double>() / 1000;
    state_bytes = stopped["save"]["bytes"].get<double>();
    state.SetIterationTime(restored);
  }
  if (cold_total > 0) {
    const double n = static_cast<double>(state.iterations());
    state.counters["cold_ms"] = cold_total * 1000 / n;
    state.counters["save_ms"] = save_total * 1000 / n;
    state.counters["state_mb"] = state_bytes / (1024 * 1024);
    state.counters["used_mb"] = used_mib;
    state.counters["ratio"] = restored_total / cold_total;
  }
}
BENCHMARK(BM_RestoredStartAgainstColdStart)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

class QuickBootReporter : public velmor::bench::RatioReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      for (const char* counter : {"ratio", "cold_ms", "save_ms", "state_mb", "used_mb"}) {
        const auto found = run.counters.find(counter);
        if (found != run.counters.end()) figures[counter] = found->second.value;
      }
    }
    RatioReporter::ReportRuns(runs);
  }
  std::map<std::string, double> figures;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  QuickBootReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.figures.count("ratio") != 0) {
    std::printf(
        "restored start / cold start up to '%s': %.3f (goal: at most 0.1, aim 0.03; cold %.0f "
        "ms)\nsave in stop: %.0f ms for 256 MB of guest RAM (goal: at most 1000 ms)\nsaved "
        "state: %.1f MiB against %.1f MiB of the guest's RAM in use (goal: at most that)\n",
        kReady, reporter.figures["ratio"], reporter.figures["cold_ms"], reporter.figures["save_ms"],
        reporter.figures["state_mb"], reporter.figures["used_mb"]);
  }
  benchmark::Shutdown();
  return 0;
}

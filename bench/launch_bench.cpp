// launch_bench.cpp: StartEmulator against the helper child: how soon it returns after a failing
// emulator has ended (goal: under 20 ms), and the whole call for one that keeps running (goal:
// the 1.0 s watch, at most 5% more). Runs natively and under Wine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "Velmor.h"
#include "tests/support/child/child_program.h"
#include "tests/support/test_env.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A working folder with the arm emulator played by the child doing actions, and Board1.
class Workspace {
 public:
  explicit Workspace(const std::vector<std::string>& actions) {
    velmor::test::InstallChild(dir_.path(), "emu/qemu", actions);
    velmor::test::WriteFileBytes(
        dir_.File("Emulator.ini"),
        "[arm_qemu]\nexec=emu\\qemu" + velmor::test::ExecutableSuffix() + "\n[MB_sz]\nsz=M\n");
    SetCurrentWorkPath(dir_.path().c_str());
    EmulatorOptions record;
    std::memset(&record, 0, sizeof record);
    std::strcpy(record.name, "Board1");
    std::strcpy(record.arch, "arm");
    std::strcpy(record.target, "vexpress-a9(ARM Versatile Express for Cortex-A9)");
    std::strcpy(record.memtype, "MB");
    std::strcpy(record.tap, "Tap0");
    std::strcpy(record.os, "board.bin");
    record.memsz = 128;
    SaveEmulatorOptions(&record);
  }
  ~Workspace() {
    SetCurrentWorkPath(nullptr);
    velmor::test::RemoveFolderWhenFree(dir_.path(), std::chrono::seconds(20));
  }
  std::string File(const std::string& name) const { return dir_.File(name); }

 private:
  velmor::test::TempDir dir_;
};

// The emulator fails after 200 ms (as QEMU does on a bad option, long before the watch ends);
// the time counted is from its last action to StartEmulator's return.
void BM_ReturnAfterFailedStart(benchmark::State& state) {
  Workspace work({"--sleep", "200", "--write-time", "ended.txt", "--exit", "1"});
  for (auto _ : state) {
    const int result = StartEmulator("Board1");
    const auto returned =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch());
    const std::string ended = velmor::test::ReadFileBytes(work.File("ended.txt"));
    if (result != 0 || ended.empty()) {
      state.SkipWithError("the emulator did not fail as planned");
      break;
    }
    state.SetIterationTime(static_cast<double>(returned.count() - std::stoll(ended)) * 1e-9);
  }
}
BENCHMARK(BM_ReturnAfterFailedStart)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// The emulator keeps running; each is stopped after its iteration.
void BM_StartOfARunningEmulator(benchmark::State& state) {
  Workspace work({"--wait-for", "stop.txt", "60000", "--append", "ended.txt", "x"});
  std::size_t ended = 0;
  for (auto _ : state) {
    fs::remove(work.File("stop.txt"));
    const Clock::time_point start = Clock::now();
    const int result = StartEmulator("Board1");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    velmor::test::WriteFileBytes(work.File("stop.txt"), "x");
    ++ended;
    const Clock::time_point until = Clock::now() + std::chrono::seconds(20);
    while (velmor::test::ReadFileBytes(work.File("ended.txt")).size() < ended &&
           Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (result != 1) {
      state.SkipWithError("the emulator did not keep running");
      break;
    }
  }
}
BENCHMARK(BM_StartOfARunningEmulator)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

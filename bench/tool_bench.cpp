// tool_bench.cpp: `velmor list --json` on a working directory of 1,000 configurations against cat
// of the same Emulator.ini, each a whole process whose output is read from a pipe to its end;
// prints their ratio (goal: the tool within 5 times cat). Native Linux only; both programs are
// started directly, not through a shell.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

constexpr int kConfigurations = 1000;

// The example's catalog with 1,000 configurations, in a folder of its own that goes at exit.
class WorkFolder {
 public:
  WorkFolder()
      : path_(std::filesystem::temp_directory_path() /
              ("velmor-tool-bench-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(path_);
    std::ifstream example(VELMOR_EXAMPLE_INI, std::ios::binary);
    std::ostringstream text;
    std::string line;
    // The catalog part: everything before the example's own name list.
    while (std::getline(example, line) && line != "[arm_name]") text << line << '\n';
    text << "[arm_name]\n";
    for (int i = 0; i < kConfigurations; ++i) text << "board" << i << "=board" << i << '\n';
    for (int i = 0; i < kConfigurations; ++i) {
      text << "[board" << i << "]\ntarget=vexpress-a9(ARM Versatile Express for Cortex-A9)\n"
           << "arch=arm\ncpu=cortex-a9\nmemsz=" << 64 + i % 4 * 64 << "\nmemtype=MB\ntap=Tap0\n"
           << "display=0\nsd_sz=64\nsd_memtype=MB\nsd_file=board" << i << "-sd.img\nhd_sz=0\n"
           << "hd_memtype=MB\nhd_file=\neSer=0\nser_type=stdio\nser_param=stdio\nperi_num=0\n"
           << "os=board/board.bin\ninitrd=\nknlcmd=console=ttyAMA0\n";
    }
    std::ofstream(Ini(), std::ios::binary) << text.str();
  }
  ~WorkFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string Dir() const { return path_.string(); }
  std::string Ini() const { return (path_ / "Emulator.ini").string(); }

 private:
  std::filesystem::path path_;
};

const WorkFolder& Work() {
  static WorkFolder folder;
  return folder;
}

// Runs argv to its end with its standard output read from a pipe; the bytes read, 0 on failure.
std::size_t RunReadingOutput(std::vector<std::string> arguments) {
  std::size_t total = 0;
  const bool ok = velmor::bench::RunReadingOutput(
      std::move(arguments), [&total](const char*, std::size_t size) { total += size; });
  return ok ? total : 0;
}

void BM_CatOfTheFile(benchmark::State& state) {
  for (auto _ : state) {
    if (RunReadingOutput({"/bin/cat", Work().Ini()}) == 0) state.SkipWithError("cat failed");
  }
}

void BM_VelmorListJson(benchmark::State& state) {
  for (auto _ : state) {
    if (RunReadingOutput({VELMOR_TOOL_PROGRAM, "-C", Work().Dir(), "list", "--json"}) == 0) {
      state.SkipWithError("velmor list --json failed");
    }
  }
}

BENCHMARK(BM_CatOfTheFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VelmorListJson)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Work();
  velmor::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto cat = reporter.seconds_.find("BM_CatOfTheFile");
  auto list = reporter.seconds_.find("BM_VelmorListJson");
  if (cat != reporter.seconds_.end() && list != reporter.seconds_.end()) {
    std::printf(
        "velmor list --json / cat of the same file, %d configurations: %.2f (goal: at "
        "most 5)\n",
        kConfigurations, list->second / cat->second);
  }
  benchmark::Shutdown();
  return 0;
}

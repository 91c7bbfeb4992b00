// tool_bench.cpp: the tool's listing and lookup on big working directories, each a whole process
// whose output is read from a pipe to its end, against their peers: `velmor list --json` on
// 1,000 and 10,000 configurations against cat of the same Emulator.ini (goal: at most 5 times
// cat), and `velmor show NAME` on 10,000 against one read of the file (goal: no more): both one
// read and whole parse of it in this process, and cat of it. Native Linux only; programs are
// started directly, not through a shell.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/whole_read_posix.h"

namespace {

const std::vector<int> kListSizes = {1000, 10000};
constexpr int kShowSize = 10000;

// The example's catalog with count configurations, in a folder of its own that goes at exit.
class WorkFolder {
 public:
  explicit WorkFolder(int count)
      : path_(std::filesystem::temp_directory_path() /
              ("velmor-tool-bench-" + std::to_string(getpid()) + "-" + std::to_string(count))) {
    std::filesystem::create_directories(path_);
    std::ifstream example(VELMOR_EXAMPLE_INI, std::ios::binary);
    std::ostringstream text;
    std::string line;
    // The catalog part: everything before the example's own name list.
    while (std::getline(example, line) && line != "[arm_name]") text << line << '\n';
    text << "[arm_name]\n";
    for (int i = 0; i < count; ++i) text << "board" << i << "=board" << i << '\n';
    for (int i = 0; i < count; ++i) {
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

const WorkFolder& Work(int count) {
  static std::map<int, std::unique_ptr<WorkFolder>> folders;
  std::unique_ptr<WorkFolder>& folder = folders[count];
  if (!folder) folder = std::make_unique<WorkFolder>(count);
  return *folder;
}

// Runs argv to its end with its standard output read from a pipe; the bytes read, 0 on failure.
std::size_t RunReadingOutput(std::vector<std::string> arguments) {
  std::size_t total = 0;
  const bool ok = velmor::bench::RunReadingOutput(
      std::move(arguments), [&total](const char*, std::size_t size) { total += size; });
  return ok ? total : 0;
}

void BM_CatOfTheFile(benchmark::State& state) {
  const WorkFolder& work = Work(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    if (RunReadingOutput({"/bin/cat", work.Ini()}) == 0) state.SkipWithError("cat failed");
  }
}

void BM_VelmorListJson(benchmark::State& state) {
  const WorkFolder& work = Work(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    if (RunReadingOutput({VELMOR_TOOL_PROGRAM, "-C", work.Dir(), "list", "--json"}) == 0) {
      state.SkipWithError("velmor list --json failed");
    }
  }
}

// One read of the file: its bytes read whole and every section parsed into entries by the
// store's parser, in this process.
void BM_OneWholeReadOfTheFile(benchmark::State& state) {
  const std::string ini = Work(static_cast<int>(state.range(0))).Ini();
  for (auto _ : state) {
    if (velmor::bench::ReadAndParseWhole(ini) == 0) state.SkipWithError("the file has no entries");
  }
}

// The last configuration of the file: the one a lookup that walks the file finds last.
void BM_VelmorShow(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const WorkFolder& work = Work(count);
  const std::string name = "board" + std::to_string(count - 1);
  for (auto _ : state) {
    if (RunReadingOutput({VELMOR_TOOL_PROGRAM, "-C", work.Dir(), "show", name}) == 0) {
      state.SkipWithError("velmor show failed");
    }
  }
}

void ListSizes(benchmark::internal::Benchmark* benchmark) {
  for (int size : kListSizes) benchmark->Arg(size);
  benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_CatOfTheFile)->Apply(ListSizes);
BENCHMARK(BM_VelmorListJson)->Apply(ListSizes);
BENCHMARK(BM_OneWholeReadOfTheFile)->Arg(kShowSize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VelmorShow)->Arg(kShowSize)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  velmor::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&reporter](const std::string& of, const std::string& to, const char* what,
                           double goal) {
    auto a = reporter.seconds_.find(of);
    auto b = reporter.seconds_.find(to);
    if (a == reporter.seconds_.end() || b == reporter.seconds_.end()) return;
    std::printf("%s: %.2f (goal: at most %g)\n", what, a->second / b->second, goal);
  };
  for (int size : kListSizes) {
    const std::string arg = "/" + std::to_string(size);
    const std::string what =
        "velmor list --json / cat of the same file, " + std::to_string(size) + " configurations";
    ratio("BM_VelmorListJson" + arg, "BM_CatOfTheFile" + arg, what.c_str(), 5);
  }
  const std::string arg = "/" + std::to_string(kShowSize);
  const std::string what = "velmor show NAME / one read and whole parse of the file, " +
                           std::to_string(kShowSize) + " configurations";
  ratio("BM_VelmorShow" + arg, "BM_OneWholeReadOfTheFile" + arg, what.c_str(), 1);
  const std::string against_cat =
      "velmor show NAME / cat of the same file, " + std::to_string(kShowSize) + " configurations";
  ratio("BM_VelmorShow" + arg, "BM_CatOfTheFile" + arg, against_cat.c_str(), 1);
  benchmark::Shutdown();
  return 0;
}

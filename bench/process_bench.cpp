// process_bench.cpp: RunCaptureOutput of the helper child copying 100 MB to its output, against
// cat writing the same file into a pipe that is read to its end; prints their throughput ratio.
// Native Linux only; the baseline starts cat itself, directly, not through a shell.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "process/command_line.h"
#include "process/process_runner.h"
#include "tests/support/child/child_program.h"
#include "tests/support/child/child_protocol.h"

namespace {

constexpr std::size_t kBytes = 100 * 1024 * 1024;

// The 100 MB both read, in a folder of its own that goes at exit.
class DataFolder {
 public:
  DataFolder()
      : path_(std::filesystem::temp_directory_path() /
              ("velmor-bench-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~DataFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(const char* name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

const std::string& DataFile() {
  static DataFolder folder;
  static const std::string path = [] {
    std::string file = folder.File("data.bin");
    std::ofstream out(file, std::ios::binary);
    constexpr std::size_t kChunk = 1024 * 1024;
    for (std::size_t offset = 0; offset < kBytes; offset += kChunk) {
      std::string bytes = velmor::test::child::Pattern(offset, kChunk);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    return file;
  }();
  return path;
}

void BM_RunCaptureOutput(benchmark::State& state) {
  std::string parameters = "--copy " + velmor::process::QuoteArgument(DataFile());
  std::string child = velmor::test::ChildProgramPath();
  for (auto _ : state) {
    std::string output;
    velmor::process::RunCaptureOutput(child, parameters, "", output);
    if (output.size() != kBytes) state.SkipWithError("output incomplete");
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}

// The same bytes from cat, read from the pipe in 64 KiB pieces and kept, as a capture keeps them.
void BM_CatIntoPipe(benchmark::State& state) {
  const std::string& file = DataFile();
  for (auto _ : state) {
    std::string output;
    velmor::bench::RunReadingOutput({"cat", file}, [&output](const char* data, std::size_t size) {
      output.append(data, size);
    });
    if (output.size() != kBytes) state.SkipWithError("cat output incomplete");
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}

BENCHMARK(BM_CatIntoPipe)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RunCaptureOutput)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  DataFile();
  velmor::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto cat = reporter.seconds_.find("BM_CatIntoPipe");
  auto capture = reporter.seconds_.find("BM_RunCaptureOutput");
  if (cat != reporter.seconds_.end() && capture != reporter.seconds_.end()) {
    std::printf("RunCaptureOutput throughput / cat throughput: %.2f (goal: at least 0.50)\n",
                cat->second / capture->second);
  }
  benchmark::Shutdown();
  return 0;
}

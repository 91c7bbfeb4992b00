// bench_support.h: what the benchmarks against a peer program share: running a program with its
// standard output read from a pipe, and a reporter that prints the peers' ratio after the table.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace velmor::bench {

// A copy of an example folder in the temporary folder, named after prefix and the process, that
// goes when the object does.
class ExampleCopy {
 public:
  ExampleCopy(const std::string& example, const std::string& prefix)
      : path_(std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(path_);
    std::filesystem::copy(example, path_, std::filesystem::copy_options::recursive);
  }
  ~ExampleCopy() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ExampleCopy(const ExampleCopy&) = delete;
  ExampleCopy& operator=(const ExampleCopy&) = delete;
  std::string Dir() const { return path_.string(); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Runs arguments (the program found on PATH unless it has a "/"), directly, not through a shell,
// hands on_chunk what it writes to standard output in pieces of at most 64 KiB until its end,
// and waits for it. Its standard input: input through a pipe that ends after it, or the
// benchmark's own when input is null. True when it started and exited with status 0.
inline bool RunReadingOutput(std::vector<std::string> arguments,
                             const std::function<void(const char*, std::size_t)>& on_chunk,
                             const std::string* input = nullptr) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  int in[2] = {-1, -1};
  if (input != nullptr && pipe2(in, O_CLOEXEC) != 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  if (input != nullptr) posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (input != nullptr) {
    close(in[0]);
    // Small inputs only: the pipe takes them whole before the program reads.
    if (error == 0) {
      const ssize_t wrote = write(in[1], input->data(), input->size());
      (void)wrote;
    }
    close(in[1]);
  }
  std::vector<char> buffer(64 * 1024);
  ssize_t got;
  while (error == 0 && (got = read(fds[0], buffer.data(), buffer.size())) > 0) {
    on_chunk(buffer.data(), static_cast<std::size_t>(got));
  }
  close(fds[0]);
  int status = 0;
  if (error == 0) waitpid(pid, &status, 0);
  return error == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Keeps each benchmark's real time per iteration so the ratio can be printed after the run:
// by its function's name (the last size run) and by the name and its argument.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Plain text: the ratio line follows the table and is read by people and scripts alike.
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        const double seconds = run.real_accumulated_time / run.iterations;
        seconds_[run.run_name.function_name] = seconds;
        // With its argument too ("BM_X/1000"), for a benchmark run at several sizes.
        if (!run.run_name.args.empty()) {
          seconds_[run.run_name.function_name + "/" + run.run_name.args] = seconds;
        }
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds_;
};

}  // namespace velmor::bench

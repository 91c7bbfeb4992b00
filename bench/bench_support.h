// bench_support.h: what the benchmarks against a peer program share: running a program with its
// standard output read from a pipe, and a reporter that prints the peers' ratio after the table.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace velmor::bench {

// Runs arguments (the program found on PATH unless it has a "/"), directly, not through a shell,
// hands on_chunk what it writes to standard output in pieces of at most 64 KiB until its end,
// and waits for it. True when it started and exited with status 0.
inline bool RunReadingOutput(std::vector<std::string> arguments,
                             const std::function<void(const char*, std::size_t)>& on_chunk) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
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

// profile_bench.h: what the profile benchmarks share with the parts only one platform has.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmor::bench {

// A benchmark's own folder holding its copy of the generated Emulator.ini. All are written
// before the first benchmark runs and left to settle, so no reader starts on a file it sees
// as just changed.
struct Workspace {
  std::string directory;
  std::string ini_path;
  int configurations = 0;
};

// The workspace of a workload at a size; it must have been named by a registration.
const Workspace& WorkspaceFor(const std::string& workload, int configurations);

// Counts the times a file was rewritten: replaced by a rename or written in place.
class RewriteCounter {
 public:
  explicit RewriteCounter(const std::string& path);
  ~RewriteCounter();
  RewriteCounter(const RewriteCounter&) = delete;
  RewriteCounter& operator=(const RewriteCounter&) = delete;

  // False where the platform offers no way to count.
  bool available() const;
  // The rewrites since the last call (or since construction).
  std::uint64_t Take();

 private:
  struct Watch;
  std::unique_ptr<Watch> watch_;
};

// The file's identity on its file system (device and inode), nullopt where the platform has
// none to compare. A file replaced by a rename gets a new one; a file written in place keeps it.
std::optional<std::pair<std::uint64_t, std::uint64_t>> FileIdentity(const std::string& path);

// What the profile store behind the exports did so far, where it counts: the files it read and
// the parses it made.
struct StoreCounts {
  std::uint64_t file_reads = 0;
  std::uint64_t parses = 0;
};
std::optional<StoreCounts> CountStoreWork();

// Registers the benchmarks only this platform has, one per size; returns their workloads so
// that their workspaces are prepared.
std::vector<std::string> RegisterPlatformBenchmarks(const std::vector<int>& sizes);

}  // namespace velmor::bench

// profile_bench_posix.cpp: the Linux part of the profile benchmarks: one read and whole parse of a
// file (the floor the dialog is held against), and rewrites counted with inotify.
#include <benchmark/benchmark.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bench/profile_bench.h"
#include "bench/whole_read_posix.h"
#include "platform/posix/profile_store.h"
#include "platform/profile.h"

namespace velmor::bench {

// The directory is watched for a file renamed onto the name; the file itself for writes in
// place, one rewrite per close after a write. The file's watch is set again at every Take, so
// that it follows the file now at the name.
struct RewriteCounter::Watch {
  int fd = -1;
  int directory_watch = -1;
  std::string path;
  std::string name;
  std::uint64_t rewrites = 0;
  bool written = false;

  void WatchFile() { inotify_add_watch(fd, path.c_str(), IN_MODIFY | IN_CLOSE_WRITE); }

  void Drain() {
    alignas(struct inotify_event) char buffer[64 * 1024];
    for (;;) {
      ssize_t got = read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;  // EAGAIN: nothing more queued
      for (char* at = buffer; at < buffer + got;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(at);
        at += sizeof(struct inotify_event) + event->len;
        if (event->wd == directory_watch) {
          if ((event->mask & IN_MOVED_TO) && event->len > 0 && name == event->name) ++rewrites;
          continue;
        }
        if (event->mask & IN_MODIFY) written = true;
        if ((event->mask & IN_CLOSE_WRITE) && written) {
          ++rewrites;
          written = false;
        }
      }
    }
  }
};

RewriteCounter::RewriteCounter(const std::string& path) : watch_(std::make_unique<Watch>()) {
  std::size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
  watch_->path = path;
  watch_->name = slash == std::string::npos ? path : path.substr(slash + 1);
  watch_->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_->fd < 0) return;
  watch_->directory_watch = inotify_add_watch(watch_->fd, directory.c_str(), IN_MOVED_TO);
  watch_->WatchFile();
}

RewriteCounter::~RewriteCounter() {
  if (watch_->fd >= 0) close(watch_->fd);
}

bool RewriteCounter::available() const { return watch_->fd >= 0 && watch_->directory_watch >= 0; }

std::uint64_t RewriteCounter::Take() {
  if (!available()) return 0;
  watch_->Drain();
  watch_->WatchFile();
  std::uint64_t rewrites = watch_->rewrites;
  watch_->rewrites = 0;
  return rewrites;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> FileIdentity(const std::string& path) {
  struct stat state {};
  if (stat(path.c_str(), &state) != 0) return std::nullopt;
  return std::make_pair(static_cast<std::uint64_t>(state.st_dev),
                        static_cast<std::uint64_t>(state.st_ino));
}

std::optional<StoreCounts> CountStoreWork() {
  platform::ProfileStore::Counters counters = platform::DefaultProfileStore().counters();
  StoreCounts counts;
  counts.file_reads = counters.file_reads;
  counts.parses = counters.parses;
  return counts;
}

namespace {

// One read of the file: its bytes read whole and every section parsed into entries by the
// store's parser. The store's own cold call parses only what a read looks at, so it is no
// floor for a dialog that reads every record.
void BM_Floor(benchmark::State& state) {
  const Workspace& workspace = WorkspaceFor("floor", static_cast<int>(state.range(0)));
  for (auto _ : state) {
    if (bench::ReadAndParseWhole(workspace.ini_path) == 0) {
      state.SkipWithError("the file has no entries");
    }
  }
  struct stat file {};
  if (stat(workspace.ini_path.c_str(), &file) == 0) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.st_size));
  }
  state.counters["configurations"] = workspace.configurations;
}

}  // namespace

std::vector<std::string> RegisterPlatformBenchmarks(const std::vector<int>& sizes) {
  auto* registered = benchmark::RegisterBenchmark("floor", BM_Floor);
  for (int size : sizes) registered->Arg(size);
  registered->Unit(benchmark::kMillisecond)->UseRealTime();
  return {"floor"};
}

}  // namespace velmor::bench

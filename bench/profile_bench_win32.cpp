// profile_bench_win32.cpp: the Windows part of the profile benchmarks: no floor (it is the
// Linux store's), and no rewrite count, file identity or store counts to compare.
#include "bench/profile_bench.h"

namespace velmor::bench {

struct RewriteCounter::Watch {};

RewriteCounter::RewriteCounter(const std::string&) : watch_(std::make_unique<Watch>()) {}
RewriteCounter::~RewriteCounter() = default;
bool RewriteCounter::available() const { return false; }
std::uint64_t RewriteCounter::Take() { return 0; }

std::optional<std::pair<std::uint64_t, std::uint64_t>> FileIdentity(const std::string&) {
  return std::nullopt;
}

std::optional<StoreCounts> CountStoreWork() { return std::nullopt; }

std::vector<std::string> RegisterPlatformBenchmarks(const std::vector<int>&) { return {}; }

}  // namespace velmor::bench

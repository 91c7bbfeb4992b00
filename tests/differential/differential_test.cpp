// differential_test.cpp: the same seeded random work of the configuration exports on the
// Linux build and on the i686 build under Wine (Windows' own profile functions): every result
// and the file's bytes after every write must be the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/differential/random_work.h"
#include "tests/interop/run_program.h"
#include "tests/support/test_env.h"

namespace velmor::test {
namespace {

// Each seed's work runs once in this process and once in the Windows program under Wine, and both
// write text transcripts. The Windows side runs in batches. BySeed splits the joined transcripts
// at their seed headers, and FirstDifference compares them line by line. An unset or empty
// variable gives 300 seeds.
unsigned long SeedCount() {
  const char* text = std::getenv("VELMOR_DIFF_SEEDS");
  return text != nullptr && *text != '\0' ? std::strtoul(text, nullptr, 10) : 300;
}

std::string WindowsProgram() {
  return std::string(VELMOR_WIN32_BUILD) + "/tests/differential/velmor_random_work.exe";
}

// Transcripts by seed.
std::map<unsigned long, std::string> BySeed(const std::string& all) {
  std::map<unsigned long, std::string> seeds;
  std::istringstream in(all);
  std::string line;
  unsigned long seed = 0;
  while (std::getline(in, line)) {
    if (line.rfind("== seed ", 0) == 0) {
      seed = std::strtoul(line.c_str() + 8, nullptr, 10);
      // Naming the entry creates it, so a seed without any output still counts when the number of
      // seeds is checked.
      seeds[seed];
      continue;
    }
    seeds[seed] += line + "\n";
  }
  return seeds;
}

// The first line where two transcripts part, with the call before it.
std::string FirstDifference(const std::string& linux_text, const std::string& windows_text) {
  std::istringstream a(linux_text);
  std::istringstream b(windows_text);
  std::string la;
  std::string lb;
  std::string call;
  for (int n = 1;; ++n) {
    const bool more_a = static_cast<bool>(std::getline(a, la));
    const bool more_b = static_cast<bool>(std::getline(b, lb));
    if (!more_a && !more_b) return "";
    // A transcript that ends early also counts as a difference.
    if (!more_a || !more_b || la != lb) {
      return "line " + std::to_string(n) + " after: " + call + "\n  linux:   " + la +
             "\n  windows: " + lb;
    }
    // Result lines start with two blanks, call lines do not. Only matching lines get this far, so
    // the message names the last call on which both sides agreed.
    if (la.rfind("  ", 0) != 0) call = la;
  }
}

TEST(DifferentialTest, LinuxAndWindowsAgreeOnRandomWork) {
  VELMOR_SKIP_UNLESS(std::string(VELMOR_WIN32_BUILD) != "" && FileExists(WindowsProgram()),
                     "needs the Windows builds (scripts/test.sh builds them)");
  const unsigned long seeds = SeedCount();
  TempDir linux_root;
  TempDir windows_root;
  std::string linux_all;
  for (unsigned long seed = 0; seed < seeds; ++seed) {
    const std::string folder = linux_root.File("s" + std::to_string(seed));
    // The result is true only if the folder was newly created, so each seed starts in a folder of
    // its own.
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    linux_all += "== seed " + std::to_string(seed) + "\n" +
                 RunRandomWork(folder, static_cast<std::uint32_t>(seed));
  }
  // Under Wine in batches: one start of Wine serves many seeds.
  std::string windows_all;
  constexpr unsigned long kBatch = 100;
  for (unsigned long first = 0; first < seeds; first += kBatch) {
    // The last batch may be smaller: 250 seeds run as 100, 100 and 50.
    const unsigned long count = std::min(kBatch, seeds - first);
    const std::string out = windows_root.File("transcript" + std::to_string(first) + ".txt");
    // Wine by default shows the host's root directory as drive Z:, which turns these absolute
    // paths into Windows paths.
    ASSERT_EQ(RunProgram({VELMOR_WINE_RUN, "32", WindowsProgram(), "Z:" + windows_root.path(),
                          std::to_string(first), std::to_string(count), "Z:" + out}),
              0);
    windows_all += ReadFileBytes(out);
  }

  const std::map<unsigned long, std::string> linux_seeds = BySeed(linux_all);
  const std::map<unsigned long, std::string> windows_seeds = BySeed(windows_all);
  // A missing seed stops the test here, before at() below would throw for it.
  ASSERT_EQ(windows_seeds.size(), seeds);
  unsigned differing = 0;
  for (const auto& [seed, text] : linux_seeds) {
    const std::string difference = FirstDifference(text, windows_seeds.at(seed));
    if (difference.empty()) continue;
    // Five differences are printed in full; the counter goes on, so the final check reports the
    // true number.
    if (++differing <= 5) ADD_FAILURE() << "seed " << seed << ": " << difference;
  }
  EXPECT_EQ(differing, 0u) << "seeds whose work differs";
}

}  // namespace
}  // namespace velmor::test

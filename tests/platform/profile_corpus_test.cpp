// profile_corpus_test.cpp: the corpus gives Windows' transcripts, natively and under Wine.
#include "tests/platform/profile_corpus.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "tests/support/test_env.h"

namespace velmor::test {

// Runs each portable corpus case through the inidiff driver and compares transcripts, with the
// case filter, runner and naming shared with the suite that adds a section-write hook.
bool UsesSectionWrite(const CorpusCase& corpus_case) {
  // The newline and the trailing blank match the operation's word at the start of a line, not
  // inside a value.
  return std::string(corpus_case.ops).find("\nwritesection ") != std::string::npos;
}

void ProfileCorpusTest::RunCase(const inidiff::Hooks& hooks) {
  TempDir dir;
  inidiff::Driver driver(dir.path(), hooks);
  std::string transcript = driver.Run(GetParam().ops);
  EXPECT_FALSE(driver.had_errors());
  // Line by line, so that a failure names the operation that differs.
  std::istringstream got(transcript);
  std::istringstream want(GetParam().expected);
  std::string got_line;
  std::string want_line;
  int line = 0;
  while (std::getline(want, want_line)) {
    ++line;
    // A missing line ends RunCase at once, since nothing is left to compare; a differing line only
    // records a failure and the loop goes on.
    ASSERT_TRUE(std::getline(got, got_line)) << "transcript ends before line " << line;
    EXPECT_EQ(got_line, want_line) << "transcript line " << line;
  }
  // The loop stops with the expected text, so surplus output would pass unnoticed without this
  // read.
  EXPECT_FALSE(std::getline(got, got_line)) << "extra transcript line: " << got_line;
}

std::string CorpusCaseName(const ::testing::TestParamInfo<CorpusCase>& info) {
  std::string name = info.param.name;
  // GoogleTest takes only letters, digits and underscores in names. "a-b" and "a.b" would both
  // become "case_a_b", and duplicates are refused, so corpus names must differ in more than
  // punctuation.
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
  return "case_" + name;
}

namespace {

std::vector<CorpusCase> PortableCases() {
  std::vector<CorpusCase> cases;
  for (const CorpusCase& corpus_case : ProfileCorpus()) {
    // The test below passes default hooks, with no section write set, so these cases are left out.
    if (!UsesSectionWrite(corpus_case)) cases.push_back(corpus_case);
  }
  return cases;
}

TEST_P(ProfileCorpusTest, GivesTheReferenceTranscript) { RunCase(inidiff::Hooks()); }

INSTANTIATE_TEST_SUITE_P(Reference, ProfileCorpusTest, ::testing::ValuesIn(PortableCases()),
                         CorpusCaseName);

}  // namespace
}  // namespace velmor::test

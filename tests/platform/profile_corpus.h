// profile_corpus.h: operations files with the transcripts Windows gave, and their test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/inidiff_driver.h"

namespace velmor::test {

struct CorpusCase {
  const char* name;
  const char* ops;
  const char* expected;
};

// Every case of tests/platform/data.
const std::vector<CorpusCase>& ProfileCorpus();

// The cases that use the section write, which only the Linux driver offers.
bool UsesSectionWrite(const CorpusCase& corpus_case);

// Runs the case's operations in a fresh folder with the hooks and compares the transcript.
class ProfileCorpusTest : public ::testing::TestWithParam<CorpusCase> {
 protected:
  void RunCase(const inidiff::Hooks& hooks);
};

std::string CorpusCaseName(const ::testing::TestParamInfo<CorpusCase>& info);

}  // namespace velmor::test

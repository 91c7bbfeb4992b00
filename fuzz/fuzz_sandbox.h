// fuzz_sandbox.h: where the fuzzers that reach the file system and the adapters may act.
#pragma once

#include <string>

namespace velmor::fuzz {

// A private folder for this run's working folders, made once. Before it is made, the process
// leaves the machine's network behind (a network namespace with its own sysfs, where it may),
// so that no adapter of the machine can be listed, renamed or addressed. No program can be
// started at all: this program's posix_spawn refuses every start.
const std::string& SandboxRoot();

// Writes bytes to path, replacing it.
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace velmor::fuzz

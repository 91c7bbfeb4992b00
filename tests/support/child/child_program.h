// child_program.h: where the helper child is, copies of it that stand in for
// outside programs, and reading what it recorded.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace velmor::test {

// The helper child program (velmor_child.cpp), as the code under test names a
// program: a Unix path natively, a Windows path (Z:\...) under Wine.
std::string ChildProgramPath();

// ".exe" in the Windows builds, "" on Linux.
std::string ExecutableSuffix();

// Copies the child to dir/name + ExecutableSuffix() (name may hold sub-folders,
// which are made) and, when actions is not empty, writes them beside it as its
// script: the copy then does them whatever its command line says. Returns the
// copy's path, "" on failure.
std::string InstallChild(const std::string& dir, const std::string& name,
                         const std::vector<std::string>& actions = {});

// One run of the child as --record wrote it.
struct ChildRun {
  std::string exe;                // its executable's full path
  std::string cwd;                // its working folder
  std::vector<std::string> args;  // argv[1] onwards
};

// Every complete run recorded in file, oldest first; empty when the file is missing.
std::vector<ChildRun> ReadChildRuns(const std::string& file);

// Waits until file holds at least count complete runs, at most limit; returns what it holds.
std::vector<ChildRun> WaitForRuns(const std::string& file, std::size_t count,
                                  std::chrono::milliseconds limit);

// Waits until path exists, at most limit; true when it does.
bool WaitForFile(const std::string& path, std::chrono::milliseconds limit);

// Removes folder with everything in it, waiting at most limit while a program started there is
// still ending: Windows deletes neither a running program's file nor its working folder.
// True when the folder is gone.
bool RemoveFolderWhenFree(const std::string& folder, std::chrono::milliseconds limit);

// Whether two paths name the same existing file or folder.
bool SamePath(const std::string& a, const std::string& b);

}  // namespace velmor::test

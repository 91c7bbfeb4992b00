// child_program.cpp: locating, copying and reading back the helper child.
#include "tests/support/child/child_program.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/child/child_protocol.h"

namespace fs = std::filesystem;

namespace velmor::test {

std::string ChildProgramPath() {
  std::string path = VELMOR_CHILD_PROGRAM;
#if VELMOR_CHILD_PATH_FROM_WINE
  // The build knows the Unix path; under Wine the Linux root is drive Z:.
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  path = "Z:" + path;
#endif
  return path;
}

std::string ExecutableSuffix() { return VELMOR_EXECUTABLE_SUFFIX; }

std::string InstallChild(const std::string& dir, const std::string& name,
                         const std::vector<std::string>& actions) {
  // The suffix is appended to the whole name: "bin/tool" becomes bin/tool.exe under dir on
  // Windows.
  fs::path target = fs::u8path(dir) / fs::u8path(name + ExecutableSuffix());
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (!fs::copy_file(fs::u8path(ChildProgramPath()), target, fs::copy_options::overwrite_existing,
                     ec)) {
    return std::string();
  }
  if (!actions.empty()) {
    // The child looks for its own full file name plus this suffix, so the script of tool.exe is
    // tool.exe.script.
    std::ofstream script(fs::path(target.string() + child::kScriptSuffix), std::ios::binary);
    for (const std::string& action : actions) script << action << '\n';
    if (!script) return std::string();
  }
  return target.string();
}

std::vector<ChildRun> ReadChildRuns(const std::string& file) {
  std::vector<ChildRun> runs;
  std::ifstream in(fs::u8path(file), std::ios::binary);
  std::string line;
  // Starts true so that neither the first run line nor an empty file pops from an empty vector.
  bool complete = true;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key, hex;
    words >> key >> hex;
    if (key == child::kRunLine) {
      // A run the child is still writing is not counted.
      if (!complete) runs.pop_back();
      runs.emplace_back();
      complete = false;
    } else if (runs.empty()) {
      continue;
    } else if (key == child::kEndLine) {
      complete = true;
    } else if (key == child::kExeKey) {
      runs.back().exe = child::HexDecode(hex);
    } else if (key == child::kCwdKey) {
      runs.back().cwd = child::HexDecode(hex);
    } else if (key == child::kArgKey) {
      // An empty argument leaves hex empty and is still pushed, which keeps argument count and
      // positions right.
      runs.back().args.push_back(child::HexDecode(hex));
    }
  }
  // Drops a last run that has no end line yet.
  if (!complete) runs.pop_back();
  return runs;
}

std::vector<ChildRun> WaitForRuns(const std::string& file, std::size_t count,
                                  std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::vector<ChildRun> runs = ReadChildRuns(file);
    // At the deadline the result may hold fewer than count runs, so callers must check its size.
    if (runs.size() >= count || std::chrono::steady_clock::now() >= until) return runs;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool WaitForFile(const std::string& path, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  std::error_code ec;
  while (!fs::exists(fs::u8path(path), ec)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool RemoveFolderWhenFree(const std::string& folder, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::error_code ec;
    // A failed attempt may already have removed part of the tree; the next round goes on with the
    // rest.
    fs::remove_all(fs::u8path(folder), ec);
    if (!fs::exists(fs::u8path(folder), ec)) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool SamePath(const std::string& a, const std::string& b) {
  std::error_code ec;
  // Compares the files themselves, not the spelling; an error such as a missing path gives false
  // instead of throwing.
  return fs::equivalent(fs::u8path(a), fs::u8path(b), ec);
}

}  // namespace velmor::test

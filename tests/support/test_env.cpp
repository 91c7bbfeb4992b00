// test_env.cpp: temporary folders and file helpers for the tests.
#include "tests/support/test_env.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Velmor.h"

namespace fs = std::filesystem;

namespace velmor::test {

// Gives tests a private folder, whole-file reads and writes, and the switch that turns skips into
// failures. TempDir owns its folder from constructor to destructor, and WorkDirTest makes that
// folder the library's working path between SetUp and TearDown.
bool RequireAll() {
  const char* value = std::getenv("VELMOR_REQUIRE_ALL");
  return value != nullptr && std::string(value) == "1";
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(fs::u8path(path), std::ios::binary);
  if (!in) return std::string();
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(fs::u8path(path), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::u8path(path), ec);
}

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (;;) {
    fs::path candidate = fs::temp_directory_path() /
                         ("velmor-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::error_code ec;
    // True only when this call made the folder. A name already taken moves on to the next counter
    // value, so no two objects share a folder.
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate.string();
      return;
    }
  }
}

TempDir::~TempDir() {
  // With an error_code, a file that cannot be removed does not throw out of the destructor.
  std::error_code ec;
  fs::remove_all(fs::u8path(path_), ec);
}

std::string TempDir::File(const std::string& name) const {
  return (fs::u8path(path_) / fs::u8path(name)).string();
}

void WorkDirTest::SetUp() { SetCurrentWorkPath(dir_.path().c_str()); }

// Runs before dir_ is destroyed, so the library lets go of the path while the folder still exists.
void WorkDirTest::TearDown() { SetCurrentWorkPath(nullptr); }

}  // namespace velmor::test

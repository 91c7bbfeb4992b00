// test_env.h: what every test shares: its own temporary folder, file helpers, and skips that
// say what is missing (and fail instead when VELMOR_REQUIRE_ALL=1).
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace velmor::test {

// True when VELMOR_REQUIRE_ALL=1: a test that lacks something it needs fails instead of skipping.
bool RequireAll();

// Reads a whole file as bytes; "" when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// Writes bytes to a file, replacing it; false on failure.
bool WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + separator + name.
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

// A test that works in its own temporary folder, which is also the library's working directory.
class WorkDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string IniPath() const { return dir_.File("Emulator.ini"); }
  void WriteIni(const std::string& text) { ASSERT_TRUE(WriteFileBytes(IniPath(), text)); }
  std::string ReadIni() const { return ReadFileBytes(IniPath()); }
  TempDir dir_;
};

}  // namespace velmor::test

// Skips with the reason, or fails with it when VELMOR_REQUIRE_ALL=1.
#define VELMOR_SKIP_UNLESS(condition, reason)                                         \
  do {                                                                                \
    if (!(condition)) {                                                               \
      if (::velmor::test::RequireAll()) FAIL() << "required but missing: " << reason; \
      GTEST_SKIP() << reason;                                                         \
    }                                                                                 \
  } while (0)

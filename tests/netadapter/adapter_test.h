// adapter_test.h: the fixture of the tests on real adapters, and slot buffers to look into.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/netadapter/test_adapters.h"
#include "tests/support/test_env.h"

namespace velmor::test {

// A test in its own working folder with adapters of its own, skipped where none can be made.
class AdapterTest : public WorkDirTest {
 protected:
  void SetUp() override {
    WorkDirTest::SetUp();
    const std::string reason = AdaptersUnavailableReason();
    VELMOR_SKIP_UNLESS(reason.empty(), reason);
    adapters_.emplace();
  }
  void TearDown() override {
    adapters_.reset();
    WorkDirTest::TearDown();
  }
  TestAdapters& adapters() { return *adapters_; }

  // A tap that the test cannot go on without.
  const TestAdapter& Tap(const std::string& suffix, const std::string& address = "",
                         int prefix_length = 24) {
    const TestAdapter* adapter = adapters().AddTap(adapters().Name(suffix), address, prefix_length);
    if (adapter == nullptr) throw std::runtime_error("no test adapter " + suffix);
    return *adapter;
  }

 private:
  std::optional<TestAdapters> adapters_;
};

// dir + separator + name.
inline std::string JoinFile(const std::string& dir, const std::string& name) {
  return (std::filesystem::u8path(dir) / std::filesystem::u8path(name)).string();
}

// A host buffer of slots, filled with a byte that the library never writes.
struct Slots {
  Slots(unsigned count, unsigned stride) : stride(stride), bytes(count * stride + 8, '#') {}
  char* data() { return bytes.data(); }
  // Slot i up to its first NUL, never past the slot.
  std::string Text(unsigned i) const {
    const std::string slot = Raw(i);
    return slot.substr(0, slot.find('\0'));
  }
  std::string Raw(unsigned i) const { return std::string(bytes.data() + i * stride, stride); }
  bool Untouched(unsigned i) const { return Raw(i) == std::string(stride, '#'); }
  // The guard bytes after the last slot.
  std::string Tail() const { return std::string(bytes.end() - 8, bytes.end()); }
  unsigned stride;
  std::vector<char> bytes;
};

}  // namespace velmor::test

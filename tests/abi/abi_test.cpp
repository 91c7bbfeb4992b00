// abi_test.cpp: the built library as a host sees it: loaded at run time, exports found by
// their undecorated names, the record passed byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Velmor.h"
#include "tests/support/dynamic_library.h"
#include "tests/support/test_env.h"

namespace {

using velmor::test::DynamicLibrary;

// Loads the built library at run time and calls it through pointers looked up by name, with only
// the types taken from the header. DefExports supplies the names to look up from the module
// definition file. The other two tests first set the working path to a temporary folder with its
// own Emulator.ini, then save a record laid out byte by byte and read the result back through
// other exports. That path is state inside the library, so it must be set before the save and the
// reads.
std::vector<std::string> DefExports() {
  std::istringstream def(velmor::test::ReadFileBytes(velmor::test::HostPath(VELMOR_DEF_FILE)));
  std::vector<std::string> names;
  std::string line;
  bool in_exports = false;
  while (std::getline(def, line)) {
    std::istringstream words(line);
    std::string word;
    // A blank line yields no word and is skipped. Only the first word of a line is kept, so
    // anything after an export's name, such as an ordinal, is ignored.
    if (!(words >> word)) continue;
    // Statements before EXPORTS are not names, and the keyword itself is not collected either.
    if (word == "EXPORTS") {
      in_exports = true;
    } else if (in_exports) {
      names.push_back(word);
    }
  }
  return names;
}

class AbiTest : public ::testing::Test {
 protected:
  // The test framework builds a new fixture for each test, so every test does its own load, and
  // each checks loaded() before it looks anything up.
  DynamicLibrary library_{VELMOR_LIBRARY_FILE};
};

TEST_F(AbiTest, EveryListedExportResolvesByItsPlainName) {
  ASSERT_TRUE(library_.loaded()) << VELMOR_LIBRARY_FILE;
  std::vector<std::string> names = DefExports();
  // Without a lower bound, an unreadable or empty definition file would give no names and the loop
  // below would pass without checking anything.
  ASSERT_GE(names.size(), 13u);
  for (const std::string& name : names) {
    EXPECT_NE(library_.Find(name.c_str()), nullptr) << name;
  }
  // The suffix is the 32-bit stdcall decoration: @4 stands for four bytes of arguments, here one
  // pointer.
  EXPECT_EQ(library_.Find("SetCurrentWorkPath@4"), nullptr);  // no decorated names
}

TEST_F(AbiTest, HostRoundTripThroughTheExports) {
  ASSERT_TRUE(library_.loaded());
  auto set_path = library_.Get<decltype(SetCurrentWorkPath)>("SetCurrentWorkPath");
  auto save = library_.Get<decltype(SaveEmulatorOptions)>("SaveEmulatorOptions");
  auto load = library_.Get<decltype(GetEmulatorOptions)>("GetEmulatorOptions");
  auto enumerate = library_.Get<decltype(EnumAllEmulator)>("EnumAllEmulator");
  auto get_arch = library_.Get<decltype(GetArch)>("GetArch");
  auto remove = library_.Get<decltype(DelEmulatorOptions)>("DelEmulatorOptions");
  // This must come before the first call, as a name that was not found would be called through a
  // null pointer.
  ASSERT_TRUE(set_path && save && load && enumerate && get_arch && remove);

  velmor::test::TempDir dir;
  ASSERT_TRUE(velmor::test::WriteFileBytes(dir.File("Emulator.ini"),
                                           "[arch]\r\na=arm\r\n[arm_target]\r\nt=vexpress-a9\r\n"));
  set_path(dir.path().c_str());

  // The zero fill also ends the texts: the copies below leave out the NUL, as with the 5 bytes of
  // Host1.
  std::vector<unsigned char> record(sizeof(EmulatorOptions), 0);
  std::memcpy(&record[offsetof(EmulatorOptions, name)], "Host1", 5);
  std::memcpy(&record[offsetof(EmulatorOptions, arch)], "arm", 3);
  std::memcpy(&record[offsetof(EmulatorOptions, knlcmd)], "console=ttyAMA0", 15);
  record[offsetof(EmulatorOptions, memsz)] = 0x40;  // 64, little-endian
  save(reinterpret_cast<const EmulatorOptions*>(record.data()));

  // Two slots of 16 bytes for one saved name, so a count of 1 comes from the list and not from the
  // capacity.
  char names[2][16] = {};
  EXPECT_EQ(enumerate("arm", &names[0][0], 2, 16), 1);
  EXPECT_STREQ(names[0], "Host1");
  // The fill differs from every value expected of a written byte, so untouched bytes can be told
  // apart; the 16 extra bytes reveal a write past the record.
  std::vector<unsigned char> loaded(sizeof(EmulatorOptions) + 16, 0xEE);
  EXPECT_EQ(load("Host1", reinterpret_cast<EmulatorOptions*>(loaded.data())), 1);
  // 16 bytes compare the 15 characters and the NUL after them.
  EXPECT_EQ(std::memcmp(&loaded[offsetof(EmulatorOptions, knlcmd)], "console=ttyAMA0", 16), 0);
  EXPECT_EQ(loaded[offsetof(EmulatorOptions, memsz)], 0x40);
  EXPECT_EQ(loaded[offsetof(EmulatorOptions, display)], 0);   // saved as 0
  EXPECT_EQ(loaded[offsetof(EmulatorOptions, pad0_)], 0xEE);  // padding is never written
  EXPECT_EQ(loaded[sizeof(EmulatorOptions)], 0xEE);           // nothing beyond the record
  char arch[8] = {};
  EXPECT_EQ(get_arch("vexpress-a9", arch, sizeof arch), 1);
  EXPECT_STREQ(arch, "arm");
  remove("Host1", "arm");
  // With no buffer and no capacity the call still returns the count, which shows that the
  // configuration is gone.
  EXPECT_EQ(enumerate("arm", nullptr, 0, 0), 0);
  set_path(nullptr);
}

TEST_F(AbiTest, TheDocumentedStridesHoldTheLongestValuesWhole) {
  ASSERT_TRUE(library_.loaded());
  auto set_path = library_.Get<decltype(SetCurrentWorkPath)>("SetCurrentWorkPath");
  auto save = library_.Get<decltype(SaveEmulatorOptions)>("SaveEmulatorOptions");
  auto enumerate = library_.Get<decltype(EnumAllEmulator)>("EnumAllEmulator");
  auto peripherals = library_.Get<decltype(GetPeriType)>("GetPeriType");
  ASSERT_TRUE(set_path && save && enumerate && peripherals);

  // The longest name a record carries, and a peripheral type that fills its slot field.
  const std::string name(sizeof(EmulatorOptions::name) - 1, 'n');
  // The full field size, without the 1 taken off for the name: this text fills its field and
  // leaves no room for a NUL.
  const std::string peripheral(sizeof(PeripheralSlot::peri), 'p');
  velmor::test::TempDir dir;
  ASSERT_TRUE(velmor::test::WriteFileBytes(
      dir.File("Emulator.ini"), "[arch]\r\na=arm\r\n[peri_type]\r\np=" + peripheral + "\r\n"));
  set_path(dir.path().c_str());
  std::vector<unsigned char> record(sizeof(EmulatorOptions), 0);
  std::memcpy(&record[offsetof(EmulatorOptions, name)], name.data(), name.size());
  std::memcpy(&record[offsetof(EmulatorOptions, arch)], "arm", 3);
  save(reinterpret_cast<const EmulatorOptions*>(record.data()));

  // Filled with a nonzero byte so that the NUL ending the name must have been written by the
  // library.
  std::vector<char> names(2 * VELMOR_NAME_STRIDE, '#');
  ASSERT_EQ(enumerate("arm", names.data(), 2, VELMOR_NAME_STRIDE), 1);
  EXPECT_EQ(std::string(names.data()), name);  // ends with its NUL inside the slot
  // One byte more than the slot, to catch a terminator written past its end.
  std::vector<char> types(VELMOR_PERIPHERAL_STRIDE + 1, '#');
  ASSERT_EQ(peripherals(types.data(), 1, VELMOR_PERIPHERAL_STRIDE), 1);
  // Exactly what a PeripheralSlot's peri field can hold, and nothing written beyond it.
  EXPECT_EQ(std::string(types.data(), VELMOR_PERIPHERAL_STRIDE), peripheral);
  EXPECT_EQ(types[VELMOR_PERIPHERAL_STRIDE], '#');
  set_path(nullptr);
}

}  // namespace

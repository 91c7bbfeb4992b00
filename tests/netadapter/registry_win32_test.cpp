// registry_win32_test.cpp: what only the Windows build has: the registry entries of adapters
// in their odd shapes, the access asked for on each key, and connection names shared by two
// adapters.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <optional>

#include "Velmor.h"
#include "netadapter/adapter_address.h"
#include "netadapter/adapter_list.h"
#include "netadapter/adapter_rename.h"
#include "platform/win32/adapter_registry.h"
#include "tests/netadapter/adapter_test.h"
#include "tests/netadapter/registry_adapters_win32.h"

namespace velmor::netadapter {
namespace {

namespace reg = platform::win32;
using test::RegistryAdapters;
using test::Slots;

// Checks the access masks first, then runs the adapter code against registry keys that the tests
// fill themselves. RegistryAdapterTest makes a fresh RegistryAdapters in SetUp, and its Adapter
// helper writes a class entry and a connection under one generated id, so the results of listing,
// renaming and address writing can be compared with known entries. SharedNameTest instead takes
// devices from AdapterTest and changes their connection names in the registry. New class entries
// are numbered after the existing ones, so slots are expected in the order in which a test adds
// its adapters.
TEST(RegistryAccessTest, KeysAreOpenedWithTheNarrowestAccessThatServes) {
  EXPECT_EQ(reg::kReadAccess, static_cast<std::uint32_t>(KEY_READ));
  EXPECT_EQ(reg::kRenameAccess, static_cast<std::uint32_t>(KEY_QUERY_VALUE | KEY_SET_VALUE));
  EXPECT_EQ(reg::kInterfaceWriteAccess, static_cast<std::uint32_t>(KEY_SET_VALUE));
  // READ_CONTROL is left out of this mask because KEY_READ contains it; with it the first check
  // below would fail.
  const std::uint32_t beyond_values =
      KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;
  EXPECT_EQ(reg::kReadAccess & (beyond_values | KEY_SET_VALUE), 0u);
  EXPECT_EQ(reg::kRenameAccess & beyond_values, 0u);
  EXPECT_EQ(reg::kInterfaceWriteAccess & (beyond_values | KEY_QUERY_VALUE), 0u);
}

class RegistryAdapterTest : public test::WorkDirTest {
 protected:
  void SetUp() override {
    WorkDirTest::SetUp();
    registry_.emplace();
    // A fatal failure in SetUp skips the test body, but TearDown still runs and ends the registry
    // set.
    ASSERT_EQ(registry_->error(), "");
  }
  void TearDown() override {
    // The reverse of SetUp's order: the registry set goes before the base class tears down.
    registry_.reset();
    WorkDirTest::TearDown();
  }
  // An adapter known to the registry only, with a connection named name (nothing: no "Name").
  std::string Adapter(const std::optional<std::string>& component_id,
                      const std::optional<std::string>& name) {
    // GoogleTest makes a new fixture object for each test, so the ids restart at
    // "{velmor-test-1}"; within a test the counter keeps two adapters from sharing a connection
    // key.
    const std::string id = "{velmor-test-" + std::to_string(++adapters_) + "}";
    registry_->AddClassEntry(component_id, id);
    registry_->AddConnection(id, name);
    return id;
  }

  std::optional<RegistryAdapters> registry_;
  unsigned adapters_ = 0;
};

struct ComponentCase {
  const char* label;
  std::optional<std::string> component_id;
  bool counted;
};

// GoogleTest finds this by argument-dependent lookup and prints the label instead of the struct's
// bytes.
void PrintTo(const ComponentCase& c, std::ostream* out) { *out << c.label; }

class ComponentIdTest : public RegistryAdapterTest,
                        public ::testing::WithParamInterface<ComponentCase> {};

TEST_P(ComponentIdTest, OnlyThoseBeginningWithLowerCaseTapCount) {
  Adapter(GetParam().component_id, "Tap0");
  const unsigned expected = GetParam().counted ? 1 : 0;
  // Asked without a buffer and then with one slot: the count must not depend on the room given.
  EXPECT_EQ(ListTapConnectionNames(nullptr, 0, 260), expected);
  Slots slots(1, 16);
  EXPECT_EQ(ListTapConnectionNames(slots.data(), 1, 16), expected);
  EXPECT_EQ(slots.Untouched(0), !GetParam().counted);
}

// "tap" is the shortest id that counts and "ta" falls one short. The last id has 303 bytes and
// does begin with "tap", so it shows that an overlong value is passed over, not cut and then
// compared.
INSTANTIATE_TEST_SUITE_P(
    Ids, ComponentIdTest,
    ::testing::Values(ComponentCase{"Tap0901", std::string("tap0901"), true},
                      ComponentCase{"TapXyz", std::string("tapxyz"), true},
                      ComponentCase{"ExactlyTap", std::string("tap"), true},
                      ComponentCase{"Capitals", std::string("TAP0901"), false},
                      ComponentCase{"FirstCapital", std::string("Tap0901"), false},
                      ComponentCase{"TooShort", std::string("ta"), false},
                      ComponentCase{"TapLater", std::string("xtap0901"), false},
                      ComponentCase{"Empty", std::string(""), false},
                      ComponentCase{"Missing", std::nullopt, false},
                      ComponentCase{"LongerThanTheLimit", "tap" + std::string(300, '1'), false}),
    [](const ::testing::TestParamInfo<ComponentCase>& info) { return info.param.label; });

// The real adapter is added last and still lands in slot 0, so skipped subkeys use up no slot.
TEST_F(RegistryAdapterTest, SubkeysThatAreNoAdapterAreSkipped) {
  registry_->AddClassEntry(std::nullopt, std::nullopt);
  registry_->AddPlainClassSubkey("Properties");
  const std::string id = Adapter(std::string("tap0901"), "Tap0");
  EXPECT_EQ(ListTapInstanceIds(), std::vector<std::string>{id});
  Slots slots(2, 16);
  EXPECT_EQ(ListTapConnectionNames(slots.data(), 2, 16), 1u);
  EXPECT_EQ(slots.Text(0), "Tap0");
}

// The adapter without a connection keeps index 0, which pushes "Tap1" to slot 1. The count of 2 is
// therefore not the number of slots written.
TEST_F(RegistryAdapterTest, AnAdapterWithoutConnectionCountsAndLeavesItsSlot) {
  const std::string lone = "{velmor-test-lone}";
  registry_->AddClassEntry(std::string("tap0901"), lone);
  registry_->AddConnectionlessEntry(lone);
  Adapter(std::string("tap0901"), "Tap1");
  Slots slots(2, 16);
  EXPECT_EQ(ListTapConnectionNames(slots.data(), 2, 16), 2u);
  EXPECT_TRUE(slots.Untouched(0));
  EXPECT_EQ(slots.Text(1), "Tap1");
}

TEST_F(RegistryAdapterTest, AMissingNameGivesAnEmptySlot) {
  Adapter(std::string("tap0901"), std::nullopt);
  Slots slots(1, 16);
  EXPECT_EQ(ListTapConnectionNames(slots.data(), 1, 16), 1u);
  // Unlike a missing connection, a missing name does write the slot: all 16 bytes become NUL.
  EXPECT_EQ(slots.Raw(0), std::string(16, '\0'));
}

TEST_F(RegistryAdapterTest, NamesThatFit260BytesWithTheirNulAreReadAndLongerOnesNever) {
  // 259 bytes and the NUL make exactly 260; one more byte makes 261 and is too long.
  const std::string longest(259, 'a');
  const std::string too_long(260, 'b');
  const std::string fits = Adapter(std::string("tap0901"), longest);
  const std::string over = Adapter(std::string("tap0901"), too_long);
  Slots slots(2, 300);
  EXPECT_EQ(ListTapConnectionNames(slots.data(), 2, 300), 2u);
  // The name's 259 bytes and 41 NULs fill the slot of 300. The overlong name gives an empty slot,
  // not a shortened name.
  EXPECT_EQ(slots.Raw(0), longest + std::string(41, '\0'));
  EXPECT_EQ(slots.Raw(1), std::string(300, '\0'));

  // These 259 bytes are what a cut read of the overlong name would give, so a rename that compared
  // cut names would wrongly match here.
  RenameConnectionWithoutTool(too_long.substr(0, 259), "Tap0");
  EXPECT_EQ(registry_->ConnectionName(over), too_long);
  RenameConnectionWithoutTool(longest, "Tap0");
  EXPECT_EQ(registry_->ConnectionName(fits), "Tap0");
}

TEST_F(RegistryAdapterTest, EveryConnectionWithTheOldNameIsRenamed) {
  const std::string first = Adapter(std::string("tap0901"), "Shared");
  const std::string second = Adapter(std::string("tap0901"), "Shared");
  const std::string case_differs = Adapter(std::string("tap0901"), "shared");
  const std::string longer = Adapter(std::string("tap0901"), "Shared2");
  // A connection of an adapter that is no TAP adapter at all.
  const std::string other = "{velmor-test-other}";
  // No class entry is made for this id, so its rename shows that matching goes by connection name
  // alone.
  registry_->AddConnection(other, std::string("Shared"));

  ReNameTapNetWork("Shared", "Renamed");
  EXPECT_EQ(registry_->ConnectionName(first), "Renamed");
  EXPECT_EQ(registry_->ConnectionName(second), "Renamed");
  EXPECT_EQ(registry_->ConnectionName(other), "Renamed");
  EXPECT_EQ(registry_->ConnectionName(case_differs), "shared");
  EXPECT_EQ(registry_->ConnectionName(longer), "Shared2");
}

// An absent name and an empty one must both stay as they are; if "" matched them, one call would
// give every unnamed connection the same name.
TEST_F(RegistryAdapterTest, AnEmptyOldNameMatchesNoConnection) {
  const std::string unnamed = Adapter(std::string("tap0901"), std::nullopt);
  const std::string empty = Adapter(std::string("tap0901"), std::string());
  ReNameTapNetWork("", "Renamed");
  RenameConnectionWithoutTool("", "Renamed");
  EXPECT_EQ(registry_->ConnectionName(unnamed), std::nullopt);
  EXPECT_EQ(registry_->ConnectionName(empty), "");
}

TEST_F(RegistryAdapterTest, InterfaceSettingsAreWrittenOnlyIntoAnExistingKey) {
  const std::string id = "{velmor-test-if}";
  WriteInterfaceAddress(id, "203.0.113.1", "255.255.255.0");
  EXPECT_EQ(registry_->InterfaceValue(id, reg::kIpAddressValue), std::nullopt);
  HKEY key = nullptr;
  // InterfaceValue gives nothing for a missing key and for a missing value alike, so opening the
  // key directly is what proves that the write did not create it.
  EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (reg::kInterfacesKeyPrefix + id).c_str(), 0, KEY_READ,
                          &key),
            ERROR_SUCCESS);

  registry_->AddInterfaceKey(id);
  WriteInterfaceAddress(id, "203.0.113.1", "255.255.255.0");
  // A REG_MULTI_SZ ends each string with a NUL and the list with another: 11 characters and 2 NULs
  // make 13 bytes, and the mask's 13 make 15. The explicit lengths keep those NULs in the expected
  // strings.
  EXPECT_EQ(
      registry_->InterfaceValue(id, reg::kIpAddressValue),
      std::make_pair(static_cast<unsigned long>(REG_MULTI_SZ), std::string("203.0.113.1\0\0", 13)));
  EXPECT_EQ(registry_->InterfaceValue(id, reg::kSubnetMaskValue),
            std::make_pair(static_cast<unsigned long>(REG_MULTI_SZ),
                           std::string("255.255.255.0\0\0", 15)));
}

class SharedNameTest : public test::AdapterTest {};

TEST_F(SharedNameTest, TheFirstAdapterInThePlatformListWins) {
  const test::TestAdapter& first = Tap("a", "198.51.100.5");
  const test::TestAdapter& second = Tap("b", "203.0.113.9");
  // Both adapters now carry the second one's name, so the name alone cannot decide between them.
  RegistryAdapters::SetConnectionName(first.instance_id, second.connection_name);
  const std::optional<AdapterAddress> found = FindAdapterByConnectionName(second.connection_name);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->instance_id, first.instance_id);
  EXPECT_EQ(found->address, "198.51.100.5");
}

TEST_F(SharedNameTest, AConfigurationWithoutAdapterNameFindsAnAdapterWithoutName) {
  Tap("a", "198.51.100.5");
  const test::TestAdapter& unnamed = Tap("b", "203.0.113.9");
  RegistryAdapters::SetConnectionName(unnamed.instance_id, "");
  // The section names no adapter, so the lookup runs with an empty name and finds the adapter
  // whose name is empty; in renaming, an empty old name matches nothing.
  WriteIni("[board1]\narch=arm\n");
  char buffer[16] = "";
  EXPECT_EQ(GetEmulatorTapNetWorkIP("board1", buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "203.0.113.9");
}

}  // namespace
}  // namespace velmor::netadapter

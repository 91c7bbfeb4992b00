// adapter_list_test.cpp: counting and listing real TAP adapters, directly and through
// RefreshTapNetWork without a refresh tool.
#include "netadapter/adapter_list.h"

#include <gtest/gtest.h>

#include "Velmor.h"
#include "tests/netadapter/adapter_test.h"

namespace velmor::netadapter {
namespace {

using test::AdapterTest;
using test::Slots;
using test::TestAdapter;

// Checks the count that ListTapConnectionNames returns and the bytes it leaves in a caller's slot
// buffer. Each test makes its adapters through the fixture, calls the listing with a chosen
// capacity and stride, then looks into a buffer prefilled with '#', so a written slot can be told
// from an unwritten one. A null buffer turns a call into a pure count. The last two tests go
// through RefreshTapNetWork, which reports the same adapters when the settings name no refresh
// tool. The exact counts hold only while no other TAP adapter exists on the machine.
class AdapterListTest : public AdapterTest {};

TEST_F(AdapterListTest, NoTapAdapterCountsZeroAndWritesNothing) {
  adapters().AddNonTap(adapters().Name("tun"));
  Slots slots(3, 32);
  EXPECT_EQ(ListTapConnectionNames(nullptr, 0, 260), 0u);
  EXPECT_EQ(ListTapConnectionNames(slots.data(), 3, 32), 0u);
  for (unsigned i = 0; i < 3; ++i) EXPECT_TRUE(slots.Untouched(i));
}

TEST_F(AdapterListTest, CapacityLimitsTheSlotsWrittenInAdapterOrder) {
  // Made in an order that is not the order of their names.
  const std::string name_a = adapters().Name("a");
  const std::string name_b = adapters().Name("b");
  const std::string name_c = adapters().Name("c");
  // The order check below means something only if the names sort as a, b, c while the adapters are
  // made as c, a, b; a listing sorted by name would then fail.
  ASSERT_LT(name_a, name_b);
  ASSERT_LT(name_b, name_c);
  const TestAdapter* made_c = adapters().AddTap(name_c);
  const TestAdapter* made_a = adapters().AddTap(name_a);
  const TestAdapter* made_b = adapters().AddTap(name_b);
  ASSERT_TRUE(made_a && made_b && made_c);
  const TestAdapter& a = *made_a;
  const TestAdapter& b = *made_b;
  const TestAdapter& c = *made_c;
  EXPECT_EQ(ListTapInstanceIds(),
            (std::vector<std::string>{c.instance_id, a.instance_id, b.instance_id}));
  EXPECT_EQ(ListTapConnectionNames(nullptr, 0, 260), 3u);
  // With a null buffer neither size limits the result: capacity 1 and stride 0 still count all
  // three adapters.
  EXPECT_EQ(ListTapConnectionNames(nullptr, 1, 0), 3u);

  Slots slots(3, 40);
  // With a buffer the result is the number of slots filled, not of adapters: three exist, the
  // capacity is 2, so 2 comes back and the third slot keeps its '#' bytes.
  EXPECT_EQ(ListTapConnectionNames(slots.data(), 2, 40), 2u);
  EXPECT_EQ(slots.Text(0), c.connection_name);
  EXPECT_EQ(slots.Text(1), a.connection_name);
  EXPECT_TRUE(slots.Untouched(2));

  Slots all(4, 40);
  EXPECT_EQ(ListTapConnectionNames(all.data(), 4, 40), 3u);
  EXPECT_EQ(all.Text(2), b.connection_name);
  EXPECT_TRUE(all.Untouched(3));
}

TEST_F(AdapterListTest, CapacityZeroWritesNothing) {
  Tap("a");
  Slots slots(1, 32);
  // The pointer decides, not the capacity: capacity 0 gives 0 here, but the full count when the
  // buffer is null.
  EXPECT_EQ(ListTapConnectionNames(slots.data(), 0, 32), 0u);
  EXPECT_TRUE(slots.Untouched(0));
}

TEST_F(AdapterListTest, ANameOfStrideBytesFillsItsSlotWithoutNul) {
  const TestAdapter& first = Tap("a");
  const TestAdapter& second = Tap("b");
  // The stride equals the name's length, which leaves no room for a NUL. The second name is
  // compared with a whole slot too, so both names must be equally long.
  const unsigned exact = static_cast<unsigned>(first.connection_name.size());
  Slots tight(2, exact);
  EXPECT_EQ(ListTapConnectionNames(tight.data(), 2, exact), 2u);
  EXPECT_EQ(tight.Raw(0), first.connection_name);
  EXPECT_EQ(tight.Raw(1), second.connection_name);
  // A NUL written behind the second name would land in these guard bytes.
  EXPECT_EQ(tight.Tail(), std::string(8, '#'));

  Slots roomy(2, exact + 6);
  EXPECT_EQ(ListTapConnectionNames(roomy.data(), 2, exact + 6), 2u);
  // Raw returns the whole slot, so the six bytes behind the name must be NUL and not leftover '#'.
  EXPECT_EQ(roomy.Raw(0), first.connection_name + std::string(6, '\0'));
  EXPECT_EQ(roomy.Raw(1), second.connection_name + std::string(6, '\0'));
}

TEST_F(AdapterListTest, StrideZeroCountsButWritesNothing) {
  Tap("a");
  Slots slots(1, 8);
  EXPECT_EQ(ListTapConnectionNames(slots.data(), 1, 0), 1u);
  EXPECT_TRUE(slots.Untouched(0));
}

TEST_F(AdapterListTest, AnAdapterThatIsNotTapIsNotCounted) {
  adapters().AddNonTap(adapters().Name("x"));
  const TestAdapter& tap = Tap("t");
  Slots slots(2, 32);
  EXPECT_EQ(ListTapConnectionNames(slots.data(), 2, 32), 1u);
  EXPECT_EQ(slots.Text(0), tap.connection_name);
  EXPECT_TRUE(slots.Untouched(1));
}

TEST_F(AdapterListTest, RefreshWithoutToolListsTheAdaptersAndTouchesNoFile) {
  const TestAdapter& tap = Tap("a");
  WriteIni("[tap_refresh]\nparam=ignored\n");
  const std::string drv = dir_.File("drv");
  ASSERT_TRUE(std::filesystem::create_directory(drv));
  // A refresh tool's list is read and then deleted. With param but no exec there is no tool, so
  // this file must survive and its two names must not appear in the result.
  const std::string stale = test::JoinFile(drv, "taplist.dat");
  ASSERT_TRUE(test::WriteFileBytes(stale, "Old0\nOld1\n"));

  EXPECT_EQ(RefreshTapNetWork(nullptr, 0, 260), 1u);
  Slots slots(2, 260);
  EXPECT_EQ(RefreshTapNetWork(slots.data(), 2, 260), 1u);
  EXPECT_EQ(slots.Text(0), tap.connection_name);
  EXPECT_TRUE(slots.Untouched(1));
  EXPECT_EQ(test::ReadFileBytes(stale), "Old0\nOld1\n");
}

TEST_F(AdapterListTest, RefreshRefusesSizesThatAreNegativeToTheHost) {
  Tap("a");
  Slots slots(1, 32);
  // Passed as unsigned, -1 and -32 become huge values; with a buffer either one makes the call
  // return 0.
  EXPECT_EQ(RefreshTapNetWork(slots.data(), static_cast<unsigned>(-1), 32), 0u);
  EXPECT_EQ(RefreshTapNetWork(slots.data(), 1, static_cast<unsigned>(-32)), 0u);
  EXPECT_TRUE(slots.Untouched(0));
  // Without a buffer the sizes are not used.
  EXPECT_EQ(RefreshTapNetWork(nullptr, static_cast<unsigned>(-1), static_cast<unsigned>(-1)), 1u);
}

}  // namespace
}  // namespace velmor::netadapter

// adapter_rename_test.cpp: renaming real adapters without a rename tool.
#include "netadapter/adapter_rename.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "Velmor.h"
#include "netadapter/adapter_list.h"
#include "tests/netadapter/adapter_test.h"

namespace velmor::netadapter {
namespace {

using test::AdapterTest;
using test::Slots;
using test::TestAdapter;

// Renames real TAP adapters through ReNameTapNetWork with no rename tool configured, and checks
// the result by asking the adapter set for the connection's current name. The success case also
// goes through ListTapConnectionNames, to show that the listing follows a rename at once. The
// other tests pass a name in the wrong letter case, an unknown name, or empty, null and overlong
// names, and expect the adapter to keep the name it was made with.
std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

class AdapterRenameTest : public AdapterTest {};

TEST_F(AdapterRenameTest, RenamesTheConnectionAndTheListingShowsItAtOnce) {
  const TestAdapter& first = Tap("a");
  const TestAdapter& second = Tap("b");
  const std::string new_name = adapters().Name("new");
  ReNameTapNetWork(first.connection_name.c_str(), new_name.c_str());
  EXPECT_EQ(adapters().CurrentConnectionName(first), new_name);
  EXPECT_EQ(adapters().CurrentConnectionName(second), second.connection_name);
  Slots slots(2, 32);
  ASSERT_EQ(ListTapConnectionNames(slots.data(), 2, 32), 2u);
  // The renamed adapter keeps the first slot.
  EXPECT_EQ(slots.Text(0), new_name);
  EXPECT_EQ(slots.Text(1), second.connection_name);
}

TEST_F(AdapterRenameTest, ANameDifferingInLetterCaseRenamesNothing) {
  const TestAdapter& tap = Tap("a");
  // The old name must match exactly; a lookup that ignored letter case would rename the adapter
  // here.
  ReNameTapNetWork(Upper(tap.connection_name).c_str(), adapters().Name("new").c_str());
  EXPECT_EQ(adapters().CurrentConnectionName(tap), tap.connection_name);
}

TEST_F(AdapterRenameTest, AnUnknownOldNameRenamesNothing) {
  const TestAdapter& tap = Tap("a");
  ReNameTapNetWork(adapters().Name("none").c_str(), adapters().Name("new").c_str());
  EXPECT_EQ(adapters().CurrentConnectionName(tap), tap.connection_name);
}

TEST_F(AdapterRenameTest, EmptyOrOverlongNamesRenameNothing) {
  const TestAdapter& tap = Tap("a");
  // The suffix alone has 260 characters, so the name is too long whatever the adapter is called.
  // It is tried both as the new and as the old name.
  const std::string long_name = tap.connection_name + std::string(260, 'x');
  ReNameTapNetWork("", adapters().Name("new").c_str());
  ReNameTapNetWork(tap.connection_name.c_str(), long_name.c_str());
  ReNameTapNetWork(long_name.c_str(), adapters().Name("new").c_str());
  ReNameTapNetWork(nullptr, adapters().Name("new").c_str());
  ReNameTapNetWork(tap.connection_name.c_str(), nullptr);
  // Goes around ReNameTapNetWork, because the rename without a tool must refuse an empty old name
  // by itself.
  RenameConnectionWithoutTool("", adapters().Name("new"));
  EXPECT_EQ(adapters().CurrentConnectionName(tap), tap.connection_name);
}

}  // namespace
}  // namespace velmor::netadapter

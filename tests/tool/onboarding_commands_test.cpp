// onboarding_commands_test.cpp: fields and init, which work in a folder without Emulator.ini, and
// the field table of the README, which must say what the tool says.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/tool/tool_fixture.h"

namespace velmor::test {
namespace {

using OnboardingCommands = ToolTest;

// The README's table of the fields as `velmor fields --json` gives it: one row per field.
std::string FieldTable(const Json& fields) {
  std::string table =
      "| field | type | unit | default | meaning | command line |\n|---|---|---|---|---|---|\n";
  for (const Json& field : fields) {
    std::string type = field["kind"].get<std::string>();
    if (field["max_bytes"].get<unsigned>() != 0) {
      type += ", at most " + std::to_string(field["max_bytes"].get<unsigned>()) + " bytes";
    }
    const std::string fallback = field["default"].get<std::string>();
    table += "| `" + field["name"].get<std::string>() + "` | " + type + " | " +
             field["unit"].get<std::string>() + " | " + (fallback.empty() ? "empty" : fallback) +
             " | " + field["meaning"].get<std::string>() + " | " +
             field["command_line"].get<std::string>() + " |\n";
  }
  return table;
}

TEST_F(OnboardingCommands, FieldsDescribeEveryFieldThatShowGives) {
  Json fields = VelmorJson({"fields", "--json"});
  ASSERT_TRUE(fields.is_array());
  std::set<std::string> described;
  for (const Json& field : fields) {
    described.insert(field["name"].get<std::string>());
    for (const char* text : {"unit", "meaning", "command_line"}) {
      EXPECT_FALSE(field[text].get<std::string>().empty()) << field["name"] << " has no " << text;
    }
  }
  // Every key of a configuration with all its peripheral slots in use.
  ASSERT_EQ(Velmor({"set", "demo", "peri_num=16"}).exit_code, 0);
  const Json shown = VelmorJson({"show", "demo", "--json"});
  for (const auto& [key, value] : shown.items()) {
    if (key == "name") continue;
    if (key == "peripherals") {
      EXPECT_EQ(value.size(), 16u);
      EXPECT_TRUE(described.count("peri0..peri15"));
      EXPECT_TRUE(described.count("peri_param0..peri_param15"));
      continue;
    }
    EXPECT_TRUE(described.count(key)) << "velmor fields does not describe " << key;
  }
  // The defaults are what a missing key loads as, not the catalog's.
  for (const Json& field : fields) {
    if (field["name"] == "display") {
      EXPECT_EQ(field["default"], "1");
    } else if (field["name"] == "memsz") {
      EXPECT_EQ(field["default"], "0");
    } else if (field["name"] == "knlcmd") {
      EXPECT_EQ(field["max_bytes"], 1024);
    }
  }
  ToolRun text = Velmor({"fields"});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_NE(text.out.find("display  (number; default 1)"), std::string::npos) << text.out;
}

TEST_F(OnboardingCommands, FieldsNeedNoWorkingDirectory) {
  TempDir empty;
  for (const std::string& folder : {empty.path(), empty.File("not-there")}) {
    ToolRun run = RunTool({"-C", folder, "fields", "--json"});
    EXPECT_EQ(run.exit_code, 0) << folder << ": " << run.err;
    EXPECT_FALSE(Json::parse(run.out, nullptr, false).is_discarded()) << run.out;
  }
}

TEST_F(OnboardingCommands, TheReadmeFieldTableSaysWhatTheToolSays) {
  const std::string readme = ReadFileBytes(VELMOR_README_FILE);
  ASSERT_FALSE(readme.empty()) << "cannot read " << VELMOR_README_FILE;
  const std::string begin = "<!-- velmor fields: the table below is `velmor fields --json` -->\n";
  const std::string end = "<!-- end of velmor fields -->";
  std::size_t from = readme.find(begin);
  std::size_t to = readme.find(end);
  ASSERT_NE(from, std::string::npos) << "README.md has no line " << begin;
  ASSERT_NE(to, std::string::npos) << "README.md has no line " << end;
  from += begin.size();
  const std::string expected = FieldTable(VelmorJson({"fields", "--json"}));
  EXPECT_EQ(readme.substr(from, to - from), expected)
      << "README.md's field table differs from velmor fields; it should read:\n"
      << expected;
}

}  // namespace
}  // namespace velmor::test

// tool_fixture.h: a copy of the example working directory for each test, the tool run on it,
// and a picture of the folder to show that a command left it as it was.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/test_env.h"
#include "tests/tool/tool_runner.h"

namespace velmor::test {

using Json = nlohmann::ordered_json;

// Every file under a folder, by its path relative to the folder, with its bytes.
using FolderPicture = std::map<std::string, std::string>;
FolderPicture PictureOf(const std::string& folder);

class ToolTest : public ::testing::Test {
 protected:
  // Copies examples/vexpress-a9 (without the board's sources) into the test's folder.
  void SetUp() override;

  // velmor -C <the test's folder> arguments...
  ToolRun Velmor(std::vector<std::string> arguments);
  // The same, expecting the exit code and JSON on standard output.
  Json VelmorJson(std::vector<std::string> arguments, int exit_code = 0);

  std::string IniPath() const { return dir_.File("Emulator.ini"); }
  std::string Ini() const { return ReadFileBytes(IniPath()); }
  // Sets a key of Emulator.ini (value nullptr deletes it) through the profile functions.
  void SetIni(const std::string& section, const std::string& key, const char* value);
  std::string IniValue(const std::string& section, const std::string& key) const;

  // A refresh tool ("tap_refresh") in "drv" that writes taplist.dat with names (the helper
  // child's escapes: "\\n" ends a name).
  void InstallRefreshTool(const std::string& names);
  // An adapter tool in "drv" that records its runs in drv/runs.txt and then makes the refresh
  // tool list names instead; it first writes says (the child's escapes) to its standard output.
  void InstallToolThatLists(const std::string& tool, const std::string& names,
                            const std::string& says = "");

  TempDir dir_;
  std::string refresh_;  // the refresh tool, once installed
};

}  // namespace velmor::test

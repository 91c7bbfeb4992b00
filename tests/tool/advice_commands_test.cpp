// advice_commands_test.cpp: a refusal says what to do next: the known word nearest a mistyped
// field, configuration, architecture, command or export engine, the unit field of a size given
// with its unit, the empty peripheral slot, and the way to a working directory.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/tool/tool_fixture.h"

namespace velmor::test {
namespace {

// Runs mistyped or incomplete commands and checks that standard error holds the advice and the
// exit code fits. Most cases are rows of one table, each run as a test of its own that also
// compares Emulator.ini before and after, since a refusal must not write. Two separate tests
// follow for cases that need a prepared ini or a folder without one.
struct Advice {
  const char* label;
  std::vector<std::string> arguments;
  int exit_code;
  std::vector<std::string> said;      // each a part of standard error
  std::vector<std::string> not_said;  // none of these
};

// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of Advice.
// Failure messages then show the label.
void PrintTo(const Advice& advice, std::ostream* out) { *out << advice.label; }

// ToolTest already brings the googletest base class, so only the parameter interface is added;
// TestWithParam would bring that base in a second time.
class AdviceCommands : public ToolTest, public ::testing::WithParamInterface<Advice> {};

TEST_P(AdviceCommands, TheRefusalSaysWhatToDoNext) {
  const Advice& advice = GetParam();
  const std::string before = Ini();
  const ToolRun run = Velmor(advice.arguments);
  EXPECT_EQ(run.exit_code, advice.exit_code) << run.err;
  // Each part is searched for by itself, so the order of the parts in a row does not matter.
  for (const std::string& said : advice.said) {
    EXPECT_NE(run.err.find(said), std::string::npos) << said << "\nin: " << run.err;
  }
  for (const std::string& not_said : advice.not_said) {
    EXPECT_EQ(run.err.find(not_said), std::string::npos) << not_said << "\nin: " << run.err;
  }
  EXPECT_EQ(Ini(), before);
}

// Unknown fields, commands and export engines exit with 2; an unknown configuration or
// architecture, or a size with its unit attached, exits with 1. The "FarFromAny" rows use not_said
// to prove that no guess is offered when nothing is near. Labels become test names, so they must
// be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, AdviceCommands,
    ::testing::Values(
        Advice{"FieldWithLettersAdded",
               {"set", "demo", "memsize=64"},
               2,
               {"no field named 'memsize' (did you mean 'memsz'?)"},
               {}},
        Advice{"FieldInAnotherCase",
               {"set", "demo", "eser=1"},
               2,
               {"no field named 'eser' (did you mean 'eSer'?)"},
               {}},
        Advice{"FieldFarFromAny",
               {"set", "demo", "zzzzzz=1"},
               2,
               {"no field named"},
               {"did you mean"}},
        Advice{"ConfigurationWithLettersSwapped",
               {"show", "dmeo"},
               1,
               {"no configuration named 'dmeo'", "(did you mean 'demo'?)"},
               {}},
        Advice{"Architecture",
               {"new", "b", "--arch", "amr"},
               1,
               {"no architecture 'amr'", "(did you mean 'arm'?)"},
               {}},
        Advice{"Command", {"shwo", "demo"}, 2, {"no command 'shwo' (did you mean 'show'?)"}, {}},
        Advice{"ExportEngine",
               {"export", "lavaa", "demo"},
               2,
               {"no export engine 'lavaa' (did you mean 'lava'?)",
                "the export engines are lava and labgrid"},
               {}},
        Advice{"ExportEngineFarFromAny",
               {"export", "jenkins", "demo"},
               2,
               {"no export engine 'jenkins': the export engines are lava and labgrid"},
               {"did you mean"}},
        Advice{
            "ExportWithoutEngine", {"export"}, 2, {"the export engines are lava and labgrid"}, {}},
        Advice{"SizeWithItsUnit",
               {"set", "demo", "memsz=64MB"},
               1,
               {"(field memsz): the unit goes into memtype, as in memsz=64 memtype=MB"},
               {}},
        Advice{"ImageSizeWithItsUnit",
               {"set", "demo", "sd_sz=1G"},
               1,
               {"the unit goes into sd_memtype, as in sd_sz=1 sd_memtype=G"},
               {}}),
    [](const auto& info) { return std::string(info.param.label); });

// A plain TEST_F on the parameterised fixture has no parameter, so it must not call GetParam().
TEST_F(AdviceCommands, AnEmptyPeripheralSlotIsNamedAsSuch) {
  // A peri_num of 3 means slots 0, 1 and 2, so the emptied peri2 is the last one. Lowering the
  // number to 2 drops just that slot, which is the advice expected below.
  SetIni("demo", "peri_num", "3");
  SetIni("demo", "peri2", "");
  const Json check = VelmorJson({"check", "demo", "--json"}, 1);
  // Problems of other fields are skipped, so without this flag the test would pass when peri2 is
  // not reported at all.
  bool named = false;
  for (const Json& problem : check["problems"]) {
    if (problem["field"] != "peri2") continue;
    named = true;
    const std::string message = problem["message"].get<std::string>();
    EXPECT_EQ(problem["severity"], "error");
    EXPECT_NE(message.find("Slot 2 is empty"), std::string::npos) << message;
    EXPECT_NE(message.find("lower peri_num to 2"), std::string::npos) << message;
    // A pair of quotes with nothing between them would mean the message quotes the empty name
    // instead of calling the slot empty.
    EXPECT_EQ(message.find("''"), std::string::npos) << message;
  }
  EXPECT_TRUE(named) << check.dump(2);
}

TEST_F(AdviceCommands, AFolderWithoutEmulatorIniNamesInitAndTheDirectoryOption) {
  // A second temporary folder, passed with -C, stands in for a directory never set up; the
  // fixture's own folder is not used.
  TempDir empty;
  const ToolRun run = RunTool({"-C", empty.path(), "list"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("no Emulator.ini in"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("velmor init"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("-C DIR"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace velmor::test

// configuration_writes_test.cpp: the name rule, the catalog's section names, the read-back rule,
// and the key writes and moves of a stored configuration.
#include "config/configuration_writes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "config/catalog_sections.h"
#include "config/configuration_name.h"
#include "config/ini.h"
#include "tests/support/test_env.h"

namespace velmor::test {
namespace {

using config::KeyWrite;

// Two architectures; CPU lists named after machines; a board with keys no record carries.
const char kFile[] =
    "[arch]\r\na0=arm\r\na1=aarch64\r\n"
    "[arm_target]\r\nt0=vexpress-a9(ARM Versatile Express)\r\nt1=virt (ARM Virtual)\r\n"
    "[aarch64_target]\r\nt0=raspi3b(Raspberry Pi 3B)\r\nt1=virt(ARM Virtual 64)\r\n"
    "[vexpress-a9_cpu]\r\nc0=cortex-a9\r\n"
    "[mem_type]\r\nm0=MB\r\nm1=GB\r\n[MB_sz]\r\nsz=M\r\n"
    "[tap_default]\r\nname=Tap0\r\nver=tap_install\r\n"
    "[arm_name]\r\ndemo=demo\r\n"
    "[demo]\r\ntarget=vexpress-a9(ARM Versatile Express)\r\narch=arm\r\nmemsz=128\r\n"
    "peri_num=0\r\nperi3=rtc(clock)\r\nnote=keep me\r\n";

// Each test starts from a fresh copy of kFile, so a test may change the file without affecting the
// next.
class ConfigurationWrites : public WorkDirTest {
 protected:
  void SetUp() override {
    WorkDirTest::SetUp();
    WriteIni(kFile);
  }
  // Opens the file through a new CIni on each call instead of asking the object that did the
  // writing. The "<missing>" default tells an absent key from one with an empty value.
  std::string Value(const std::string& section, const std::string& key) const {
    return config::CIni(IniPath()).GetString(section.c_str(), key.c_str(), "<missing>");
  }
};

// A section name and whether it must count as the catalog's own.
struct CatalogName {
  const char* name;
  bool catalog;
};

void PrintTo(const CatalogName& c, std::ostream* out) { *out << c.name; }

class CatalogNames : public ConfigurationWrites,
                     public ::testing::WithParamInterface<CatalogName> {};

TEST_P(CatalogNames, AreKnownAsTheCatalogsWhateverTheLetterCase) {
  EXPECT_EQ(config::IsCatalogSection(GetParam().name, config::CIni(IniPath()), ""),
            GetParam().catalog);
}

// A name can be reserved before its section exists: kFile has no [raspi3b_cpu], but raspi3b is a
// listed target. "virt (ARM Virtual)" has a blank before the parenthesis and "virt(ARM Virtual
// 64)" has none, so the CPU list is reserved in both spellings. "cortex-a9_cpu" stays free because
// cortex-a9 is a CPU and not a machine, and "TB_sz" because [mem_type] lists only MB and GB.
INSTANTIATE_TEST_SUITE_P(Table, CatalogNames,
                         ::testing::Values(
                             // CPU lists of every machine of every architecture, listed or not yet.
                             CatalogName{"vexpress-a9_cpu", true},
                             CatalogName{"VEXPRESS-A9_CPU", true}, CatalogName{"raspi3b_cpu", true},
                             CatalogName{"virt_cpu", true}, CatalogName{"virt _cpu", true},
                             // Formed from each architecture, also one without configurations.
                             CatalogName{"aarch64_target", true}, CatalogName{"aarch64_name", true},
                             CatalogName{"aarch64_qemu", true},
                             CatalogName{"aarch64_default", true}, CatalogName{"arm_cpu", true},
                             // Units, fixed sections, the install section.
                             CatalogName{"GB_sz", true}, CatalogName{"mb_SZ", true},
                             CatalogName{"Peri_Type", true}, CatalogName{"tap_rename", true},
                             CatalogName{"tap_install", true},
                             // Names of boards.
                             CatalogName{"demo", false}, CatalogName{"vexpress-a9", false},
                             CatalogName{"cortex-a9_cpu", false}, CatalogName{"TB_sz", false}),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in a test
                           // name, so other characters become '_': "vexpress-a9" gives
                           // "vexpress_a9_board". Labels must also stay distinct; "virt _cpu"
                           // keeps two underscores where "virt_cpu" has one.
                           std::string label;
                           for (char c : std::string(info.param.name))
                             label += std::isalnum(c) ? c : '_';
                           return label + (info.param.catalog ? "_catalog" : "_board");
                         });

TEST(ConfigurationName, IdentityIgnoresLetterCaseOnly) {
  EXPECT_TRUE(config::SameConfigurationName("demo", "DeMo"));
  EXPECT_TRUE(config::SameConfigurationName("board_1", "BOARD_1"));
  EXPECT_FALSE(config::SameConfigurationName("demo", "demo2"));
  // The last letter is the digit zero here.
  EXPECT_FALSE(config::SameConfigurationName("demo", "dem0"));
  EXPECT_FALSE(config::SameConfigurationName("a_b", "a-b"));
}

TEST(StoredText, ValuesThatWouldReadBackAsAnotherTextAreNamed) {
  // An empty answer means the text may be stored. Quotes are harmless unless the same kind opens
  // and closes the whole value, so "\"a\" b" and "'a\"" pass.
  for (const char* whole :
       {"", "quiet", "console=ttyAMA0 quiet", "\"a\" b", "'a\"", "x\"", "a'b'"}) {
    EXPECT_EQ(config::StoredTextProblem(whole), "") << whole;
  }
  // Refused are a matching pair of quotes around the whole, even an empty one, blanks or control
  // characters at either end, and line breaks inside.
  for (const char* changed : {"\"quiet\"", "'q'", "''", " x", "x ", "x\t", "\tx", "a\nb", "a\rb",
                              "x\x1A", "\vx", "x\f"}) {
    EXPECT_NE(config::StoredTextProblem(changed), "") << changed;
  }
  // Built with an explicit length, since a plain C string would end at the NUL and test only "a".
  EXPECT_NE(config::StoredTextProblem(std::string("a\0b", 3)), "");
}

TEST_F(ConfigurationWrites, KeysAreWrittenAloneAndUnknownKeysStay) {
  config::CIni ini(IniPath());
  // "DEMO" reaches the section [demo]. A key with a value is set, one with std::nullopt is
  // removed, and an empty return means success.
  EXPECT_EQ(config::WriteConfigurationKeys(ini, "DEMO", {{"tap", "Tap3"}, {"memsz", std::nullopt}}),
            "");
  EXPECT_EQ(Value("demo", "tap"), "Tap3");
  EXPECT_EQ(Value("demo", "memsz"), "<missing>");
  EXPECT_EQ(Value("demo", "note"), "keep me");
  EXPECT_EQ(Value("demo", "peri3"), "rtc(clock)");
  EXPECT_EQ(Value("demo", "target"), "vexpress-a9(ARM Versatile Express)");
}

// The whole file is compared after every refusal, so a partial write would show. In the batch with
// "tap" and "os" the first key is fine by itself, yet it must not be written once the second is
// refused. A key "a=b" would make the line "a=b=1", which reads back as key "a".
TEST_F(ConfigurationWrites, RefusedWritesLeaveTheFileAsItWas) {
  config::CIni ini(IniPath());
  const std::vector<std::pair<std::string, std::vector<KeyWrite>>> refused = {
      {"ghost", {{"tap", "Tap0"}}},                     // no configuration: none is made
      {"arm_target", {{"t9", "x"}}},                    // a catalog section
      {"vexpress-a9_cpu", {{"c1", "x"}}},               // a machine's CPU list
      {"demo", {{"knlcmd", "\"quiet\""}}},              // would read back without its quotes
      {"demo", {{"knlcmd", "quiet "}}},                 // ... without its blank
      {"demo", {{"tap", "Tap0"}, {"os", "a\r\n[x]"}}},  // nothing of a refused batch
      {"demo", {{"a=b", "1"}}},
  };
  for (const auto& [name, keys] : refused) {
    EXPECT_NE(config::WriteConfigurationKeys(ini, name, keys), "") << name;
    EXPECT_EQ(ReadIni(), kFile) << name;
  }
}

TEST_F(ConfigurationWrites, MoveRegistersUnderTheNewArchitectureAndKeepsTheSection) {
  config::CIni ini(IniPath());
  // Old and new name are the same, so only the architecture changes: the entry leaves [arm_name]
  // for [aarch64_name], and the "arch" key inside the section follows. The key writes passed along
  // are applied in the same call, here turning memsz from 128 into 512.
  EXPECT_EQ(config::MoveConfiguration(ini, "demo", "demo", "aarch64", {{"memsz", "512"}}), "");
  EXPECT_EQ(Value("arm_name", "demo"), "<missing>");
  EXPECT_EQ(Value("aarch64_name", "demo"), "demo");
  EXPECT_EQ(Value("demo", "arch"), "aarch64");
  EXPECT_EQ(Value("demo", "memsz"), "512");
  EXPECT_EQ(Value("demo", "note"), "keep me");
  EXPECT_EQ(Value("demo", "peri3"), "rtc(clock)");
  // Back again: one registration, under arm.
  EXPECT_EQ(config::MoveConfiguration(ini, "demo", "demo", "arm", {}), "");
  // An entry left behind in [aarch64_name] would make this 2.
  EXPECT_EQ(config::FindRegistrations(ini, "demo").size(), 1u);
  EXPECT_EQ(Value("arm_name", "demo"), "demo");
}

TEST_F(ConfigurationWrites, RenameMovesEveryEntryAndTheRegistration) {
  config::CIni ini(IniPath());
  // The section's entries move to [board2], and the registration changes both its key and its
  // value to the new name. "tap" is not in the old section; it comes from the key writes.
  EXPECT_EQ(config::MoveConfiguration(ini, "demo", "board2", "arm", {{"tap", "Tap1"}}), "");
  EXPECT_EQ(Value("demo", "note"), "<missing>");
  EXPECT_EQ(Value("arm_name", "demo"), "<missing>");
  EXPECT_EQ(Value("arm_name", "board2"), "board2");
  EXPECT_EQ(Value("board2", "note"), "keep me");
  EXPECT_EQ(Value("board2", "peri3"), "rtc(clock)");
  EXPECT_EQ(Value("board2", "tap"), "Tap1");
}

TEST_F(ConfigurationWrites, RenameOntoATakenNameIsRefused) {
  // [spare] is registered under no architecture, yet its mere existence blocks the name. The file
  // is rewritten before it is read into "before", so the comparison covers the added section.
  WriteIni(std::string(kFile) + "[spare]\r\nx=1\r\n");
  std::string before = ReadIni();
  config::CIni ini(IniPath());
  // A section that exists, another spelling of the name itself, a catalog section.
  for (const char* taken : {"spare", "SPARE", "Demo", "MB_sz", "virt_cpu"}) {
    EXPECT_NE(config::MoveConfiguration(ini, "demo", taken, "arm", {}), "") << taken;
    EXPECT_EQ(ReadIni(), before) << taken;
  }
}

TEST_F(ConfigurationWrites, RegistrationsAreFoundInAnyLetterCase) {
  config::CIni ini(IniPath());
  std::vector<config::Registration> found = config::FindRegistrations(ini, "Demo");
  // An assertion that ends the test, because the lines below index the first element.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].arch, "arm");
  // The name comes back as the file spells it, not as the caller asked for it.
  EXPECT_EQ(found[0].name, "demo");
}

TEST_F(ConfigurationWrites, AMachineNameAloneFindsItsTarget) {
  config::CIni ini(IniPath());
  // The machine is the part of a target before its description, and the answer is the full stored
  // text. For "virt" that keeps the blank before the parenthesis.
  EXPECT_EQ(config::TargetsOfMachine(ini, "arm", "vexpress-a9"),
            std::vector<std::string>{"vexpress-a9(ARM Versatile Express)"});
  EXPECT_EQ(config::TargetsOfMachine(ini, "arm", "virt"),
            std::vector<std::string>{"virt (ARM Virtual)"});
  // raspi3b is a target of aarch64 only; the search stays within the given architecture.
  EXPECT_TRUE(config::TargetsOfMachine(ini, "arm", "raspi3b").empty());
}

}  // namespace
}  // namespace velmor::test

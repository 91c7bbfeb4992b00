// ini_test.cpp: CIni over real files: growing buffers, numbers, key-name lists.
#include "config/ini.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_env.h"

namespace velmor::config {
namespace {

// These tests write exact bytes into the fixture's ini file with WriteIni, read them back through
// CIni, and compare whole strings or whole lists. Ini() builds a new CIni on IniPath() at each
// call, so a test can rewrite the file in a loop and read it again without holding an object. The
// table fixtures below derive from this one and add only a parameter. The last two tests need no
// file and call the free helpers directly.
class CIniTest : public test::WorkDirTest {
 protected:
  CIni Ini() const { return CIni(IniPath()); }
};

TEST_F(CIniTest, ReadsValuesOfEveryLengthWhole) {
  // 510 fits the first buffer; 511 fills it exactly and is read again; 2040 needs three steps.
  for (std::size_t length : {0u, 1u, 510u, 511u, 512u, 1023u, 2040u, 5000u}) {
    std::string value(length, 'v');
    // The different last byte shows a tail that has the right length but the wrong content. Length
    // 0 is left out because back() on an empty string is undefined.
    if (length > 0) value.back() = 'z';
    WriteIni("[s]\r\nk=" + value + "\r\n");
    EXPECT_EQ(Ini().GetString("s", "k", "def"), value) << "length " << length;
  }
}

TEST_F(CIniTest, QuotedValuesOfEveryLengthAreReadWhole) {
  // The platform strips one pair of outer quotes and, with a buffer one byte short of the quoted
  // text, drops one more byte; a value of 511 bytes inside quotes must still come back whole.
  for (std::size_t length : {509u, 510u, 511u, 512u, 1022u, 1023u}) {
    std::string value(length, 'q');
    WriteIni("[s]\r\nk=\"" + value + "\"\r\n");
    EXPECT_EQ(Ini().GetString("s", "k", ""), value) << "length " << length;
  }
}

// The buffer doubles: the values that fill each larger buffer exactly, or come back one byte
// short inside quotes, are read whole too, and so is a value of megabytes.
TEST_F(CIniTest, ValuesAtEveryDoublingAreReadWhole) {
  for (std::size_t length : {2045u, 2046u, 2047u, 2048u, 4093u, 4094u, 4095u, 2u << 20}) {
    // Each length runs bare and quoted: 2045 bytes in quotes are 2047 bytes in the file. The
    // failure message ends in a quote mark for the quoted run.
    for (const char* quote : {"", "\""}) {
      std::string value(length, 'w');
      value.back() = 'z';
      WriteIni("[s]\r\nk=" + std::string(quote) + value + quote + "\r\n");
      EXPECT_EQ(Ini().GetString("s", "k", ""), value) << "length " << length << quote;
    }
  }
}

TEST_F(CIniTest, MissingKeysAndNullArgumentsGiveTheDefault) {
  WriteIni("[s]\r\nk=v\r\n");
  CIni ini = Ini();
  EXPECT_EQ(ini.GetString("s", "missing", "def"), "def");
  EXPECT_EQ(ini.GetString("nosec", "k", "def"), "def");
  // A null default counts as an empty string, so the result is "".
  EXPECT_EQ(ini.GetString("s", "missing", nullptr), "");
  EXPECT_EQ(ini.GetString(nullptr, "k", "def"), "def");
  EXPECT_EQ(ini.GetString("s", nullptr, nullptr), "");
  EXPECT_EQ(CIni(nullptr).GetString("s", "k", "d"), "d");
}

struct UIntCase {
  const char* stored;  // nullptr: key missing
  std::uint32_t expected;
};

// gtest finds this by argument-dependent lookup when it names a failing case. The null text of the
// missing-key case must not reach the stream, hence the substitute word.
void PrintTo(const UIntCase& c, std::ostream* os) { *os << (c.stored ? c.stored : "missing"); }

class CIniUIntTable : public CIniTest, public ::testing::WithParamInterface<UIntCase> {};

TEST_P(CIniUIntTable, ConvertsLikeAnUnsignedDecimal) {
  const UIntCase& c = GetParam();
  // The missing-key case still writes the section header, so only the key is absent.
  WriteIni(c.stored == nullptr ? std::string("[s]\r\n")
                               : "[s]\r\nk=" + std::string(c.stored) + "\r\n");
  EXPECT_EQ(Ini().GetUInt("s", "k", 77), c.expected);
}

// An empty value counts as missing and gives the default 77, while "abc" is a value without digits
// and gives 0. "-1" wraps to 4294967295, and numbers above 32 bits stop at that same maximum
// instead of wrapping: 4294967296 does not become 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, CIniUIntTable,
    ::testing::Values(UIntCase{"42", 42}, UIntCase{"42abc", 42}, UIntCase{"abc", 0},
                      UIntCase{"", 77}, UIntCase{nullptr, 77}, UIntCase{"-1", 4294967295u},
                      UIntCase{"+7", 7}, UIntCase{"4294967295", 4294967295u},
                      UIntCase{"4294967296", 4294967295u},
                      UIntCase{
                          "1234567890123456789012345678901234567890123456789012345678901234567890",
                          4294967295u}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(CIniTest, WriteUIntWritesDecimalAndRefusesNullNames) {
  CIni ini = Ini();
  EXPECT_NE(ini.WriteUInt("s", "big", 4294967295u), 0);
  EXPECT_NE(ini.WriteUInt("s", "zero", 0), 0);
  EXPECT_EQ(ini.WriteUInt(nullptr, "k", 1), 0);
  EXPECT_EQ(ini.WriteUInt("s", nullptr, 1), 0);
  // The exact bytes also show that the two refused calls left no line behind.
  EXPECT_EQ(ReadIni(), "[s]\r\nbig=4294967295\r\nzero=0\r\n");
}

struct KeyNamesCase {
  const char* name;
  std::string file;
  std::vector<std::string> expected;
};

void PrintTo(const KeyNamesCase& c, std::ostream* os) { *os << c.name; }

class CIniKeyNamesTable : public CIniTest, public ::testing::WithParamInterface<KeyNamesCase> {};

TEST_P(CIniKeyNamesTable, ListsNamedEntriesInFileOrder) {
  WriteIni(GetParam().file);
  // The old entry must be gone even when the section is missing, so GetKeyNames has to replace the
  // content and not append to it.
  std::vector<std::string> names = {"stale"};
  Ini().GetKeyNames("s", &names);
  EXPECT_EQ(names, GetParam().expected);
}

// The 200 entries, each counted with a final NUL, come to 4090 bytes, so the list is also checked
// on a long section. LongSectionNames must build the same names in the same order.
std::string LongSection() {
  std::string file = "[s]\r\n";
  for (int i = 0; i < 200; ++i) file += "key_number_" + std::to_string(i) + "=value\r\n";
  return file;
}

std::vector<std::string> LongSectionNames() {
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) names.push_back("key_number_" + std::to_string(i));
  return names;
}

// In "mixed", beta has no equals sign and "=2" has no name, so both are dropped, and the blanks
// around gamma are trimmed. A name of blanks alone counts as no name.
INSTANTIATE_TEST_SUITE_P(
    Cases, CIniKeyNamesTable,
    ::testing::Values(KeyNamesCase{"mixed",
                                   "[s]\r\nalpha=1\r\nbeta\r\n=2\r\n  gamma  =3\r\n",
                                   {"alpha", "gamma"}},
                      KeyNamesCase{"blank_name", "[s]\r\na=1\r\n   =x\r\nb=2\r\n", {"a", "b"}},
                      KeyNamesCase{"missing_section", "[t]\r\na=1\r\n", {}},
                      KeyNamesCase{"empty_file", "", {}},
                      KeyNamesCase{"long", LongSection(), LongSectionNames()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CIniTest, NullSectionOrArrayListsNothing) {
  WriteIni("[s]\r\na=1\r\n");
  std::vector<std::string> names = {"stale"};
  Ini().GetKeyNames(nullptr, &names);
  EXPECT_TRUE(names.empty());
  // There is no result to check here; the call only has to return without touching the null
  // pointer.
  Ini().GetKeyNames("s", nullptr);
}

TEST_F(CIniTest, MeasuresSectionsWithBothFinalNuls) {
  WriteIni("[s]\r\nk=abcde\r\n");
  // A null buffer with capacity 0 asks for the size. A missing section still needs its two NULs,
  // whereas a null section name gives 0.
  EXPECT_EQ(Ini().ReadSection(nullptr, "missing", 0), 2u);
  EXPECT_EQ(Ini().ReadSection(nullptr, "s", 0), 10u);  // "k=abcde\0", the final NUL, one spare
  EXPECT_EQ(Ini().ReadSection(nullptr, nullptr, 0), 0u);
}

TEST_F(CIniTest, CopyKeyNamesCutsToTheCapacity) {
  WriteIni("[s]\r\nalpha=1\r\nbeta=2\r\n");
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  // Eight bytes hold "alpha" and its NUL (6), then "b" and its NUL (2), so "beta" is cut. The
  // closing NUL of the list lands at index 8, beyond the counted capacity, so the buffer needs one
  // byte more than the capacity it states. The 'x' fill proves that this byte was written.
  EXPECT_EQ(Ini().CopyKeyNames("s", buffer, 8), 8u);  // "alpha\0" + "b\0"
  EXPECT_EQ(std::string(buffer, 9), std::string("alpha\0b\0\0", 9));
}

TEST(TrimBlanks, RemovesBlanksAtBothEnds) {
  struct Case {
    const char* in;
    const char* out;
    bool changed;
  };
  // The text is trimmed in place and the result says whether anything was removed. The blank
  // inside "ab c" stays, and an empty text counts as unchanged.
  for (const Case& c : {Case{" \tab c\r\n", "ab c", true}, Case{"abc", "abc", false},
                        Case{"   ", "", true}, Case{"", "", false}, Case{"\na", "a", true}}) {
    std::string text = c.in;
    EXPECT_EQ(TrimBlanks(text.data()), c.changed) << c.in;
    EXPECT_STREQ(text.c_str(), c.out);
  }
  EXPECT_FALSE(TrimBlanks(nullptr));
}

TEST(ForEachMultiString, WalksUpToTheEmptyString) {
  std::vector<std::string> seen;
  // Returning false ends the walk and becomes the walk's own result. The text is stored first, so
  // "stop" itself is still seen.
  auto collect = [](const char* text, void* state) {
    static_cast<std::vector<std::string>*>(state)->emplace_back(text);
    return std::string(text) != "stop";
  };
  const char list[] = "a\0bc\0\0ignored\0";
  EXPECT_TRUE(ForEachMultiString(list, collect, &seen));
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "bc"}));
  seen.clear();
  const char stopping[] = "a\0stop\0b\0";
  EXPECT_FALSE(ForEachMultiString(stopping, collect, &seen));
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "stop"}));
  // An empty list is a completed walk and gives true; a null list or a null callback gives false.
  EXPECT_TRUE(ForEachMultiString("", collect, &seen));
  EXPECT_FALSE(ForEachMultiString(nullptr, collect, &seen));
  EXPECT_FALSE(ForEachMultiString(list, nullptr, &seen));
}

}  // namespace
}  // namespace velmor::config

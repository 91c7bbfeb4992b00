// profile_scope_test.cpp: reads inside a read scope answer as plain calls would, on every build.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profile.h"
#include "tests/support/test_env.h"

namespace velmor::test {
namespace {

using platform::ProfileGetSection;
using platform::ProfileGetString;
using platform::ProfileReadScope;
using platform::ProfileWrite;
using platform::ProfileWriteBatch;
using platform::ProfileWriteString;

const std::string kFile = "[s]\r\nk=one\r\nq=\"quoted\"\r\n;c=1\r\nbare\r\n[t]\r\na=1\r\n";

// Every kind of read, with its buffer as the call left it (NULs kept).
std::vector<std::string> AllReads(const std::string& path) {
  std::vector<std::string> results;
  auto get = [&](const char* section, const char* key, unsigned size) {
    std::string buffer(size, '\x7F');
    unsigned ret = ProfileGetString(section, key, "DEF", buffer.data(), size, path.c_str());
    results.push_back(std::to_string(ret) + ":" + buffer);
  };
  auto section = [&](const char* name, unsigned size) {
    std::string buffer(size, '\x7F');
    unsigned ret = ProfileGetSection(name, buffer.data(), size, path.c_str());
    results.push_back(std::to_string(ret) + ":" + buffer);
  };
  for (unsigned size : {64u, 5u, 2u}) {
    get("s", "k", size);
    get(" S ", "Q", size);
    get("s", "missing", size);
    get("nosection", "k", size);
    get("s", nullptr, size);
    get(nullptr, nullptr, size);
    section("s", size);
    section("T", size);
    section("nosection", size);
  }
  return results;
}

class ProfileScopeTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir_.File("scope.ini"); }
  std::string Value(const char* section, const char* key) const {
    char buffer[64];
    ProfileGetString(section, key, "DEF", buffer, sizeof buffer, Path().c_str());
    return buffer;
  }
  TempDir dir_;
};

TEST_F(ProfileScopeTest, ReadsGiveWhatPlainCallsGive) {
  for (bool exists : {false, true}) {
    if (exists) {
      ASSERT_TRUE(WriteFileBytes(Path(), kFile));
    }
    std::vector<std::string> plain = AllReads(Path());
    ProfileReadScope scope(Path().c_str());
    EXPECT_EQ(AllReads(Path()), plain) << (exists ? "file" : "no file");
    EXPECT_EQ(AllReads(Path()), plain) << (exists ? "file" : "no file") << ", read again";
  }
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// A filtered scope answers the reads of what it keeps as plain calls do: the first of two
// sections or keys spelt alike in other letter case, quotes, a bare line, the lines above the
// first header, a whole section's entry list, and a write of its own thread.
TEST_F(ProfileScopeTest, FilteredReadsOfWhatIsKeptGiveWhatPlainCallsGive) {
  const std::string file =
      "top=above\r\n[s]\r\nk=one\r\nK=second\r\nq=\"quoted\"\r\nbare\r\nskip=x\r\n[t]\r\n"
      "k=other\r\n[S]\r\nk=later section\r\nq=later\r\n[whole]\r\na=1\r\nb=2\r\n";
  ASSERT_TRUE(WriteFileBytes(Path(), file));
  platform::ProfileReadFilter filter;
  filter.section = [](std::string_view name) {
    return SameName(std::string(name), "s") || SameName(std::string(name), "whole");
  };
  filter.key = [](std::string_view section, std::string_view key) {
    if (SameName(std::string(section), "whole")) return true;
    for (const char* kept : {"k", "q", "bare", "top"}) {
      if (SameName(std::string(key), kept)) return true;
    }
    return false;
  };
  auto kept_reads = [this] {
    std::vector<std::string> reads = {Value("s", "k"),    Value("S", "K"),  Value("s", "q"),
                                      Value("s", "bare"), Value("", "top"), Value("whole", "b")};
    char list[64];
    unsigned got = ProfileGetSection("WHOLE", list, sizeof list, Path().c_str());
    reads.emplace_back(list, got);
    return reads;
  };
  const std::vector<std::string> plain = kept_reads();
  ASSERT_EQ(plain[0], "one");
  {
    ProfileReadScope scope(Path().c_str(), filter);
    EXPECT_EQ(kept_reads(), plain);
    ASSERT_TRUE(ProfileWriteString("s", "k", "written", Path().c_str()));
    EXPECT_EQ(Value("s", "k"), "written");
    EXPECT_EQ(Value("whole", "a"), "1");
  }
  EXPECT_EQ(Value("s", "k"), "written");
}

// A write of the scope's own thread shows in the reads after it, whatever its form.
struct ScopedWriteCase {
  const char* label;
  std::function<bool(const std::string& path)> write;
  const char* section;
  const char* key;
  std::string expected;
};

void PrintTo(const ScopedWriteCase& c, std::ostream* os) { *os << c.label; }

class ProfileScopedWriteTest : public ProfileScopeTest,
                               public ::testing::WithParamInterface<ScopedWriteCase> {};

TEST_P(ProfileScopedWriteTest, IsSeenByTheNextReadInTheScope) {
  const ScopedWriteCase& c = GetParam();
  ASSERT_TRUE(WriteFileBytes(Path(), kFile));
  ProfileReadScope scope(Path().c_str());
  EXPECT_EQ(Value("s", "k"), "one");
  EXPECT_EQ(Value("t", "a"), "1");
  ASSERT_TRUE(c.write(Path()));
  EXPECT_EQ(Value(c.section, c.key), c.expected);
  // And so does a second write after a read that took the file in again.
  ASSERT_TRUE(ProfileWriteString("t", "a", "2", Path().c_str()));
  EXPECT_EQ(Value("t", "a"), "2");
}

const ScopedWriteCase kScopedWriteCases[] = {
    {"SetValue",
     [](const std::string& p) { return ProfileWriteString("s", "k", "two", p.c_str()); }, "s", "k",
     "two"},
    {"NewKey", [](const std::string& p) { return ProfileWriteString("s", "n", "new", p.c_str()); },
     "s", "n", "new"},
    {"DeleteKey",
     [](const std::string& p) { return ProfileWriteString("s", "k", nullptr, p.c_str()); }, "s",
     "k", "DEF"},
    {"DeleteSection",
     [](const std::string& p) { return ProfileWriteString("s", nullptr, nullptr, p.c_str()); }, "s",
     "k", "DEF"},
    {"Batch",
     [](const std::string& p) {
       return ProfileWriteBatch({{"s", "k", "b1"}, {"u", "x", "b2"}}, p.c_str());
     },
     "u", "x", "b2"},
    // Another program's change becomes visible once this thread flushes, as on Windows.
    {"FlushAfterAnotherProgram",
     [](const std::string& p) {
       return WriteFileBytes(p, "[s]\r\nk=other\r\n[t]\r\na=1\r\n") &&
              !ProfileWriteString(nullptr, nullptr, nullptr, p.c_str());
     },
     "s", "k", "other"},
};

INSTANTIATE_TEST_SUITE_P(Writes, ProfileScopedWriteTest, ::testing::ValuesIn(kScopedWriteCases),
                         [](const ::testing::TestParamInfo<ScopedWriteCase>& info) {
                           return std::string(info.param.label);
                         });

// What another program changed while a scope was open is read once the scope has ended, also
// when scopes were nested.
TEST_F(ProfileScopeTest, ChangeMadeDuringTheScopeIsSeenAfterIt) {
  ASSERT_TRUE(WriteFileBytes(Path(), "[s]\r\nk=one\r\n"));
  {
    ProfileReadScope outer(Path().c_str());
    EXPECT_EQ(Value("s", "k"), "one");
    {
      ProfileReadScope inner(Path().c_str());
      EXPECT_EQ(Value("s", "k"), "one");
    }
    ASSERT_TRUE(WriteFileBytes(Path(), "[s]\r\nk=two, longer\r\n"));
  }
  EXPECT_EQ(Value("s", "k"), "two, longer");
  ProfileReadScope again(Path().c_str());
  EXPECT_EQ(Value("s", "k"), "two, longer");
}

// A scope holds its own file only: another file read or written inside it is the current one.
TEST_F(ProfileScopeTest, OtherFilesAreReadAsUsual) {
  std::string other = dir_.File("other.ini");
  ASSERT_TRUE(WriteFileBytes(Path(), "[s]\r\nk=mine\r\n"));
  ASSERT_TRUE(WriteFileBytes(other, "[s]\r\nk=other\r\n"));
  ProfileReadScope scope(Path().c_str());
  char buffer[32];
  EXPECT_EQ(Value("s", "k"), "mine");
  ProfileGetString("s", "k", "DEF", buffer, sizeof buffer, other.c_str());
  EXPECT_STREQ(buffer, "other");
  ASSERT_TRUE(WriteFileBytes(other, "[s]\r\nk=changed\r\n"));
  ProfileGetString("s", "k", "DEF", buffer, sizeof buffer, other.c_str());
  EXPECT_STREQ(buffer, "changed");
  EXPECT_EQ(Value("s", "k"), "mine");
}

TEST_F(ProfileScopeTest, NullPathIsHarmless) {
  ProfileReadScope scope(nullptr);
  ASSERT_TRUE(WriteFileBytes(Path(), "[s]\r\nk=v\r\n"));
  EXPECT_EQ(Value("s", "k"), "v");
}

}  // namespace
}  // namespace velmor::test

// profile_test.cpp: the profile functions read and write what Windows does, on every build.
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/test_env.h"

namespace velmor::test {
namespace {

using namespace std::string_literals;
using platform::ProfileGetSection;
using platform::ProfileGetString;
using platform::ProfileWrite;
using platform::ProfileWriteBatch;
using platform::ProfileWriteString;

// Spare bytes behind the size a call is told about. An overrun of up to 16 bytes lands inside the
// string's own storage, where ProbeBuffer can see it and report it, instead of hitting unrelated
// memory.
constexpr std::size_t kGuard = 16;

// What a call left in its buffer: the return value and the bytes up to the last one written.
// Each call is made twice, over buffers filled with different bytes, so an untouched byte is
// never taken for a written one.
struct Probe {
  unsigned ret = 0;
  // Keeps embedded and closing NULs, so a row can tell a list ended by one NUL from a list ended
  // by two.
  std::string written;
};

// Runs the call over two differently filled buffers and takes a byte as written if either copy
// lost its fill. A call that really writes 0xCC leaves the first buffer looking untouched, but the
// second then no longer holds 0x33. For the value abcde and size 5 the call writes "abcd" and a
// NUL, so last becomes 5 and written holds those five bytes. The call runs twice, so it must be
// repeatable: reads fit here, writes to the file would not.
Probe ProbeBuffer(unsigned size, const std::function<unsigned(char*, unsigned)>& call) {
  std::string a(size + kGuard, '\xCC');
  std::string b(size + kGuard, '\x33');
  Probe probe;
  probe.ret = call(a.data(), size);
  // The return value must not depend on what the buffer held before, so the second run has to
  // repeat the first.
  EXPECT_EQ(call(b.data(), size), probe.ret);
  std::size_t last = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    bool touched = a[i] != '\xCC' || b[i] != '\x33';
    if (touched) {
      last = i + 1;
      EXPECT_EQ(a[i], b[i]) << "byte " << i << " depends on the buffer's content";
    }
  }
  // The scan above covers the guard bytes too, so a write at index size or later makes last
  // greater than size and fails here.
  EXPECT_LE(last, size) << "written past the buffer";
  // Below the last written byte there must be no gap: an index where both fills survive means the
  // call skipped a byte in the middle of its output.
  for (std::size_t i = 0; i < last; ++i) {
    EXPECT_FALSE(a[i] == '\xCC' && b[i] == '\x33') << "byte " << i << " left out";
  }
  probe.written = a.substr(0, last);
  return probe;
}

// A file's content before the calls; nullopt: no file.
using FileContent = std::optional<std::string>;

// The value abcde has five characters, so it needs size 6 with its NUL. The rows on cutting are
// built around that number: 6 fits exactly, 5 cuts to "abcd", 1 leaves room for the NUL alone. The
// table rows copy these strings during start-up, so they have to be defined in this file ahead of
// the tables.
const std::string kBasic = "[s]\r\nk=abcde\r\nempty=\r\n[t]\r\na=1\r\n";
// One key for each way quotes can stand around a value. One matching outer pair is removed, judged
// by the first and last character: c holds "z" " and reads as z" with its blank kept. The long
// value has eight letters between its quotes. It comes back whole at size 10, but at size 9, where
// eight letters and a NUL would fit, seven letters are expected.
const std::string kQuotes =
    "[q]\r\nd=\"dq\"\r\ns='sq'\r\nl=\"left\r\nsp=\" in \"\r\nout=  \"o\"  \r\nmixed='m\"\r\n"
    "one=\"\r\ntwo=\"\"x\"\"\r\nc=\"z\" \"\r\nlong=\"abcdefgh\"\r\n";
// Mixes keys with lines that are not keys. A key list gives k, empty and k2, which is 2 + 6 + 3 =
// 11 bytes with their NULs, and leaves out the semicolon line and the bare line. A section listing
// drops the semicolon line but keeps bare, which makes 8 + 7 + 6 + 5 = 26 bytes. The sizes in the
// list and section tables are chosen around 11 and 26, so changing this text means recounting
// them.
const std::string kLists =
    "[s]\r\nk=abcde\r\nempty=\r\nk2=xy\r\n;hidden=1\r\nbare\r\n[t]\r\na=1\r\n";

// Parameters print as their labels.
template <typename Case>
void PrintCase(const Case& c, std::ostream* os) {
  *os << c.label;
}

// GoogleTest builds a new fixture object for each test, so dir_ and the file in it belong to one
// test and no row sees what another row wrote.
class ProfileFileTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir_.File("test.ini"); }
  // With nullopt nothing is created, which is a different start from an empty string: that one
  // creates a file of zero bytes. Tests that need an existing file pass its content; passing it
  // again later in a test replaces the file.
  void Prepare(const FileContent& content) {
    if (content) {
      ASSERT_TRUE(WriteFileBytes(Path(), *content));
    }
  }
  TempDir dir_;
};

// ---------------------------------------------------------------- one value, key lists, names

struct GetCase {
  const char* label;
  FileContent file;
  // Null asks for the list of section names, whatever the key is. An empty string is a real name:
  // it reaches the lines above the first header.
  const char* section;
  // Null together with a section asks for the list of that section's keys.
  const char* key;
  const char* fallback;
  unsigned size;
  // Counts the characters without the final NUL. For lists the NUL after each entry counts, but
  // the extra one that closes the list does not.
  unsigned ret;
  // Literals holding a NUL need the s suffix, since a plain literal would be cut at the first NUL
  // when it becomes a string. In new rows, do not let an octal digit follow \0 or a hex digit
  // follow a \x escape directly: the compiler would take it into the escape.
  std::string written;
};

// GoogleTest finds this overload through the namespace of GetCase, so it has to stay in the same
// namespace as the struct. Without it a failure would show the parameter as raw bytes.
void PrintTo(const GetCase& c, std::ostream* os) { PrintCase(c, os); }

class ProfileGetTest : public ProfileFileTest, public ::testing::WithParamInterface<GetCase> {};

// One body serves both the value table and the list table, because the same function answers both
// kinds of request; a null section or key in the row selects the list form.
TEST_P(ProfileGetTest, FillsTheBufferAsWindowsDoes) {
  const GetCase& c = GetParam();
  Prepare(c.file);
  std::string path = Path();
  Probe probe = ProbeBuffer(c.size, [&](char* buffer, unsigned size) {
    return ProfileGetString(c.section, c.key, c.fallback, buffer, size, path.c_str());
  });
  EXPECT_EQ(probe.ret, c.ret);
  EXPECT_EQ(probe.written, c.written);
}

// Rows for reading one value. Section and key arguments are trimmed and compared without regard to
// ASCII case, and the first match wins even if it has no value: a bare line k hides a later k=1,
// so the default is returned. The default has rules of its own: trailing spaces go but a trailing
// tab stays, its first character survives even if it is a space, and quotes are removed after the
// trim. So "a" followed by a space gives a, while a leading space keeps the quotes.
const GetCase kValueCases[] = {
    {"fits", kBasic, "s", "k", "DEF", 100, 5, "abcde\0"s},
    {"exactly_full", kBasic, "s", "k", "DEF", 6, 5, "abcde\0"s},
    {"cut", kBasic, "s", "k", "DEF", 5, 4, "abcd\0"s},
    {"one_byte", kBasic, "s", "k", "DEF", 2, 1, "a\0"s},
    {"only_the_nul", kBasic, "s", "k", "DEF", 1, 0, "\0"s},
    {"size_zero_writes_nothing", kBasic, "s", "k", "DEF", 0, 0, ""},
    {"empty_value_is_not_the_default", kBasic, "s", "empty", "DEF", 10, 0, "\0"s},
    {"default_cut", kBasic, "s", "missing", "xyz", 3, 2, "xy\0"s},
    {"null_default", kBasic, "s", "missing", nullptr, 10, 0, "\0"s},
    {"missing_section", kBasic, "nosec", "k", "xyz", 10, 3, "xyz\0"s},
    {"missing_file", std::nullopt, "s", "k", "xyz", 10, 3, "xyz\0"s},
    {"default_loses_trailing_spaces", kBasic, "s", "missing", "  pad  ", 20, 5, "  pad\0"s},
    {"default_keeps_its_first_character", kBasic, "s", "missing", "   ", 20, 1, " \0"s},
    {"default_keeps_trailing_tab", kBasic, "s", "missing", "x \t", 20, 3, "x \t\0"s},
    {"default_quotes_after_trim", kBasic, "s", "missing", "\"a\" ", 20, 1, "a\0"s},
    {"default_lone_quote", kBasic, "s", "missing", "\"a", 20, 2, "\"a\0"s},
    {"default_leading_blank_keeps_quotes", kBasic, "s", "missing", " \"a\"", 20, 4, " \"a\"\0"s},
    {"double_quotes", kQuotes, "q", "d", "DEF", 40, 2, "dq\0"s},
    {"single_quotes", kQuotes, "q", "s", "DEF", 40, 2, "sq\0"s},
    {"quote_on_one_side", kQuotes, "q", "l", "DEF", 40, 5, "\"left\0"s},
    {"blanks_inside_quotes_kept", kQuotes, "q", "sp", "DEF", 40, 4, " in \0"s},
    {"blanks_outside_quotes_trimmed", kQuotes, "q", "out", "DEF", 40, 1, "o\0"s},
    {"mixed_quotes_kept", kQuotes, "q", "mixed", "DEF", 40, 3, "'m\"\0"s},
    {"lone_quote_kept", kQuotes, "q", "one", "DEF", 40, 1, "\"\0"s},
    {"one_pair_only", kQuotes, "q", "two", "DEF", 40, 3, "\"x\"\0"s},
    {"last_char_decides", kQuotes, "q", "c", "DEF", 40, 3, "z\" \0"s},
    {"quoted_that_fits", kQuotes, "q", "long", "DEF", 10, 8, "abcdefgh\0"s},
    {"quoted_filling_the_buffer_loses_one", kQuotes, "q", "long", "DEF", 9, 7, "abcdefg\0"s},
    {"quoted_cut", kQuotes, "q", "long", "DEF", 8, 7, "abcdefg\0"s},
    {"quoted_default_filling_the_buffer", kQuotes, "q", "nokey", "\"abcdef\"", 7, 5, "abcde\0"s},
    {"bare_line_has_no_value", "[s]\r\nword\r\n", "s", "word", "DEF", 20, 3, "DEF\0"s},
    {"bare_line_shadows_a_later_key", "[s]\r\nk\r\nk=1\r\n", "s", "k", "DEF", 20, 3, "DEF\0"s},
    {"ctrl_z_is_blank", "[s]\r\nb=\x1Av\x1A\r\n", "s", "b", "DEF", 20, 1, "v\0"s},
    {"nbsp_is_not_blank", "[s]\r\nl=v\xA0\r\n", "s", "l", "DEF", 20, 2, "v\xA0\0"s},
    {"arguments_trimmed", "[ sp ]\r\n  k1  =  v1  \r\n", " \tsp\x0B", "\x1Ak1 ", "DEF", 20, 2,
     "v1\0"s},
    {"inner_blanks_kept", "[s]\r\nk 3 = a  b \r\n", "s", "k 3", "DEF", 20, 4, "a  b\0"s},
    {"ascii_letters_without_case", "[Sec]\r\nKey=v1\r\n", "sEC", "kEY", "DEF", 20, 2, "v1\0"s},
    {"other_bytes_with_case", "[\xC4x]\r\nk=v\r\n", "\xE4x", "k", "DEF", 20, 3, "DEF\0"s},
    {"semicolon_starts_a_key", "[s]\r\n;c=1\r\n", "s", ";c", "DEF", 20, 1, "1\0"s},
    {"semicolon_in_value", "[s]\r\nk=v;not comment\r\n", "s", "k", "DEF", 40, 13,
     "v;not comment\0"s},
    {"first_section_wins", "[d]\r\nk=1\r\n[e]\r\n[D]\r\nk=3\r\nm=4\r\n", "d", "m", "DEF", 20, 3,
     "DEF\0"s},
    {"first_key_wins", "[d]\r\nK=1\r\nk=2\r\n", "d", "k", "DEF", 20, 1, "1\0"s},
    {"header_to_last_bracket", "[x]y]z\r\na=1\r\n", "x]y", "a", "DEF", 20, 1, "1\0"s},
    {"text_after_header_ignored", "[u]junk\r\ny=2\r\n", "u", "y", "DEF", 20, 1, "2\0"s},
    {"unclosed_header_is_a_line", "[u]\r\n[unclosed\r\nz=3\r\n", "u", "z", "DEF", 20, 1, "3\0"s},
    {"lines_above_first_header", "top=before\r\n[s]\r\n", "", "top", "DEF", 20, 6, "before\0"s},
    {"later_unnamed_section_unreachable", "[]\r\ne=4\r\n", "", "e", "DEF", 20, 3, "DEF\0"s},
    {"empty_key", "[s]\r\n=emp\r\n", "s", " ", "DEF", 20, 3, "emp\0"s},
    {"first_equals_splits", "[x]\r\na==b\r\n", "x", "a", "DEF", 20, 2, "=b\0"s},
    {"cr_line_ends", "[s]\rk=v\r[t]\rx=1", "t", "x", "DEF", 20, 1, "1\0"s},
    {"lf_line_ends", "[s]\nk=v\n[t]\nx=1\n", "s", "k", "DEF", 20, 1, "v\0"s},
    {"no_final_line_end", "[s]\r\nk=last", "s", "k", "DEF", 20, 4, "last\0"s},
    {"nul_ends_a_value", "[s]\r\nk=ab\0cd\r\nk2=v2\r\n"s, "s", "k", "DEF", 20, 2, "ab\0"s},
    {"nul_ends_a_key_not_the_line", "[s]\r\nk\0z=v\r\n"s, "s", "k", "DEF", 20, 1, "v\0"s},
    {"long_value", "[s]\r\nk=" + std::string(70000, 'x') + "\r\n", "s", "k", "DEF", 70001, 70000,
     std::string(70000, 'x') + "\0"s},
    {"utf8_mark_skipped", "\xEF\xBB\xBFk=top\r\n[s]\r\n", "", "k", "DEF", 20, 3, "top\0"s},
    {"utf16_with_mark", "\xFF\xFE[\0s\0]\0\r\0\n\0k\0=\0v\0\r\0\n\0"s, "s", "k", "DEF", 20, 1,
     "v\0"s},
    {"utf16_without_mark_is_bytes", "[\0s\0]\0\r\0\n\0k\0=\0v\0\r\0\n\0"s, "s", "k", "DEF", 20, 3,
     "DEF\0"s},
};

// Rows for lists of keys and of section names. A list fits only if its closing NUL fits too with a
// byte to spare: 11 bytes of keys plus one NUL make 12, yet size 12 counts as too small. The
// result is then size minus 2, here 10, followed by one NUL. Unlike value reads, the section name
// is not trimmed, and the default keeps its trailing spaces although its quotes still go. A
// missing section gives the default for a key list, but a missing file gives an empty list of
// names, not the default.
const GetCase kListCases[] = {
    {"keys_fit", kLists, "s", nullptr, "DEF", 100, 11, "k\0empty\0k2\0\0"s},
    {"keys_exactly_full_is_too_small", kLists, "s", nullptr, "DEF", 12, 10, "k\0empty\0k2\0"s},
    {"keys_cut", kLists, "s", nullptr, "DEF", 5, 3, "k\0e\0"s},
    {"keys_size_two_gives_the_default", kLists, "s", nullptr, "DEF", 2, 1, "D\0"s},
    {"keys_size_one", kLists, "s", nullptr, "DEF", 1, 0, "\0"s},
    {"keys_size_zero", kLists, "s", nullptr, "DEF", 0, 0, ""},
    {"keys_without_case", kLists, "S", nullptr, "DEF", 100, 11, "k\0empty\0k2\0\0"s},
    {"keys_section_not_trimmed", kLists, " s", nullptr, "DEF", 100, 3, "DEF\0"s},
    {"keys_missing_section", kLists, "nosec", nullptr, "DEF", 100, 3, "DEF\0"s},
    {"keys_missing_file", std::nullopt, "s", nullptr, "DEF", 100, 3, "DEF\0"s},
    {"keys_nothing_to_list", "[only]\r\n;x=1\r\nword\r\n", "only", nullptr, "DEF", 40, 3, "DEF\0"s},
    {"keys_default_quotes", kLists, "nosec", nullptr, "\"ab\"", 20, 2, "ab\0"s},
    {"keys_default_keeps_spaces", kLists, "nosec", nullptr, "  pad  ", 20, 7, "  pad  \0"s},
    {"keys_empty_name_listed", "[x]\r\nk=1\r\n  = spaced\r\nj=2\r\n", "x", nullptr, "DEF", 40, 5,
     "k\0\0j\0\0"s},
    {"keys_duplicates_listed", "[d]\r\nk=1\r\nK=2\r\n", "d", nullptr, "DEF", 40, 4, "k\0K\0\0"s},
    {"keys_of_the_top_part", "top=1\r\n[s]\r\n", "", nullptr, "DEF", 40, 4, "top\0\0"s},
    {"names_fit", kLists, nullptr, nullptr, "DEF", 100, 4, "s\0t\0\0"s},
    {"names_cut", kLists, nullptr, nullptr, "DEF", 5, 3, "s\0t\0"s},
    {"names_size_two", kLists, nullptr, nullptr, "DEF", 2, 0, "\0"s},
    {"names_ignore_key", kLists, nullptr, "k", "DEF", 100, 4, "s\0t\0\0"s},
    {"names_skip_unnamed", "top=1\r\n[]\r\n[ ]\r\n[a]\r\n[ A ]\r\n", nullptr, nullptr, "DEF", 40, 4,
     "a\0A\0\0"s},
    {"names_of_empty_file", "", nullptr, nullptr, "DEF", 10, 0, "\0"s},
    {"names_of_missing_file", std::nullopt, nullptr, nullptr, "DEF", 10, 0, "\0"s},
};

// The label becomes part of the test's name, so GoogleTest requires it to be unique within its
// table and made of letters, digits and underscores.
std::string CaseLabel(const ::testing::TestParamInfo<GetCase>& info) { return info.param.label; }

INSTANTIATE_TEST_SUITE_P(Values, ProfileGetTest, ::testing::ValuesIn(kValueCases), CaseLabel);
INSTANTIATE_TEST_SUITE_P(Lists, ProfileGetTest, ::testing::ValuesIn(kListCases), CaseLabel);

// ---------------------------------------------------------------- section entries

struct SectionCase {
  // There is no default here, as ProfileGetSection takes none: a section that is missing or has no
  // file is expected to return 0 and leave two NULs.
  const char* label;
  FileContent file;
  const char* section;
  unsigned size;
  // Size minus 2 marks a result that was cut. The 26 bytes of section s need size 28; at 27 the
  // buffer ends up with the very same bytes, but the return value is 25, so it alone tells the two
  // cases apart.
  unsigned ret;
  std::string written;
};

void PrintTo(const SectionCase& c, std::ostream* os) { PrintCase(c, os); }

class ProfileSectionTest : public ProfileFileTest,
                           public ::testing::WithParamInterface<SectionCase> {};

// The rows pin which lines count as entries. Semicolon lines are dropped, indented ones too, while
// # lines and quotes are kept. Of neighbouring lines with an empty key the first alone is listed,
// and a blank line does not end such a run: =a, =b, blank, =c gives =a. A dropped semicolon line
// does end it, so =a, ;c, =b gives both.
TEST_P(ProfileSectionTest, ListsEntriesAsWindowsDoes) {
  const SectionCase& c = GetParam();
  Prepare(c.file);
  std::string path = Path();
  Probe probe = ProbeBuffer(c.size, [&](char* buffer, unsigned size) {
    return ProfileGetSection(c.section, buffer, size, path.c_str());
  });
  EXPECT_EQ(probe.ret, c.ret);
  EXPECT_EQ(probe.written, c.written);
}

// Sizes 0 and 1 are left out: there the Windows function writes past the buffer.
const SectionCase kSectionCases[] = {
    {"fits", kLists, "s", 100, 26, "k=abcde\0empty=\0k2=xy\0bare\0\0"s},
    {"one_spare_byte_fits", kLists, "s", 28, 26, "k=abcde\0empty=\0k2=xy\0bare\0\0"s},
    {"exactly_full_is_too_small", kLists, "s", 27, 25, "k=abcde\0empty=\0k2=xy\0bare\0\0"s},
    {"cut_inside_an_entry", kLists, "s", 12, 10, "k=abcde\0em\0\0"s},
    {"size_two", kLists, "s", 2, 0, "\0\0"s},
    {"without_case", kLists, "S", 100, 26, "k=abcde\0empty=\0k2=xy\0bare\0\0"s},
    {"name_not_trimmed", kLists, " s", 100, 0, "\0\0"s},
    {"missing_section", kLists, "nosec", 10, 0, "\0\0"s},
    {"missing_file", std::nullopt, "s", 10, 0, "\0\0"s},
    {"empty_file", "", "s", 10, 0, "\0\0"s},
    {"comment_rules",
     "[s]\r\n;c=1\r\n#h=2\r\nk=v;x\r\nnoequals\r\n\r\n=emptykey\r\n  ;i=3\r\n  k3  =  \"q\"  \r\n",
     "s", 100, 37, "#h=2\0k=v;x\0noequals\0=emptykey\0k3=\"q\"\0\0"s},
    {"empty_name_runs", "[x]\r\n=a\r\n=b\r\n\r\n=c\r\nk=1\r\n=d\r\n", "x", 40, 10,
     "=a\0k=1\0=d\0\0"s},
    {"any_entry_ends_a_run", "[x]\r\n=a\r\n;c\r\n=b\r\n", "x", 40, 6, "=a\0=b\0\0"s},
    {"top_part", "top=before\r\n;c\r\nbare0\r\n[s]\r\n", "", 40, 17, "top=before\0bare0\0\0"s},
    {"nul_lines", "[s]\r\nk=ab\0cd\r\n\0\r\n=a\r\nk2=v2\r\n"s, "s", 40, 11, "k=ab\0k2=v2\0\0"s},
};

INSTANTIATE_TEST_SUITE_P(Entries, ProfileSectionTest, ::testing::ValuesIn(kSectionCases),
                         [](const ::testing::TestParamInfo<SectionCase>& info) {
                           return std::string(info.param.label);
                         });

// ---------------------------------------------------------------- writes, one by one and batched

struct Write {
  // Rows must give a non-null section, because the failure message of the call-by-call test
  // streams it without a check. The empty string stands for the part above the first header.
  const char* section;
  // Null deletes the whole section.
  const char* key;
  // Null deletes the key, while an empty string stores an empty value.
  const char* value;
};

struct WriteCase {
  const char* label;
  // Also fixes the encoding: a byte order mark at the start, UTF-8 or UTF-16, is expected to
  // survive the writes, with new lines in that same encoding.
  FileContent before;
  std::vector<Write> writes;
  // Here nullopt means that no file may exist, and an empty string that one exists with no bytes.
  // Deletes in a missing file give the first, a set followed by deleting its section gives the
  // second.
  FileContent after;
};

void PrintTo(const WriteCase& c, std::ostream* os) { PrintCase(c, os); }

class ProfileWriteTest : public ProfileFileTest, public ::testing::WithParamInterface<WriteCase> {
 protected:
  // Compares raw bytes, so line ends, blanks and encoding count. A row whose writes change nothing
  // thus proves that the file kept its LF line ends, where a rewrite would have turned them into
  // CRLF.
  void ExpectFile(const FileContent& after) {
    if (after) {
      EXPECT_EQ(ReadFileBytes(Path()), *after);
    } else {
      EXPECT_FALSE(FileExists(Path()));
    }
  }
};

// Each call starts from the file the previous one left, so text that a write put in can be read as
// something else by the next. Writes that change nothing, such as deleting a missing key, must
// report success as well.
TEST_P(ProfileWriteTest, CallByCallWritesWhatWindowsWrites) {
  const WriteCase& c = GetParam();
  Prepare(c.before);
  for (const Write& w : c.writes) {
    bool ok = ProfileWriteString(w.section, w.key, w.value, Path().c_str());
    EXPECT_TRUE(ok) << w.section << " " << (w.key ? w.key : "NULL");
  }
  ExpectFile(c.after);
}

// A batch leaves the same file as its writes made one call at a time.
TEST_P(ProfileWriteTest, BatchWritesTheSameAsItsCalls) {
  const WriteCase& c = GetParam();
  Prepare(c.before);
  std::vector<ProfileWrite> batch;
  for (const Write& w : c.writes) {
    // A null pointer has to become nullopt, not an empty string: otherwise a delete would turn
    // into writing an empty value or an empty key.
    batch.push_back({w.section, w.key ? std::optional<std::string>(w.key) : std::nullopt,
                     w.value ? std::optional<std::string>(w.value) : std::nullopt});
  }
  // The batch must act as if the text were read again between its writes. In the row where a key
  // is named [x], the first write yields the line [x]=v, which then counts as a header; the second
  // write therefore puts [y=v] above it, at the end of section s.
  EXPECT_TRUE(ProfileWriteBatch(batch, Path().c_str()));
  ExpectFile(c.after);
}

// Any real change rewrites the whole file: blank lines go, blanks around names and values go, and
// line ends become CRLF. The line just written keeps its raw text until the next rewrite, so a
// value "trail" with two trailing spaces keeps them if it comes last and loses them after one more
// write. New keys go to the end of their section, new sections to the end of the file. Setting a
// value trims the names it is given, but deleting does not, so " abc" deletes nothing from [abc].
const WriteCase kWriteCases[] = {
    {"new_file", std::nullopt, {{"sec", "key", "value"}}, "[sec]\r\nkey=value\r\n"},
    {"keys_and_sections_added",
     std::nullopt,
     {{"sec", "key", "value"}, {"sec", "key2", "v2"}, {"sec2", "a", "b"}, {"sec", "key3", "v3"}},
     "[sec]\r\nkey=value\r\nkey2=v2\r\nkey3=v3\r\n[sec2]\r\na=b\r\n"},
    {"rewrite_normalises_the_file",
     "; head comment\n\n[s1]\n  k1  =  v1  \n\n;c1\n\n\nk2=v2\nbare\n\n[s2]\n\tk3\t=\t\"q\"\t\n\n"
     "\n[s3]\nx=1",
     {{"s3", "x", "2"}},
     "; head "
     "comment\r\n[s1]\r\nk1=v1\r\n;c1\r\nk2=v2\r\nbare\r\n[s2]\r\nk3=\"q\"\r\n[s3]\r\nx=2\r\n"},
    {"no_change_leaves_the_file",
     "[s]\nKey = v\nword\n",
     {{"S ", "KEY\t", " v"}, {"s", "missing", nullptr}, {"missing", nullptr, nullptr}},
     "[s]\nKey = v\nword\n"},
    {"value_compared_with_case", "[s]\nKey = v\n", {{"s", "Key", "V"}}, "[s]\r\nKey=V\r\n"},
    {"placement",
     "[a]\r\nx=1\r\n;trailing comment\r\nbare\r\n[b]\r\ny=2",
     {{"a", "new", "n"}, {"c", "z", "3"}, {"", "top", "1"}},
     "top=1\r\n[a]\r\nx=1\r\n;trailing comment\r\nbare\r\nnew=n\r\n[b]\r\ny=2\r\n[c]\r\nz=3\r\n"},
    {"replace_keeps_spelling_and_place",
     "[Sec]\r\nKey=v1\r\nword\r\nword=2\r\n",
     {{"SEC", "KEY", "new"}, {"sec", "WORD", "now"}},
     "[Sec]\r\nKey=new\r\nword=now\r\nword=2\r\n"},
    {"own_arguments_until_the_next_rewrite",
     std::nullopt,
     {{" s2\t", "\tk4 ", " v4 "}, {"s2", "k5", "trail  "}},
     "[s2]\r\nk4=v4\r\nk5=trail  \r\n"},
    {"trailing_blanks_are_a_change",
     "[s]\r\nk=trail\r\n",
     {{"s", "k", "trail  "}, {"s  ", "k  ", "trail  "}, {"s", "k2", "  \t "}},
     "[s]\r\nk=trail\r\nk2=\r\n"},
    {"line_breaks_written_raw",
     std::nullopt,
     {{"s", "k", "line1\r\n[injected]\r\nevil=1"}, {"s", "lf", "a\nb"}},
     "[s]\r\nk=line1\r\nlf=a\nb\r\n[injected]\r\nevil=1\r\n"},
    {"line_breaks_read_back_as_lines",
     std::nullopt,
     {{"s", "lf", "a\nb"}, {"s", "x", "y"}, {"s", "new\r\nkey", "v"}, {"sec\r\n[x", "k", "v"}},
     "[s]\r\nlf=a\r\nb\r\nx=y\r\nnew\r\nkey=v\r\n[sec\r\n[x]\r\nk=v\r\n"},
    {"brackets_and_equals_in_names",
     std::nullopt,
     {{"a]b", "k", "v"}, {"s", "k=x", "v"}, {"[br]", "k", "v"}, {"a]b", "k2", "w"}},
     "[a]b]\r\nk=v\r\nk2=w\r\n[s]\r\nk=x=v\r\n[[br]]\r\nk=v\r\n"},
    {"key_read_back_as_header",
     "[s]\r\nk=v\r\n",
     {{"s", "[x]", "v"}, {"s", "[y", "v]"}},
     "[s]\r\nk=v\r\n[y=v]\r\n[x]\r\n"},
    {"empty_names_and_values",
     std::nullopt,
     {{"", "k", "v"}, {"s", "", "v"}, {"s", "  ", "w"}, {"s", "k", ""}},
     "k=v\r\n[s]\r\n=w\r\nk=\r\n"},
    {"deletes_take_names_as_given",
     "[abc]\r\nkey=1\r\n[def]\r\ny=1\r\n",
     {{" abc", nullptr, nullptr},
      {"abc ", nullptr, nullptr},
      {"ABC", " key", nullptr},
      {"ABC", "key ", nullptr}},
     "[abc]\r\nkey=1\r\n[def]\r\ny=1\r\n"},
    {"delete_last_key_leaves_the_header",
     "[abc]\r\nkey=1\r\n[def]\r\ny=1\r\n",
     {{"ABC", "KEY", nullptr}},
     "[abc]\r\n[def]\r\ny=1\r\n"},
    {"delete_every_section_leaves_an_empty_file",
     "[abc]\r\nkey=1\r\n[def]\r\ny=1\r\n",
     {{"abc", nullptr, nullptr}, {"def", nullptr, nullptr}},
     ""},
    {"delete_bare_line", "[s]\r\nk=v\r\n  bare  \r\n", {{"s", "bare", nullptr}}, "[s]\r\nk=v\r\n"},
    {"delete_top_part", "top=1\r\n[s]\r\nk=v\r\n", {{"", nullptr, nullptr}}, "[s]\r\nk=v\r\n"},
    {"delete_empty_top_part_rewrites", "[s]\nk = v\n", {{"", nullptr, nullptr}}, "[s]\r\nk=v\r\n"},
    {"later_unnamed_header_dropped",
     "[a]\r\nx=1\r\n[]\r\ne=4\r\n[b]\r\ny=1\r\n",
     {{"b", "y", "2"}, {"a", "e", "5"}},
     "[a]\r\nx=1\r\ne=5\r\n[b]\r\ny=2\r\n"},
    {"delete_joins_empty_names",
     "[x]\r\n=a\r\nword\r\n=b\r\nz=1\r\n",
     {{"x", "word", nullptr}},
     "[x]\r\n=a\r\n=b\r\nz=1\r\n"},
    {"joined_empty_names_read_back_as_one",
     "[x]\r\n=a\r\nword\r\n=b\r\nz=1\r\n",
     {{"x", "word", nullptr}, {"x", "z", "2"}},
     "[x]\r\n=a\r\nz=2\r\n"},
    {"duplicates_written_in_the_first",
     "[d]\r\nk=1\r\nk=2\r\n[e]\r\n[d]\r\nk=3\r\n",
     {{"d", "k", "new"}, {"d", "m", "M"}, {"d", "k", nullptr}, {"d", "k", "again"}},
     "[d]\r\nk=again\r\nm=M\r\n[e]\r\n[d]\r\nk=3\r\n"},
    {"delete_first_duplicate_section",
     "[d]\r\nk=1\r\n[e]\r\n[d]\r\nk=3\r\n",
     {{"d", nullptr, nullptr}, {"d", "k", "4"}},
     "[e]\r\n[d]\r\nk=4\r\n"},
    {"deletes_in_missing_file_create_nothing",
     std::nullopt,
     {{"s", "k", nullptr}, {"s", nullptr, nullptr}, {"", nullptr, nullptr}},
     std::nullopt},
    {"set_and_delete_in_new_file", std::nullopt, {{"s", "k", "v"}, {"s", nullptr, nullptr}}, ""},
    {"utf8_mark_kept",
     "\xEF\xBB\xBF[s]\r\nk=v\r\n",
     {{"s", "new", "n"}},
     "\xEF\xBB\xBF[s]\r\nk=v\r\nnew=n\r\n"},
    {"utf16_kept",
     "\xFF\xFE[\0s\0]\0\r\0\n\0k\0=\0v\0\r\0\n\0"s,
     {{"s", "n", "w"}, {"s", "k", "x"}},
     "\xFF\xFE[\0s\0]\0\r\0\n\0k\0=\0x\0\r\0\n\0n\0=\0w\0\r\0\n\0"s},
    {"utf16_big_endian_kept",
     "\xFE\xFF\0[\0s\0]\0\r\0\n\0k\0=\0v"s,
     {{"s", "n", "w"}},
     "\xFE\xFF\0[\0s\0]\0\r\0\n\0k\0=\0v\0\r\0\n\0n\0=\0w\0\r\0\n"s},
    {"bytes_without_mark_pass_through",
     "[s]\r\nk=<\x01\x7F\x80\x81\xA0\xC3\xA4\xFF>\r\n",
     {{"s", "k2", "\x80\x81\xFF"}, {"s", "\x81\xFF", "hi"}},
     "[s]\r\nk=<\x01\x7F\x80\x81\xA0\xC3\xA4\xFF>\r\nk2=\x80\x81\xFF\r\n\x81\xFF=hi\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Files, ProfileWriteTest, ::testing::ValuesIn(kWriteCases),
                         [](const ::testing::TestParamInfo<WriteCase>& info) {
                           return std::string(info.param.label);
                         });

// ---------------------------------------------------------------- the name rule

// ProfileNamesEqual says two names are one exactly when the store takes them for one section:
// a section written under one spelling is read under the other. Pairs with non-ASCII letters
// (in the code page on Windows, in UTF-8 on Linux) find where the two stores differ; the *MultiByte
// test runs again under a double-byte code page on Windows, where "\x83\x41" and "\x83\x61" are two
// characters whose second bytes are letters.
void ExpectNamesEqualAsTheStoreFindsThem(const std::string& path) {
  // The last pair is written with one escape for each byte, since the two bytes only mean one
  // character under a double-byte code page.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"demo", "DEMO"},   {"Board_1", "bOARD_1"},     {"demo", "demo2"},
      {"a-b", "a_b"},     {"\xC9t\xE9", "\xE9T\xC9"}, {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89"},
      {"\xC4x", "\xE4X"}, {"\x83\x41", "\x83\x61"},
  };
  for (const auto& [written, read] : pairs) {
    // Starts each pair without a file, so the section just written is the only one the read can
    // find. Removing a file that does not exist is no error, which covers the first round.
    std::filesystem::remove(std::filesystem::u8path(path));
    ASSERT_TRUE(ProfileWriteString(written.c_str(), "k", "v", path.c_str()));
    char buffer[8] = {};
    // With an empty default, "v" means that the section was found and an empty buffer that it was
    // not.
    ProfileGetString(read.c_str(), "k", "", buffer, sizeof buffer, path.c_str());
    // Compares two yes-or-no answers, so a pair the store keeps apart passes as long as
    // ProfileNamesEqual also says no. No expected answer is written down for a pair, because it
    // may differ between platforms.
    EXPECT_EQ(std::string(buffer) == "v", platform::ProfileNamesEqual(written, read))
        << written << " / " << read;
  }
}

TEST_F(ProfileFileTest, NamesEqualExactlyWhenTheStoreFindsOneUnderTheOther) {
  ExpectNamesEqualAsTheStoreFindsThem(Path());
}

// Has the same body as the test above; the ending of its name is what lets a *MultiByte filter
// pick it for the second run.
TEST_F(ProfileFileTest, NamesEqualExactlyWhenTheStoreFindsOneUnderTheOtherMultiByte) {
  ExpectNamesEqualAsTheStoreFindsThem(Path());
}

// ---------------------------------------------------------------- failures and odd arguments

TEST_F(ProfileFileTest, WriteIntoMissingFolderFailsAndCreatesNothing) {
  std::string path = dir_.File("nodir") + "/x.ini";
  EXPECT_FALSE(ProfileWriteString("s", "k", "v", path.c_str()));
  // A delete fails here because the folder is missing. In an existing folder without the file, the
  // same delete succeeds and creates nothing, as the write table expects.
  EXPECT_FALSE(ProfileWriteString("s", "k", nullptr, path.c_str()));
  EXPECT_FALSE(ProfileWriteBatch({{"s", "k", "v"}}, path.c_str()));
  EXPECT_FALSE(FileExists(dir_.File("nodir")));
  char buffer[8];
  // Reading has no failure of its own: a path that cannot be opened gives the default, so the
  // result is the 3 characters of DEF.
  EXPECT_EQ(ProfileGetString("s", "k", "DEF", buffer, sizeof buffer, path.c_str()), 3u);
  EXPECT_STREQ(buffer, "DEF");
}

// A path that exists but is a folder must behave like a missing file for reads, with the default
// for a value and 0 for a section, while writing to it reports failure.
TEST_F(ProfileFileTest, FolderInPlaceOfTheFileIsNotWritten) {
  std::string path = dir_.File("adir");
  std::filesystem::create_directory(std::filesystem::u8path(path));
  EXPECT_FALSE(ProfileWriteString("s", "k", "v", path.c_str()));
  char buffer[8];
  EXPECT_EQ(ProfileGetString("s", "k", "DEF", buffer, sizeof buffer, path.c_str()), 3u);
  EXPECT_EQ(ProfileGetSection("s", buffer, sizeof buffer, path.c_str()), 0u);
}

// A false result is not always a failure: with all three arguments null the call is a flush, and
// it returns false too. Callers cannot use the return value to tell whether a flush worked.
TEST_F(ProfileFileTest, NullSectionWritesNothing) {
  std::string path = Path();
  EXPECT_FALSE(ProfileWriteString(nullptr, "k", "v", path.c_str()));
  // The flush form reports 0 as well.
  EXPECT_FALSE(ProfileWriteString(nullptr, nullptr, nullptr, path.c_str()));
  EXPECT_FALSE(FileExists(path));
}

// Checks the return value alone; whether an empty batch touches the file is left open.
TEST_F(ProfileFileTest, EmptyBatchSucceeds) { EXPECT_TRUE(ProfileWriteBatch({}, Path().c_str())); }

// Every call sees the file as it is now: deleted, created again, rewritten.
TEST_F(ProfileFileTest, EachCallSeesTheCurrentFile) {
  std::string path = Path();
  char buffer[16];
  Prepare("[s]\r\nk=one\r\n");
  EXPECT_EQ(ProfileGetString("s", "k", "DEF", buffer, sizeof buffer, path.c_str()), 3u);
  EXPECT_STREQ(buffer, "one");
  std::filesystem::remove(std::filesystem::u8path(path));
  ProfileGetString("s", "k", "DEF", buffer, sizeof buffer, path.c_str());
  EXPECT_STREQ(buffer, "DEF");
  Prepare("[s]\r\nk=two\r\n");
  ProfileGetString("s", "k", "DEF", buffer, sizeof buffer, path.c_str());
  EXPECT_STREQ(buffer, "two");
  // Has the same length as the content before and follows it at once, so neither the file size nor
  // a coarse time stamp would give the change away. A copy kept from the earlier read would still
  // answer "two" here.
  Prepare("[s]\r\nk=TWO\r\n");
  ProfileGetString("s", "k", "DEF", buffer, sizeof buffer, path.c_str());
  EXPECT_STREQ(buffer, "TWO");
  // The write has to start from the current file as well: built on an older copy, it would add j
  // but bring back the lower-case value.
  EXPECT_TRUE(ProfileWriteString("s", "j", "1", path.c_str()));
  EXPECT_EQ(ReadFileBytes(path), "[s]\r\nk=TWO\r\nj=1\r\n");
}

}  // namespace
}  // namespace velmor::test

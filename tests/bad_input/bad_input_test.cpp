// bad_input_test.cpp: every export given texts, buffers and working folders that a host should
// not pass: each gives a clear empty result or refuses, writes nothing outside the buffers it
// was given, and never damages "Emulator.ini".
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Velmor.h"
#include "tests/support/file_access.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

using velmor::test::ReadFileBytes;
using velmor::test::WriteFileBytes;

constexpr char kTarget[] = "vexpress-a9 (Cortex-A9)";
constexpr char kCatalog[] =
    "[arch]\r\na0=arm\r\n"
    "[arm_target]\r\nt0=vexpress-a9 (Cortex-A9)\r\n"
    "[arm_cpu]\r\nc0=cortex-a9\r\n"
    "[mem_type]\r\nm0=MB\r\n"
    "[serial_type]\r\ns0=telnet\r\n"
    "[peri_type]\r\np0=pl011\r\n"
    "[tap_version]\r\nv0=9.0\r\n"
    // No adapter is ever found: the refresh tool is missing, and no adapter has these names.
    "[tap_default]\r\nip=198.51.100.1\r\nmask=255.255.255.0\r\nver=tap_install\r\n"
    "name=vmtnosuch1\r\n"
    "[tap_refresh]\r\nexec=no-such-refresh-tool\r\n"
    "[arm_default]\r\narch=arm\r\ncpu=cortex-a9\r\n"
    "[arm_name]\r\nkeep=keep\r\n"
    "[keep]\r\narch=arm\r\ntarget=vexpress-a9 "
    "(Cortex-A9)\r\ntap=Tap0\r\nknlcmd=console=ttyAMA0\r\n";

constexpr std::size_t kGuard = 16;
constexpr char kUnwritten = '#';

// A host buffer of size bytes with guard bytes on both sides, filled with a byte the library
// never writes.
class Guarded {
 public:
  explicit Guarded(std::size_t size) : size_(size), bytes_(size + 2 * kGuard, kUnwritten) {}
  char* data() { return bytes_.data() + kGuard; }
  std::size_t size() const { return size_; }
  bool GuardsIntact() const {
    for (std::size_t i = 0; i < kGuard; ++i) {
      if (bytes_[i] != kUnwritten || bytes_[kGuard + size_ + i] != kUnwritten) return false;
    }
    return true;
  }
  bool Untouched() const {
    for (char c : bytes_) {
      if (c != kUnwritten) return false;
    }
    return true;
  }
  // The byte at i of the buffer.
  char At(std::size_t i) const { return bytes_[kGuard + i]; }
  std::string Text(std::size_t offset, std::size_t limit) const {
    const char* start = bytes_.data() + kGuard + offset;
    return std::string(start, strnlen(start, limit));
  }

 private:
  std::size_t size_;
  std::vector<char> bytes_;
};

// A record inside guard bytes.
class GuardedRecord {
 public:
  GuardedRecord() : bytes_(sizeof(EmulatorOptions)) {
    std::memset(bytes_.data(), 0, sizeof(EmulatorOptions));
  }
  EmulatorOptions* get() { return reinterpret_cast<EmulatorOptions*>(bytes_.data()); }
  bool GuardsIntact() const { return bytes_.GuardsIntact(); }

 private:
  Guarded bytes_;
};

using SlotList = std::function<int(char* buffer, int capacity, int stride)>;

// Every list export, named, with the arguments that list the catalog above.
std::vector<std::pair<std::string, SlotList>> SlotLists() {
  return {
      {"EnumAllEmulator", [](char* b, int c, int s) { return EnumAllEmulator(nullptr, b, c, s); }},
      {"GetEmulatorTarget",
       [](char* b, int c, int s) { return GetEmulatorTarget(nullptr, b, c, s); }},
      {"GetEmulatorCPU", [](char* b, int c, int s) { return GetEmulatorCPU("arm", b, c, s); }},
      {"GetMemType", GetMemType},
      {"GetSerialType", GetSerialType},
      {"GetPeriType", GetPeriType},
      {"GetTapDrvVer", GetTapDrvVer},
  };
}

// What a host sees of the catalog and of the configuration "keep" through the exports.
std::string CatalogView() {
  std::ostringstream view;
  for (const auto& [name, list] : SlotLists()) {
    Guarded slots(8 * 64);
    const int count = list(slots.data(), 8, 64);
    view << name << " " << count << ":";
    for (int i = 0; i < count && i < 8; ++i) view << " [" << slots.Text(i * 64, 64) << "]";
    view << "\n";
  }
  char arch[32] = "";
  view << "GetArch " << GetArch(kTarget, arch, sizeof arch) << " " << arch << "\n";
  GuardedRecord keep;
  GetEmulatorOptions("keep", keep.get());
  view << "keep " << keep.get()->arch << "|" << keep.get()->target << "|" << keep.get()->tap << "|"
       << keep.get()->knlcmd << "|" << keep.get()->display << "\n";
  return view.str();
}

// Every file and folder under root with the bytes of each file.
std::string TreeSnapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(fs::u8path(root), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string path = it->path().u8string();
    entries[path] = it->is_directory() ? std::string("<folder>") : ReadFileBytes(path);
  }
  std::string text;
  for (const auto& [path, content] : entries) text += path + "\n" + content + "\n";
  return text;
}

void Put(char* field, std::size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}
#define PUT(record, member, text) Put((record)->member, sizeof((record)->member), text)

// A record whose texts are all text, as far as each field holds it.
void FillRecord(EmulatorOptions* record, const std::string& text) {
  PUT(record, name, text);
  PUT(record, arch, "arm");
  PUT(record, target, text);
  PUT(record, cpu, text);
  PUT(record, memtype, text);
  PUT(record, tap, text);
  PUT(record, sd_memtype, text);
  PUT(record, sd_file, text);
  PUT(record, hd_memtype, text);
  PUT(record, hd_file, text);
  PUT(record, ser_type, text);
  PUT(record, ser_param, text);
  record->peri_num = 1;
  PUT(record, peri_slots[0].peri, text);
  PUT(record, peri_slots[0].peri_param, text);
  PUT(record, os, text);
  PUT(record, initrd, text);
  PUT(record, knlcmd, text);
}

// ---- Texts a host should not pass, through every export that takes a text ----

struct TextCase {
  const char* label;
  std::string text;
  // Whether a record named (and filled) with it is refused by the save.
  bool save_refused;
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.label; }

class BadTextTest : public velmor::test::WorkDirTest,
                    public ::testing::WithParamInterface<TextCase> {
 protected:
  void SetUp() override {
    WorkDirTest::SetUp();
    WriteIni(kCatalog);
    catalog_view_ = CatalogView();
    catalog_tree_ = TreeSnapshot(dir_.path());
  }
  std::string catalog_view_;
  std::string catalog_tree_;
};

TEST_P(BadTextTest, ReadsAndDeletesGiveEmptyResultsAndChangeNothing) {
  const std::string& text = GetParam().text;
  const char* t = text.c_str();

  GuardedRecord loaded;
  EXPECT_EQ(GetEmulatorOptions(t, loaded.get()), 1);
  EXPECT_EQ(std::string(loaded.get()->name, strnlen(loaded.get()->name, 261)), text.substr(0, 260));
  EXPECT_EQ(loaded.get()->display, 1u);
  GuardedRecord defaults;
  SetEmulatorOptDefault(t, defaults.get());
  EXPECT_EQ(defaults.get()->name[0], '\0');
  EXPECT_TRUE(loaded.GuardsIntact() && defaults.GuardsIntact());

  for (const auto& list : {EnumAllEmulator, GetEmulatorTarget, GetEmulatorCPU}) {
    Guarded slots(4 * 64);
    EXPECT_EQ(list(t, slots.data(), 4, 64), 0);
    EXPECT_EQ(list(t, nullptr, 0, 0), 0);
    EXPECT_TRUE(slots.Untouched());
  }
  Guarded arch(32);
  EXPECT_EQ(GetArch(t, arch.data(), 32), 0);
  Guarded address(16);
  EXPECT_EQ(GetEmulatorTapNetWorkIP(t, address.data(), 16), 0);
  Guarded report(64);
  EXPECT_EQ(GetStartEmulatorErrInfo(t, report.data(), 64), 0);
  EXPECT_TRUE(arch.Untouched() && address.Untouched() && report.Untouched());
  // No emulator program: the start gives 0 after its preparations, which find no adapter.
  EXPECT_EQ(StartEmulator(t), 0);

  DelEmulatorOptions(t, "arm");
  DelEmulatorOptions("nosuch", t);
  DelEmulatorOptions(t, t);
  InstallTapNetWork(t);
  ReNameTapNetWork(t, "vmtnosuch2");
  ReNameTapNetWork("vmtnosuch0", t);

  EXPECT_EQ(ReadIni(), kCatalog);
  EXPECT_EQ(CatalogView(), catalog_view_);
  EXPECT_EQ(TreeSnapshot(dir_.path()), catalog_tree_);
}

TEST_P(BadTextTest, SaveRefusesOrKeepsTheCatalogWhole) {
  GuardedRecord record;
  FillRecord(record.get(), GetParam().text);
  SaveEmulatorOptions(record.get());
  EXPECT_TRUE(record.GuardsIntact());
  if (GetParam().save_refused) {
    EXPECT_EQ(ReadIni(), kCatalog);
    return;
  }
  // Stored beside the catalog, listed once, and gone again after its delete.
  const std::string name = GetParam().text.substr(0, 260);
  Guarded slots(4 * 261);
  ASSERT_EQ(EnumAllEmulator("arm", slots.data(), 4, 261), 2);
  EXPECT_EQ(slots.Text(0, 261), "keep");
  EXPECT_EQ(slots.Text(261, 261), name);
  DelEmulatorOptions(name.c_str(), "arm");
  EXPECT_EQ(CatalogView(), catalog_view_);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BadTextTest,
    ::testing::Values(
        TextCase{"Empty", "", true}, TextCase{"Quotes", "a\"b\"c", false},
        TextCase{"OuterQuotes", "\"quoted\"", true},
        TextCase{"OuterSingleQuotes", "'single'", true}, TextCase{"InnerBlank", "two words", false},
        TextCase{"LeadingBlank", " lead", true}, TextCase{"TrailingBlank", "trail\t", true},
        TextCase{"CR", "a\rb", true}, TextCase{"LF", "a\nb", true},
        TextCase{"InjectsASection", "x\r\n[arch]\r\na9=evil", true},
        TextCase{"Bracket", "a]b", false}, TextCase{"OpensWithBracket", "[arch]", true},
        TextCase{"Equals", "k=v", true}, TextCase{"Semicolon", ";c", true},
        TextCase{"CatalogArch", "arch", true}, TextCase{"CatalogInOtherCase", "MEM_TYPE", true},
        TextCase{"CatalogNameList", "arm_name", true},
        TextCase{"CatalogDefaults", "tap_default", true},
        TextCase{"CatalogInstallSection", "tap_install", true},
        TextCase{"HighBytes", "\xff\xfe\x80", false},
        TextCase{"Long32K", std::string(32 * 1024, 'x'), false},
        TextCase{"Long32KThenABreak", std::string(32 * 1024, 'y') + "\r\n[arch]", false}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.label); });

// ---- Buffers of size 0 and 1, and sizes negative to the host ----

struct BufferCase {
  const char* label;
  int capacity;
  int stride;
  // The bytes the lists may write at the start of the buffer; -1: none at all.
  int written;
  // The count each list returns, where it is fixed.
  std::optional<int> count;
};

void PrintTo(const BufferCase& c, std::ostream* out) { *out << c.label; }

class BufferSizeTest : public velmor::test::WorkDirTest,
                       public ::testing::WithParamInterface<BufferCase> {
 protected:
  void SetUp() override {
    WorkDirTest::SetUp();
    WriteIni(kCatalog);
  }
};

TEST_P(BufferSizeTest, ListsWriteOnlyWhatTheBufferHolds) {
  const BufferCase& c = GetParam();
  for (const auto& [name, list] : SlotLists()) {
    // The buffer as large as the host says, or one byte where the sizes describe nothing.
    const bool sized = c.capacity > 0 && c.stride > 0;
    Guarded slots(sized ? static_cast<std::size_t>(c.capacity) * c.stride : 1);
    const int count = list(slots.data(), c.capacity, c.stride);
    if (c.count) {
      EXPECT_EQ(count, *c.count) << name;
    }
    EXPECT_TRUE(slots.GuardsIntact()) << name;
    if (c.written <= 0) {
      EXPECT_TRUE(slots.Untouched()) << name;
    } else {
      for (std::size_t i = static_cast<std::size_t>(c.written); i < slots.size(); ++i) {
        EXPECT_EQ(slots.At(i), kUnwritten) << name << " byte " << i;
      }
    }
  }
  const unsigned capacity = static_cast<unsigned>(c.capacity);
  const unsigned stride = static_cast<unsigned>(c.stride);
  Guarded adapters(c.capacity > 0 && c.stride > 0 ? capacity * stride : 1);
  RefreshTapNetWork(adapters.data(), capacity, stride);
  EXPECT_TRUE(adapters.GuardsIntact());
  if (c.written < 0) {
    EXPECT_TRUE(adapters.Untouched());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, BufferSizeTest,
    ::testing::Values(BufferCase{"NoSlots", 0, 64, -1, 0},
                      BufferCase{"SlotsOfNoBytes", 1, 0, -1, std::nullopt},
                      BufferCase{"OneSlotOfOneByte", 1, 1, 1, 1},
                      BufferCase{"NegativeCapacity", -1, 64, -1, 0},
                      BufferCase{"NegativeStride", 4, -1, -1, std::nullopt},
                      BufferCase{"BothNegative", INT_MIN, INT_MIN, -1, std::nullopt}),
    [](const ::testing::TestParamInfo<BufferCase>& info) { return std::string(info.param.label); });

TEST_F(BufferSizeTest, SingleBuffersOfSizeZeroAndOne) {
  // GetArch finds the target whatever the buffer; it only writes nothing.
  Guarded none(1);
  GetArch(kTarget, none.data(), 0);
  GetArch(kTarget, none.data(), -5);
  GetArch(kTarget, nullptr, 32);
  EXPECT_EQ(GetEmulatorTapNetWorkIP("keep", none.data(), 0), 0);
  EXPECT_EQ(GetEmulatorTapNetWorkIP("keep", none.data(), -1), 0);
  EXPECT_TRUE(none.Untouched());

  EXPECT_EQ(GetStartEmulatorErrInfo("keep", none.data(), 0), 0);
  EXPECT_EQ(GetStartEmulatorErrInfo("keep", none.data(), 1), 0);
  EXPECT_TRUE(none.Untouched());

  Guarded one(1);
  EXPECT_EQ(GetArch(kTarget, one.data(), 1), 1);
  EXPECT_EQ(one.At(0), 'a');
  EXPECT_TRUE(one.GuardsIntact());
}

// ---- Working folders and "Emulator.ini" files that cannot be used ----

struct PlaceCase {
  const char* label;
  // Makes the place under root and gives the working folder to set.
  std::function<std::string(const std::string& root)> make;
  // Whether the catalog can be read there.
  bool readable;
  // Whether a save can be stored there.
  bool writable;
  // What is kept from the library while it is called.
  enum class Blocked { kNothing, kWrites, kReads } block = Blocked::kNothing;
};

// Keeps the library from writing into folder, or from reading its "Emulator.ini", while it
// lives.
class Blocker {
 public:
  Blocker(PlaceCase::Blocked block, const std::string& folder) {
    if (block == PlaceCase::Blocked::kWrites) read_only_.emplace(folder);
    if (block == PlaceCase::Blocked::kReads) {
      unreadable_.emplace((fs::u8path(folder) / "Emulator.ini").u8string());
    }
  }
  std::string error() const {
    if (read_only_) return read_only_->error();
    if (unreadable_) return unreadable_->error();
    return "";
  }

 private:
  std::optional<velmor::test::ReadOnlyFolder> read_only_;
  std::optional<velmor::test::UnreadableFile> unreadable_;
};

std::unique_ptr<Blocker> Block(PlaceCase::Blocked block, const std::string& folder) {
  return std::make_unique<Blocker>(block, folder);
}

void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.label; }

std::string Join(const std::string& folder, const std::string& name) {
  return (fs::u8path(folder) / fs::u8path(name)).u8string();
}

// A working folder under root, with an "Emulator.ini" of these bytes when they are given.
std::string MakeFolder(const std::string& root, const std::optional<std::string>& ini) {
  const std::string folder = Join(root, "work");
  fs::create_directory(fs::u8path(folder));
  if (ini) WriteFileBytes(Join(folder, "Emulator.ini"), *ini);
  return folder;
}

// Binary bytes with no line break, "[" or "=": no section, key or value can come of them.
std::string BinaryBytes() {
  std::string bytes;
  for (int i = 0; i < 600; ++i) {
    const unsigned char c = static_cast<unsigned char>((i * 37 + 11) % 256);
    if (c == '\r' || c == '\n' || c == '[' || c == '=') continue;
    bytes.push_back(static_cast<char>(c));
  }
  return bytes;
}

class UnusablePlaceTest : public velmor::test::WorkDirTest,
                          public ::testing::WithParamInterface<PlaceCase> {};

// StartEmulator is left out here: with no catalog to read, its adapter step would list and
// rename the machine's own adapters (the texts above reach it with a catalog that finds none).
TEST_P(UnusablePlaceTest, GivesEmptyResultsAndDamagesNothing) {
  const PlaceCase& c = GetParam();
  const std::string folder = c.make(dir_.path());
  const std::string before = TreeSnapshot(dir_.path());
  SetCurrentWorkPath(folder.c_str());

  {
    const std::unique_ptr<Blocker> blocker = Block(c.block, folder);
    VELMOR_SKIP_UNLESS(blocker->error().empty(), blocker->error());
    for (const auto& [name, list] : SlotLists()) {
      Guarded slots(4 * 64);
      const int count = list(slots.data(), 4, 64);
      EXPECT_EQ(count, c.readable ? 1 : 0) << name;
      EXPECT_EQ(list(nullptr, 0, 0), count) << name;
      EXPECT_TRUE(c.readable ? slots.GuardsIntact() : slots.Untouched()) << name;
    }
    Guarded arch(32);
    EXPECT_EQ(GetArch(kTarget, arch.data(), 32), c.readable ? 1 : 0);
    GuardedRecord keep;
    EXPECT_EQ(GetEmulatorOptions("keep", keep.get()), 1);
    EXPECT_STREQ(keep.get()->target, c.readable ? kTarget : "");
    GuardedRecord defaults;
    SetEmulatorOptDefault("arm", defaults.get());
    EXPECT_STREQ(defaults.get()->cpu, c.readable ? "cortex-a9" : "");
    Guarded address(16);
    EXPECT_EQ(GetEmulatorTapNetWorkIP("keep", address.data(), 16), 0);
    EXPECT_TRUE(address.Untouched() && keep.GuardsIntact() && defaults.GuardsIntact());
    Guarded report(64);
    EXPECT_EQ(GetStartEmulatorErrInfo("keep", report.data(), 64), 0);
    EXPECT_TRUE(report.Untouched());
    InstallTapNetWork("tap_install");
    ReNameTapNetWork("vmtnosuch0", "vmtnosuch2");
  }
  EXPECT_EQ(TreeSnapshot(dir_.path()), before) << "a read changed something";

  GuardedRecord fresh;
  FillRecord(fresh.get(), "fresh");
  {
    const std::unique_ptr<Blocker> blocker = Block(c.block, folder);
    SaveEmulatorOptions(fresh.get());
    DelEmulatorOptions("keep", "arm");
  }
  if (!c.writable) {
    EXPECT_EQ(TreeSnapshot(dir_.path()), before);
    return;
  }
  GuardedRecord loaded;
  EXPECT_EQ(GetEmulatorOptions("fresh", loaded.get()), 1);
  EXPECT_EQ(std::memcmp(loaded.get(), fresh.get(), sizeof(EmulatorOptions)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Places, UnusablePlaceTest,
    ::testing::Values(
        PlaceCase{"FolderMissing", [](const std::string& root) { return Join(root, "missing"); },
                  false, false},
        PlaceCase{"FolderIsAFile",
                  [](const std::string& root) {
                    WriteFileBytes(Join(root, "plain"), kCatalog);
                    return Join(root, "plain");
                  },
                  false, false},
        PlaceCase{"FolderNotWritable",
                  [](const std::string& root) { return MakeFolder(root, kCatalog); }, true, false,
                  PlaceCase::Blocked::kWrites},
        PlaceCase{"IniIsAFolder",
                  [](const std::string& root) {
                    const std::string folder = MakeFolder(root, std::nullopt);
                    fs::create_directory(fs::u8path(Join(folder, "Emulator.ini")));
                    return folder;
                  },
                  false, false},
        PlaceCase{"IniEmpty", [](const std::string& root) { return MakeFolder(root, ""); }, false,
                  true},
        PlaceCase{"IniBinary",
                  [](const std::string& root) { return MakeFolder(root, BinaryBytes()); }, false,
                  true},
        PlaceCase{"IniNotReadable",
                  [](const std::string& root) { return MakeFolder(root, kCatalog); }, false, false,
                  PlaceCase::Blocked::kReads}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.label); });

}  // namespace

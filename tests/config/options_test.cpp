// options_test.cpp: load, save, delete and defaults of EmulatorOptions through the exports.
#include "config/options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Velmor.h"
#include "config/own_keys.h"
#include "tests/support/test_env.h"

namespace {

using Options = std::unique_ptr<EmulatorOptions>;

// Records go through the exports and come back, and the tests compare them byte for byte or
// compare the ini file's exact text. Blank, Set and Sample build the records; zeroed memory at the
// start and zero-filled fields make the byte comparison meaningful. Load wraps the export that
// reads a record. The fixture supplies the ini file that the exports work on, and tests write it
// directly where they need contents that a save would not produce. Some tests fill a record with a
// marker byte first, to see which bytes a load leaves alone.
Options Blank() { return std::make_unique<EmulatorOptions>(EmulatorOptions{}); }

// Text as long as the field or longer fills it without a NUL: 40 characters put into a 32-byte
// field leave the first 32 and no end. Clearing first removes what a longer earlier text left
// behind.
void Set(char* field, std::size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size));
}
// The size comes from sizeof, so the member must be an array; with a pointer it would give the
// pointer's size.
#define SET(options, member, text) Set((options)->member, sizeof((options)->member), text)

// A record with every field set to something recognisable.
Options Sample(const std::string& name, const std::string& arch = "arm") {
  Options o = Blank();
  SET(o, name, name);
  SET(o, arch, arch);
  SET(o, target, "vexpress-a9 (Cortex-A9)");
  SET(o, cpu, "cortex-a9");
  o->memsz = 256;
  SET(o, memtype, "MB");
  SET(o, tap, "Tap0");
  // Zero differs from the default of 1, so a load that missed this key would show.
  o->display = 0;
  o->sd_sz = 64;
  SET(o, sd_memtype, "MB");
  SET(o, sd_file, "sd.img");
  o->hd_sz = 2;
  SET(o, hd_memtype, "GB");
  SET(o, hd_file, "hd.img");
  o->eSer = 1;
  SET(o, ser_type, "telnet");
  SET(o, ser_param, "4444");
  // Must agree with the slots filled below: a save writes the keys of this many slots.
  o->peri_num = 2;
  SET(o, peri_slots[0].peri, "pl110(lcd)");
  SET(o, peri_slots[0].peri_param, "p0");
  SET(o, peri_slots[1].peri, "usb(usb bus)");
  // An empty parameter is still written, as the line "peri_param1=".
  SET(o, peri_slots[1].peri_param, "");
  SET(o, os, "zImage");
  SET(o, initrd, "rootfs.cpio");
  SET(o, knlcmd, "console=ttyAMA0 root=/dev/ram");
  return o;
}

// The record starts zeroed, so whatever the load does not set reads as zero. A failed call is
// reported, but the test goes on with the record.
Options Load(const char* name) {
  Options o = Blank();
  EXPECT_EQ(GetEmulatorOptions(name, o.get()), 1);
  return o;
}

// Stricter than comparing texts: the bytes after each NUL and the padding count too, so both
// records must have started from zeroed memory.
bool SameRecord(const EmulatorOptions& a, const EmulatorOptions& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

class OptionsTest : public velmor::test::WorkDirTest {};

// A name without a section is no error: the call returns 1, copies the name, sets display to 1 and
// leaves the rest zero.
TEST_F(OptionsTest, UnknownNameLoadsDefaults) {
  Options o = Load("Nothing");
  Options expected = Blank();
  SET(expected, name, "Nothing");
  expected->display = 1;
  EXPECT_TRUE(SameRecord(*o, *expected));
}

TEST_F(OptionsTest, NullArgumentsAreRefused) {
  Options o = Blank();
  EXPECT_EQ(GetEmulatorOptions(nullptr, o.get()), 0);
  EXPECT_EQ(GetEmulatorOptions("x", nullptr), 0);
  SaveEmulatorOptions(nullptr);
  DelEmulatorOptions(nullptr, "arm");
  DelEmulatorOptions(nullptr, nullptr);
  SetEmulatorOptDefault("arm", nullptr);
  // The test never writes the ini file itself, so a file here would mean that a refused call had
  // created one.
  EXPECT_FALSE(velmor::test::FileExists(IniPath()));
}

TEST_F(OptionsTest, SaveThenLoadGivesBackEveryField) {
  Options saved = Sample("Board1");
  SaveEmulatorOptions(saved.get());
  // The second save must find the existing registration and not add another; the count of 1 below
  // shows it.
  SaveEmulatorOptions(saved.get());
  EXPECT_TRUE(SameRecord(*Load("Board1"), *saved));
  char names[4][64] = {};
  EXPECT_EQ(EnumAllEmulator(nullptr, nullptr, 0, 0), 0);  // no "arch" section: nothing listed
  // Listing goes by the architectures in "[arch]", which a save does not write, so the section is
  // added by hand.
  WriteIni(ReadIni() + "[arch]\r\na=arm\r\n");
  EXPECT_EQ(EnumAllEmulator("arm", &names[0][0], 4, 64), 1);  // saved twice, registered once
  EXPECT_STREQ(names[0], "Board1");
}

// The section's own keys are no part of the record: a load ignores them and a host's save of
// the loaded record leaves every one of them where it is, as it leaves a key of no one's.
TEST_F(OptionsTest, KeysTheRecordDoesNotCarryOutliveAHostsSave) {
  SaveEmulatorOptions(Sample("Board1").get());
  std::string own;
  for (const velmor::config::OwnKey& key : velmor::config::kOwnKeys) {
    // Each key gets a value made from its own name, so a swapped or lost value shows in the
    // comparison.
    own += std::string(key.key) + "=v_" + key.key + "\r\n";
  }
  // These lines fall into "[Board1]" because a first save leaves that section last in the file.
  WriteIni(ReadIni() + own + "note=keep\r\n");
  Options loaded = Load("Board1");
  EXPECT_TRUE(SameRecord(*loaded, *Sample("Board1")));
  loaded->memsz = 512;
  SaveEmulatorOptions(loaded.get());
  std::string after = ReadIni();
  // Shows that the save did write, so the next check cannot pass merely because nothing happened.
  EXPECT_NE(after.find("\r\nmemsz=512\r\n"), std::string::npos) << after;
  // Searched as one block: the keys must still be there, unchanged, adjacent and in the same
  // order.
  EXPECT_NE(after.find("\r\n" + own + "note=keep\r\n"), std::string::npos) << after;
}

// A load of some fields of each record sets those as the whole load does, the rest zero.
TEST_F(OptionsTest, ALoadOfSomeFieldsSetsThemAsTheWholeLoad) {
  SaveEmulatorOptions(Sample("Board1").get());
  // Awkward values on purpose: quotes, a number with a leading blank and trailing letters, a text
  // longer than its field and a key given twice. The test states no expected values, only that
  // both kinds of load agree on them. Board3 gets no section and so covers the defaults.
  WriteIni(ReadIni() + "[Board2]\r\narch=\"arm\"\r\nmemsz= 12abc\r\ncpu=" + std::string(300, 'c') +
           "\r\nknlcmd=k\r\nknlcmd=second\r\n");
  const std::vector<std::string> names = {"Board1", "Board2", "Board3"};
  std::size_t index = 0;
  velmor::config::LoadEmulatorFieldsOfEach(
      names,
      {"arch", "target", "cpu", "memsz", "memtype", "display", "knlcmd", "peri0", "no_such_key"},
      [&](const EmulatorOptions& some) {
        // Guards the index below against an extra call. Inside a lambda the ASSERT leaves only
        // this call, not the test.
        ASSERT_LT(index, names.size());
        const std::string& name = names[index++];
        SCOPED_TRACE(name);
        Options whole = Load(name.c_str());
        EXPECT_EQ(std::string(some.name), name);
        EXPECT_EQ(std::string(some.arch), whole->arch);
        EXPECT_EQ(std::string(some.target), whole->target);
        EXPECT_EQ(std::string(some.cpu), whole->cpu);
        EXPECT_EQ(some.memsz, whole->memsz);
        EXPECT_EQ(std::string(some.memtype), whole->memtype);
        EXPECT_EQ(some.display, whole->display);
        EXPECT_EQ(std::string(some.knlcmd), whole->knlcmd);
        // Board1 stores hd_sz=2, so zero here shows that a field not asked for stays unset.
        EXPECT_EQ(some.hd_sz, 0u);
        // "peri0" was asked for without "peri_num", and the slot stays empty although Board1
        // stores a text for it.
        EXPECT_EQ(some.peri_slots[0].peri[0], '\0');
      });
  // Each name was reported, Board3 without a section included.
  EXPECT_EQ(index, names.size());
}

// The exact text pins the layout: the registration comes before the record's section, target
// before arch, and only the two slots counted by peri_num have keys.
TEST_F(OptionsTest, SaveWritesKeysInTheirOrder) {
  SaveEmulatorOptions(Sample("Board1").get());
  EXPECT_EQ(ReadIni(),
            "[arm_name]\r\nBoard1=Board1\r\n"
            "[Board1]\r\ntarget=vexpress-a9 (Cortex-A9)\r\narch=arm\r\ncpu=cortex-a9\r\n"
            "memsz=256\r\nmemtype=MB\r\ntap=Tap0\r\ndisplay=0\r\nsd_sz=64\r\nsd_memtype=MB\r\n"
            "sd_file=sd.img\r\nhd_sz=2\r\nhd_memtype=GB\r\nhd_file=hd.img\r\neSer=1\r\n"
            "ser_type=telnet\r\nser_param=4444\r\nperi_num=2\r\nperi0=pl110(lcd)\r\n"
            "peri_param0=p0\r\nperi1=usb(usb bus)\r\nperi_param1=\r\nos=zImage\r\n"
            "initrd=rootfs.cpio\r\nknlcmd=console=ttyAMA0 root=/dev/ram\r\n");
}

TEST_F(OptionsTest, LoadCutsEachFieldAtItsLimit) {
  std::string long_text(300, 't');
  std::string knlcmd(1100, 'k');
  WriteIni("[B]\r\narch=" + std::string(40, 'a') + "\r\ntarget=" + long_text +
           "\r\nperi_num=1\r\nperi0=" + long_text + "\r\nperi_param0=" + long_text +
           "\r\nknlcmd=" + knlcmd + "\r\n");
  Options o = Blank();
  // A marker in every byte tells what the load wrote from what it left alone, which zeroed memory
  // could not show.
  std::memset(o.get(), 0x5A, sizeof *o);
  ASSERT_EQ(GetEmulatorOptions("B", o.get()), 1);
  EXPECT_EQ(std::string(o->arch, 32), std::string(32, 'a'));  // full field, no NUL
  EXPECT_EQ(std::string(o->target, 260), std::string(260, 't'));
  // The load copies at most 260 bytes and adds no NUL of its own for a text this long. A caller
  // gets a terminated string only if this byte was zero beforehand.
  EXPECT_EQ(o->target[260], 0x5A);  // last byte of a 261-byte field untouched
  EXPECT_EQ(std::string(o->peri_slots[0].peri, 260), std::string(260, 't'));
  EXPECT_EQ(std::string(o->knlcmd, 1024), std::string(1024, 'k'));
  EXPECT_EQ(o->knlcmd[1024], 0x5A);
  EXPECT_EQ(o->pad0_[0], 0x5A);
  EXPECT_EQ(o->peri_slots[1].peri[0], 0x5A);  // slots beyond peri_num untouched
}

TEST_F(OptionsTest, UnterminatedFieldsAreSavedWithinTheirBounds) {
  Options o = Sample("Full");
  // With no NUL in the field, a save that looked for one would run on into the fields that follow.
  std::memset(o->arch, 'a', sizeof o->arch);     // 32 bytes, no NUL
  std::memset(o->peri_slots[0].peri, 'p', 260);  // 260 bytes, no NUL
  std::memset(o->peri_slots[0].peri_param, 'q', 260);
  SaveEmulatorOptions(o.get());
  Options back = Load("Full");
  EXPECT_EQ(std::string(back->arch, 32), std::string(32, 'a'));
  EXPECT_EQ(std::string(back->peri_slots[0].peri, 260), std::string(260, 'p'));
  EXPECT_EQ(std::string(back->peri_slots[0].peri_param, 260), std::string(260, 'q'));
  EXPECT_STREQ(back->target, o->target);  // the field after arch did not leak into it
}

// A save with fewer slots does not remove the keys of the slots dropped. They stay in the file,
// and only the stored peri_num keeps a load from reading them.
TEST_F(OptionsTest, FewerSlotsLeaveTheOldKeysUnread) {
  Options o = Sample("B");
  o->peri_num = 4;
  SET(o, peri_slots[2].peri, "third");
  SET(o, peri_slots[3].peri, "fourth");
  SaveEmulatorOptions(o.get());
  o->peri_num = 2;
  SaveEmulatorOptions(o.get());
  EXPECT_NE(ReadIni().find("peri3=fourth"), std::string::npos);
  Options back = Load("B");
  EXPECT_EQ(back->peri_num, 2u);
  EXPECT_EQ(back->peri_slots[2].peri[0], '\0');
}

// The record has 16 slots, so index 15 is the last. A stored 40 must be cut before the loop over
// the slots, or peri16 would be written past the array.
TEST_F(OptionsTest, StoredSlotCountAboveSixteenIsCut) {
  WriteIni("[B]\r\nperi_num=40\r\nperi15=last\r\nperi16=beyond\r\n");
  Options o = Load("B");
  EXPECT_EQ(o->peri_num, 16u);
  EXPECT_STREQ(o->peri_slots[15].peri, "last");
  EXPECT_EQ(o->os[0], '\0');
}

TEST_F(OptionsTest, ChangingArchRegistersUnderBoth) {
  // Both architectures must be listed, since enumeration with a null name adds up the
  // registrations of those found here.
  WriteIni("[arch]\r\n1=arm\r\n2=mips\r\n");
  Options o = Sample("B");
  SaveEmulatorOptions(o.get());
  SET(o, arch, "mips");
  SaveEmulatorOptions(o.get());
  // The same board counts twice, once under arm and once under mips: a save under a new
  // architecture leaves the old registration.
  EXPECT_EQ(EnumAllEmulator(nullptr, nullptr, 0, 0), 2);
  DelEmulatorOptions("B", "arm");
  EXPECT_EQ(EnumAllEmulator("arm", nullptr, 0, 0), 0);
  // The delete took only the registration under the architecture it was given, so B is still
  // listed for mips.
  EXPECT_EQ(EnumAllEmulator("mips", nullptr, 0, 0), 1);
}

// The match is by exact case, so b1=board1 stays. Of the two equal entries only the first, x,
// goes, and y remains.
TEST_F(OptionsTest, DeleteRemovesSectionAndFirstExactRegistration) {
  WriteIni(
      "[arm_name]\r\nb1=board1\r\nx=Board1\r\ny=Board1\r\nz=Other\r\n"
      "[Board1]\r\ntarget=t\r\n[Other]\r\ntarget=u\r\n");
  DelEmulatorOptions("Board1", "arm");
  EXPECT_EQ(ReadIni(), "[arm_name]\r\nb1=board1\r\ny=Board1\r\nz=Other\r\n[Other]\r\ntarget=u\r\n");
}

TEST_F(OptionsTest, DeleteOfAnUnregisteredNameStillDeletesItsSection) {
  WriteIni("[arm_name]\r\nz=Other\r\n[Board1]\r\ntarget=t\r\n");
  // With a null architecture no registration is removed, but the section still goes.
  DelEmulatorOptions("Board1", nullptr);
  EXPECT_EQ(ReadIni(), "[arm_name]\r\nz=Other\r\n");
}

TEST_F(OptionsTest, DefaultsComeFromTheArchitecturesSection) {
  WriteIni(
      "[arm_default]\r\narch=arm\r\ncpu=cortex-a9\r\nmemsz=128\r\n"
      "[mips_default]\r\narch=mipsel\r\ncpu=24Kf\r\n");
  Options o = Blank();
  // Filled to the last byte, so the check below shows that the whole name field is cleared, not
  // just its first byte.
  std::memset(o->name, 'n', sizeof o->name);
  // A null architecture takes the defaults of arm.
  SetEmulatorOptDefault(nullptr, o.get());
  EXPECT_EQ(std::string(o->name, sizeof o->name), std::string(sizeof o->name, '\0'));
  EXPECT_STREQ(o->cpu, "cortex-a9");
  EXPECT_EQ(o->memsz, 128u);
  // The section has no display key, so the general default of 1 applies.
  EXPECT_EQ(o->display, 1u);
  SetEmulatorOptDefault("mips", o.get());
  EXPECT_STREQ(o->arch, "mipsel");  // from the section, not from the argument
}

// Names that would damage the catalog or could never be listed and loaded again.
struct RefusedName {
  // Becomes part of the test's name, where GoogleTest takes only letters, digits and underscores;
  // the refused names themselves would not do.
  const char* label;
  std::string name;
};

void PrintTo(const RefusedName& c, std::ostream* os) { *os << c.label; }

// WithParamInterface adds the parameter to a fixture that is already a Test; deriving from
// TestWithParam as well would bring in Test twice.
class RefusedSaveTable : public OptionsTest, public ::testing::WithParamInterface<RefusedName> {};

// The refused names below derive from these entries: arm reserves names such as arm_target, MB
// reserves MB_sz, vexpress-a9 reserves vexpress-a9_cpu, and the ver value names the section
// tap_install.
const char kCatalog[] =
    "[arch]\r\na=arm\r\n[arm_target]\r\nt=vexpress-a9\r\n[mem_type]\r\nm=MB\r\n"
    "[MB_sz]\r\nsz=M\r\n[tap_default]\r\nname=Tap0\r\nver=tap_install\r\n"
    "[tap_install]\r\nexec=tapinstall.exe\r\n";

TEST_P(RefusedSaveTable, WritesNothing) {
  WriteIni(kCatalog);
  Options o = Sample("x");
  SET(o, name, GetParam().name);
  SaveEmulatorOptions(o.get());
  // The whole file is compared, so neither a section nor a registration may have been written
  // before the refusal.
  EXPECT_EQ(ReadIni(), kCatalog);
}

// First come names that would break the ini syntax or lose their outer blanks, then names of
// catalog sections, fixed or built from an entry. Some differ only in case, since "ARCH" would
// reach the same section as "arch". A name is reserved even when its section is absent, as with
// arm_cpu.
INSTANTIATE_TEST_SUITE_P(
    Names, RefusedSaveTable,
    ::testing::Values(
        RefusedName{"empty", ""}, RefusedName{"equals", "a=b"}, RefusedName{"bracket", "[x]"},
        RefusedName{"semicolon", ";x"}, RefusedName{"leading_blank", " x"},
        RefusedName{"trailing_tab", "x\t"}, RefusedName{"cr", "a\rb"}, RefusedName{"lf", "a\nb"},
        RefusedName{"fixed_section", "arch"}, RefusedName{"other_case", "ARCH"},
        RefusedName{"tap_default", "tap_default"}, RefusedName{"peri_param", "peri_param"},
        RefusedName{"arch_target", "arm_target"}, RefusedName{"arch_name", "arm_name"},
        RefusedName{"arch_qemu", "arm_qemu"}, RefusedName{"arch_cpu", "arm_cpu"},
        RefusedName{"arch_default", "arm_default"}, RefusedName{"unit", "MB_sz"},
        RefusedName{"machine_cpu", "vexpress-a9_cpu"},
        RefusedName{"machine_cpu_case", "VEXPRESS-A9_Cpu"}, RefusedName{"install", "tap_install"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(OptionsTest, LineBreakInAnyTextRefusesTheWholeRecord) {
  WriteIni(kCatalog);
  for (int field = 0; field < 3; ++field) {
    Options o = Sample("Board1");
    // Written as it stands, this text would end the knlcmd line and start a section of its own.
    if (field == 0) SET(o, knlcmd, "console=x\r\n[injected]\r\nevil=1");
    if (field == 1) SET(o, peri_slots[1].peri_param, "p\nq");
    if (field == 2) SET(o, arch, "arm\r\n[x]");
    SaveEmulatorOptions(o.get());
    EXPECT_EQ(ReadIni(), kCatalog) << "field " << field;
  }
}

// A delete applies the same protection as a save, in any letter case, and even when the
// architecture given is a valid one.
TEST_F(OptionsTest, CatalogSectionsAreNeverDeleted) {
  WriteIni(kCatalog);
  for (const char* name :
       {"arch", "arm_target", "MB_sz", "tap_install", "Tap_Default", "vexpress-a9_cpu", ""}) {
    DelEmulatorOptions(name, "arm");
  }
  EXPECT_EQ(ReadIni(), kCatalog);
}

TEST_F(OptionsTest, OverlongNamesReadAsMissingAndChangeNothing) {
  WriteIni(kCatalog);
  // Far longer than any field of the record or any name the catalog holds.
  std::string huge(40000, 'n');
  Options o = Load(huge.c_str());
  // The name is cut to its field, while the rest of the record is that of an unknown name.
  EXPECT_EQ(std::string(o->name, 260), huge.substr(0, 260));
  EXPECT_EQ(o->display, 1u);
  SetEmulatorOptDefault(huge.c_str(), o.get());
  DelEmulatorOptions(huge.c_str(), huge.c_str());
  EXPECT_EQ(GetEmulatorCPU(huge.c_str(), nullptr, 0, 0), 0);
  EXPECT_EQ(EnumAllEmulator(huge.c_str(), nullptr, 0, 0), 0);
  char arch[8] = {};
  EXPECT_EQ(GetArch(huge.c_str(), arch, sizeof arch), 0);
  EXPECT_EQ(ReadIni(), kCatalog);
}

}  // namespace

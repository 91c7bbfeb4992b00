// command_line_test.cpp: the emulator's parameter text, piece by piece, and the texts it is
// made of: templates, the image tool's request, the emulator's folder.
#include "launch/command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "config/ini.h"
#include "launch/adapter_assignment.h"
#include "launch/disk_image.h"
#include "launch/program_lookup.h"
#include "launch/template_text.h"
#include "platform/text.h"
#include "process/command_line.h"
#include "tests/launch/launch_fixture.h"

namespace velmor::launch {
namespace {

using test::BaseRecord;
using test::SetText;

// One template, the value put into it and the exact text that must come out, blanks included.
struct TemplateCase {
  const char* label;
  const char* template_text;
  const char* value;
  const char* expected;
};

// GoogleTest finds this overload through the type's namespace and shows the label in its messages
// in place of the raw bytes of the struct.
void PrintTo(const TemplateCase& c, std::ostream* os) { *os << c.label; }

class TemplateTest : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(TemplateTest, FirstPercentSTakesTheValueAndNothingElseIsConverted) {
  EXPECT_EQ(FillTemplate(GetParam().template_text, GetParam().value), GetParam().expected);
}

// In "100%% %s" the doubled percent sign becomes one and the value follows: "100% x". The value
// "%s %n" goes in as it stands and is not searched again, so text typed by a user can't act as a
// template. An empty value still uses up the %s and leaves the blank before it. The labels become
// part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Templates, TemplateTest,
    ::testing::Values(TemplateCase{"Plain", "-serial %s", "stdio", "-serial stdio"},
                      TemplateCase{"NoConversion", "QEMU", "Board1", "QEMU"},
                      TemplateCase{"PercentPercent", "100%% %s", "x", "100% x"},
                      TemplateCase{"SecondPercentSStays", "%s and %s", "a", "a and %s"},
                      // printf would write through %n and read a missing argument for %d.
                      TemplateCase{"OtherConversionsStay", "%n%d %x %s %", "v", "%n%d %x v %"},
                      TemplateCase{"ValueIsNotATemplate", "[%s]", "%s %n", "[%s %n]"},
                      TemplateCase{"EmptyValue", "-device %s", "", "-device "}),
    [](const auto& info) { return info.param.label; });

// The digits at the end are read as one number, so 9 becomes 10 and the name grows by a character,
// while 099 becomes 100. A name without digits at its end gets a 1, and so does an empty name.
TEST(NextAdapterNameTest, TrailingNumberCountedUpOrOneAppended) {
  EXPECT_EQ(NextAdapterName("Tap0"), "Tap1");
  EXPECT_EQ(NextAdapterName("Tap9"), "Tap10");
  EXPECT_EQ(NextAdapterName("Tap099"), "Tap100");
  EXPECT_EQ(NextAdapterName("work-tap"), "work-tap1");
  EXPECT_EQ(NextAdapterName(""), "1");
}

TEST(ImageToolTest, RequestQuotesThePathAndWritesTheSizeUnsigned) {
  // The unit follows the number without a blank, so the tool gets the size as one argument.
  EXPECT_EQ(ImageToolParameters("sd.img", 64, "M"), "create \"sd.img\" 64M");
  // 3000000000 is above 2147483647, the largest signed 32-bit number; formatted as signed it would
  // come out as -1294967296. With an empty unit the number stands alone.
  EXPECT_EQ(ImageToolParameters("my images\\sd card.img", 3000000000u, ""),
            "create \"my images\\sd card.img\" 3000000000");
  // A quote or a backslash at the end would otherwise change the tool's arguments.
  EXPECT_EQ(ImageToolParameters("a\"b.img", 1, "G"), "create \"a\\\"b.img\" 1G");
  // The path ends in one backslash, and the result has two before the closing quote. With a single
  // one the quote would count as part of the path, and the size would be drawn into the same
  // argument.
  EXPECT_EQ(ImageToolParameters("images\\", 1, "G"), "create \"images\\\\\" 1G");
}

TEST(OutputFolderTest, ProgramFolderUnderTheWorkingDirectory) {
  // Expected folders are built with the platform's own separator, so the same checks hold on
  // Windows and Linux.
  const std::string sep(1, platform::PathSeparator());
  // A program named without a folder, or not named at all, gives the working directory itself.
  EXPECT_EQ(EmulatorOutputFolder("W", "qemu-system-arm"), "W");
  EXPECT_EQ(EmulatorOutputFolder("W", ""), "W");
  EXPECT_EQ(EmulatorOutputFolder("W", "emu/bin/qemu.exe"), "W" + sep + "emu" + sep + "bin");
  // Backslashes divide folders on Linux too, since a catalog may have been written on Windows.
  EXPECT_EQ(EmulatorOutputFolder("W", "emu\\bin\\qemu.exe"), "W" + sep + "emu" + sep + "bin");
  // Slashes in the working directory are turned into the platform's separator as well, not just
  // those of the program's path.
  EXPECT_EQ(EmulatorOutputFolder("C:/work", "emu/qemu.exe"), "C:" + sep + "work" + sep + "emu");
}

// A case is a small change to the base record and the whole parameter text it must give, so one
// wrong blank is enough to fail it.
struct FormatCase {
  const char* label;
  std::function<void(EmulatorOptions&)> change;
  const char* expected;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.label; }

// The launch catalog (its last section "peri_param") and a template that opens quotes around
// its value.
const std::string kCatalog =
    std::string(test::kLaunchCatalog) + "quoted=-drive \"file=%s\",if=sd\n";

// Both tests below take the same cases, so a case added to the list is checked as text and as a
// list of arguments.
class FormatTest : public test::WorkDirTest, public ::testing::WithParamInterface<FormatCase> {};

// Besides the text, this checks that formatting is free of side effects: neither the record nor
// the ini file may change.
TEST_P(FormatTest, PiecesInTheirOrder) {
  WriteIni(kCatalog);
  EmulatorOptions record = BaseRecord();
  GetParam().change(record);
  // Copied after the case's change, so the comparison below sees just what the formatting does.
  const EmulatorOptions before = record;
  EXPECT_EQ(FormatEmulatorCommandLine(config::CIni(IniPath()), record), GetParam().expected);
  EXPECT_EQ(std::memcmp(&before, &record, sizeof record), 0);
  EXPECT_EQ(ReadIni(), kCatalog);
}

// Every reader takes the list; the start passes the text: the text must give exactly the list.
TEST_P(FormatTest, TheTextSplitsIntoExactlyTheListsArguments) {
  WriteIni(kCatalog);
  EmulatorOptions record = BaseRecord();
  GetParam().change(record);
  const EmulatorCommandLine line = EmulatorCommandLineOf(config::CIni(IniPath()), record);
  EXPECT_EQ(ParameterText(line), GetParam().expected);
  EXPECT_EQ(process::SplitCommandLine(ParameterText(line)), Arguments(line));
  // The joined text can split correctly even if an argument is booked under the wrong neighbour,
  // so each piece must also split into its own arguments.
  for (const ArgumentPiece& piece : line.pieces) {
    EXPECT_EQ(process::SplitCommandLine(piece.text), piece.arguments) << piece.text;
  }
}

// These are macros because adjacent string literals join at compile time, which lets a case put
// its own text between them. The second blank before -cpu belongs to that piece: the case with an
// empty cpu has one blank after the machine.
#define VELMOR_MAIN " -name \"Board1\" -M \"vexpress-a9\"  -cpu \"cortex-a9\" -kernel \"board.bin\""
// Linux' QEMU runs the host's adapter scripts unless told not to; the Windows one has none.
#ifdef _WIN32
#define VELMOR_NO_SCRIPTS ""
#else
#define VELMOR_NO_SCRIPTS ",script=no,downscript=no"
#endif
// Tap0 needs no quotes. In the last two cases the adapter's name holds a blank or a quote, and
// then the quotes go round the whole argument from tap,ifname= to the script options. A comma in
// the name is doubled there, as "My Tap,,2", because QEMU splits this argument at single commas.
#define VELMOR_NET " -m 128M -net nic -net tap,ifname=Tap0" VELMOR_NO_SCRIPTS
// Expected from the unchanged base record: no display, so -nographic, and a kernel without a
// command line, so an -append with an empty value.
#define VELMOR_BASE VELMOR_MAIN VELMOR_NET " -nographic -append \"\""

// The text of a case follows the fixed order of the pieces: name, machine, cpu, kernel, initrd,
// memory, network, display, append, SD card, hard disk, serial port, peripherals.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, FormatTest,
    ::testing::Values(
        FormatCase{"NoDisplayNoKernelCommandLine", [](EmulatorOptions&) {}, VELMOR_BASE},
        FormatCase{"DisplayNoKernelCommandLine", [](EmulatorOptions& r) { r.display = 1; },
                   VELMOR_MAIN VELMOR_NET " -append \"console=tty0\""},
        FormatCase{"NoDisplayWithKernelCommandLine",
                   [](EmulatorOptions& r) { SetText(r.knlcmd, "root=/dev/mmcblk0 rw"); },
                   VELMOR_MAIN VELMOR_NET " -nographic -append \" root=/dev/mmcblk0 rw\""},
        FormatCase{"DisplayWithKernelCommandLine",
                   [](EmulatorOptions& r) {
                     // A display value of 7 gives the same text as 1. The console setting comes
                     // first, then a blank, then the user's text; without a display the blank
                     // stays, which is why the case before expects " root=/dev/mmcblk0 rw".
                     r.display = 7;
                     SetText(r.knlcmd, "root=/dev/mmcblk0");
                   },
                   VELMOR_MAIN VELMOR_NET " -append \"console=tty0 root=/dev/mmcblk0\""},
        // Kept as the catalog writes it, though QEMU refuses a machine name with a blank.
        FormatCase{"BlankBeforeTheDescriptionStays",
                   [](EmulatorOptions& r) { SetText(r.target, "vexpress-a9 (ARM)"); },
                   " -name \"Board1\" -M \"vexpress-a9 \"  -cpu \"cortex-a9\" -kernel "
                   "\"board.bin\"" VELMOR_NET " -nographic -append \"\""},
        FormatCase{"TargetWithoutDescriptionIsTheMachine",
                   [](EmulatorOptions& r) {
                     // There is no bracket to cut at, so the whole text is the machine name.
                     SetText(r.target, "versatilepb");
                     SetText(r.cpu, "arm926");
                   },
                   " -name \"Board1\" -M \"versatilepb\"  -cpu \"arm926\" -kernel "
                   "\"board.bin\"" VELMOR_NET " -nographic -append \"\""},
        FormatCase{"TargetOfADescriptionOnly",
                   [](EmulatorOptions& r) { SetText(r.target, "(nothing)"); },
                   " -name \"Board1\" -M \"\"  -cpu \"cortex-a9\" -kernel "
                   "\"board.bin\"" VELMOR_NET " -nographic -append \"\""},
        FormatCase{"SizesAreUnsigned",
                   [](EmulatorOptions& r) {
                     r.memsz = 3000000000u;
                     // GB is shortened to the suffix G. KB in the next case gives the bare number
                     // 128.
                     SetText(r.memtype, "GB");
                   },
                   VELMOR_MAIN " -m 3000000000G -net nic -net tap,ifname=Tap0" VELMOR_NO_SCRIPTS
                               " -nographic "
                               "-append \"\""},
        FormatCase{"UnitWithoutSuffix", [](EmulatorOptions& r) { SetText(r.memtype, "KB"); },
                   VELMOR_MAIN " -m 128 -net nic -net tap,ifname=Tap0" VELMOR_NO_SCRIPTS
                               " -nographic -append \"\""},
        FormatCase{"EmptyCpuKernelAndInitrdAreLeftOut",
                   [](EmulatorOptions& r) {
                     // Without a cpu and a kernel, both options go together with their values, and
                     // -append goes with the kernel; -nographic stays, as it depends on the
                     // display alone.
                     SetText(r.cpu, "");
                     SetText(r.os, "");
                   },
                   " -name \"Board1\" -M \"vexpress-a9\"" VELMOR_NET " -nographic"},
        // QEMU refuses -append without -kernel, so a firmware or flash board could never start.
        FormatCase{"NoKernelNoAppendWhateverTheKernelCommandLine",
                   [](EmulatorOptions& r) {
                     SetText(r.os, "");
                     // With the display on there is no -nographic either, and the console setting
                     // has nowhere to go without -append, so -sd follows the network directly.
                     r.display = 1;
                     SetText(r.knlcmd, "quiet");
                     SetText(r.sd_file, "sd.img");
                   },
                   " -name \"Board1\" -M \"vexpress-a9\"  -cpu \"cortex-a9\"" VELMOR_NET
                   " -sd \"sd.img\""},
        // QEMU reads a single ',' in -name as the start of its next parameter.
        FormatCase{"CommasOfTheNameAreDoubled",
                   [](EmulatorOptions& r) { SetText(r.name, "board,v2,"); },
                   " -name \"board,,v2,,\" -M \"vexpress-a9\"  -cpu \"cortex-a9\" -kernel "
                   "\"board.bin\"" VELMOR_NET " -nographic -append \"\""},
        // A template value with blanks stays one argument; one without them comes out as it
        // stands; inside quotes the template opened only its quotes need escaping.
        FormatCase{"TemplateValuesAreQuotedWhenTheyNeedIt",
                   [](EmulatorOptions& r) {
                     r.eSer = 1;
                     SetText(r.ser_param, "file:my serial.log");
                     r.peri_num = 3;
                     // The template is looked up by the name before the bracket: this slot and the
                     // third, which says plain "pl110", both give -device.
                     SetText(r.peri_slots[0].peri, "pl110(LCD controller)");
                     SetText(r.peri_slots[0].peri_param, "my flash.img");
                     SetText(r.peri_slots[1].peri, "quoted");
                     SetText(r.peri_slots[1].peri_param, "a b\\\"c\\");
                     SetText(r.peri_slots[2].peri, "pl110");
                     SetText(r.peri_slots[2].peri_param, "pl110,id=lcd");
                   },
                   VELMOR_BASE " -serial \"file:my serial.log\" -device \"my flash.img\" "
                               "-drive \"file=a b\\\\\\\"c\\\\\",if=sd -device pl110,id=lcd"},
        FormatCase{"InitrdWithAValue", [](EmulatorOptions& r) { SetText(r.initrd, "initrd.gz"); },
                   VELMOR_MAIN " -initrd \"initrd.gz\"" VELMOR_NET " -nographic -append \"\""},
        // The -sd piece depends on the path alone; SD card before hard disk.
        FormatCase{"ImagesAfterTheKernelCommandLine",
                   [](EmulatorOptions& r) {
                     SetText(r.sd_file, "sd.img");
                     // A hard disk size of 0 does not suppress -hda: the path decides here too.
                     r.hd_sz = 0;
                     // A backslash in the middle of a path stays single, because it has no special
                     // meaning unless a quote follows.
                     SetText(r.hd_file, "disks\\hard disk.img");
                   },
                   VELMOR_BASE " -sd \"sd.img\" -hda \"disks\\hard disk.img\""},
        FormatCase{"SizeWithoutPathGivesNoPiece", [](EmulatorOptions& r) { r.sd_sz = 64; },
                   VELMOR_BASE},
        FormatCase{"SerialThenPeripheralsInSlotOrder",
                   [](EmulatorOptions& r) {
                     r.eSer = 1;
                     SetText(r.ser_param, "stdio");
                     r.peri_num = 4;
                     SetText(r.peri_slots[0].peri, "pl110(LCD controller)");
                     SetText(r.peri_slots[0].peri_param, "pl110,id=lcd");
                     // This slot sets no parameter, and the result keeps the template's %s as it
                     // stands. The serial port differs: in the next case its empty parameter is
                     // filled in and leaves "-serial " with nothing after it.
                     SetText(r.peri_slots[1].peri, "pl110(LCD controller)");
                     SetText(r.peri_slots[2].peri, "plain(fixed device)");
                     // The parameter does not show up in the result, as this peripheral's template
                     // has no %s to take it.
                     SetText(r.peri_slots[2].peri_param, "ignored");
                     // A peripheral without a template in the catalog adds no argument, and the
                     // launch text is still made.
                     SetText(r.peri_slots[3].peri, "unknown(no template)");
                     SetText(r.peri_slots[3].peri_param, "x");
                     // Beyond peri_num: never used.
                     SetText(r.peri_slots[4].peri, "pl110(LCD controller)");
                   },
                   VELMOR_BASE " -serial stdio -device pl110,id=lcd -device %s -device fixed "},
        FormatCase{"SerialWithEmptyParameter", [](EmulatorOptions& r) { r.eSer = 1; },
                   VELMOR_BASE " -serial "},
        FormatCase{"TemplateWithOtherConversions",
                   [](EmulatorOptions& r) {
                     r.peri_num = 1;
                     SetText(r.peri_slots[0].peri, "odd");
                     // The first %s takes the v; the later %s and the %d and %n before it come out
                     // unchanged.
                     SetText(r.peri_slots[0].peri_param, "v");
                   },
                   VELMOR_BASE " -x %d %n % v %s"},
        // A '"' or a '\' before a closing quote would change the arguments QEMU receives.
        FormatCase{"QuotesAndTrailingBackslashesStayInTheirValue",
                   [](EmulatorOptions& r) {
                     SetText(r.name, "Board \"1\"");
                     // The backslash after C: stays single, and the one at the end is doubled
                     // because the closing quote follows it.
                     SetText(r.os, "C:\\boards\\");
                     SetText(r.sd_file, "my dir\\");
                     r.display = 1;
                     // The quotes inside the kernel's command line are escaped, so -append still
                     // receives one argument with the quotes in it.
                     SetText(r.knlcmd, "init=\"/bin/sh\"");
                   },
                   " -name \"Board \\\"1\\\"\" -M \"vexpress-a9\"  -cpu \"cortex-a9\" -kernel "
                   "\"C:\\boards\\\\\"" VELMOR_NET
                   " -append \"console=tty0 init=\\\"/bin/sh\\\"\" -sd \"my dir\\\\\""},
        FormatCase{"AdapterNameWithBlanksAndCommas",
                   [](EmulatorOptions& r) { SetText(r.tap, "My Tap,2"); },
                   VELMOR_MAIN " -m 128M -net nic -net \"tap,ifname=My Tap,,2" VELMOR_NO_SCRIPTS
                               "\" -nographic "
                               "-append \"\""},
        FormatCase{"AdapterNameWithAQuote", [](EmulatorOptions& r) { SetText(r.tap, "a\"b,c"); },
                   VELMOR_MAIN " -m 128M -net nic -net \"tap,ifname=a\\\"b,,c" VELMOR_NO_SCRIPTS
                               "\" -nographic "
                               "-append \"\""}),
    [](const auto& info) { return info.param.label; });

class CommandLineListTest : public test::WorkDirTest {};

// The slot tells peripherals apart; the other sources have 0 there.
struct PieceOfArgument {
  ArgumentSource source;
  std::uint32_t slot;
  std::vector<std::string> arguments;
};

// What each piece came from, and each template split once into whole arguments.
TEST_F(CommandLineListTest, EachPieceSaysWhatItCameFrom) {
  // The added lines fall into [peri_param], the catalog's last section, and so become templates
  // named flag and tree.
  WriteIni(kCatalog + "flag=-semihosting\ntree=-dtb %s\n");
  EmulatorOptions record = BaseRecord();
  SetText(record.initrd, "initrd.gz");
  SetText(record.sd_file, "sd.img");
  SetText(record.hd_file, "hd.img");
  record.eSer = 1;
  SetText(record.ser_param, "stdio");
  record.peri_num = 2;
  SetText(record.peri_slots[0].peri, "flag");
  SetText(record.peri_slots[1].peri, "tree(device tree)");
  // The blank in this value must not divide it: the template -dtb %s gives two arguments, not
  // three.
  SetText(record.peri_slots[1].peri_param, "my board.dtb");
  const EmulatorCommandLine line = EmulatorCommandLineOf(config::CIni(IniPath()), record);
  // The second -net ends the network piece, while its value is a piece of its own, so the argument
  // with the adapter's name can be told from the fixed ones. The empty string after -append is a
  // real argument and must stay in the list.
  const std::vector<PieceOfArgument> expected = {
      {ArgumentSource::kName, 0, {"-name", "Board1"}},
      {ArgumentSource::kMachine, 0, {"-M", "vexpress-a9"}},
      {ArgumentSource::kCpu, 0, {"-cpu", "cortex-a9"}},
      {ArgumentSource::kKernel, 0, {"-kernel", "board.bin"}},
      {ArgumentSource::kInitrd, 0, {"-initrd", "initrd.gz"}},
      {ArgumentSource::kMemory, 0, {"-m", "128M"}},
      {ArgumentSource::kNetwork, 0, {"-net", "nic", "-net"}},
      {ArgumentSource::kAdapter, 0, {test::TapArgument("Tap0")}},
      {ArgumentSource::kDisplay, 0, {"-nographic"}},
      {ArgumentSource::kAppend, 0, {"-append", ""}},
      {ArgumentSource::kSd, 0, {"-sd", "sd.img"}},
      {ArgumentSource::kHd, 0, {"-hda", "hd.img"}},
      {ArgumentSource::kSerial, 0, {"-serial", "stdio"}},
      {ArgumentSource::kPeripheral, 0, {"-semihosting"}},
      {ArgumentSource::kPeripheral, 1, {"-dtb", "my board.dtb"}},
  };
  // The loop reads both lists at the same index, so a difference in length has to stop the test
  // here.
  ASSERT_EQ(line.pieces.size(), expected.size()) << ParameterText(line);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Compared as words, so a failure names the sources and does not show bare enum numbers.
    EXPECT_EQ(SourceWord(line.pieces[i].source), std::string(SourceWord(expected[i].source)));
    EXPECT_EQ(line.pieces[i].slot, expected[i].slot) << i;
    EXPECT_EQ(line.pieces[i].arguments, expected[i].arguments) << i;
  }
}

// A template that leaves a quote open would take every later piece into its last argument.
TEST_F(CommandLineListTest, ATemplateThatLeavesAQuoteOpenKeepsItToItself) {
  WriteIni(kCatalog + "open=-drive \"file=%s\nflag=-semihosting\n");
  EmulatorOptions record = BaseRecord();
  record.peri_num = 2;
  SetText(record.peri_slots[0].peri, "open");
  // The blank makes the open quote matter: the value must stay in one piece with file= although
  // the template never closes its quote.
  SetText(record.peri_slots[0].peri_param, "a b.img");
  SetText(record.peri_slots[1].peri, "flag");
  const EmulatorCommandLine line = EmulatorCommandLineOf(config::CIni(IniPath()), record);
  const std::vector<std::string> arguments = Arguments(line);
  // Stepping back three places from the end below needs at least three arguments.
  ASSERT_GE(arguments.size(), 3u);
  // The quote ends with its own piece, so -semihosting from the next slot arrives as a separate
  // argument and not as the tail of the file name.
  EXPECT_EQ(std::vector<std::string>(arguments.end() - 3, arguments.end()),
            (std::vector<std::string>{"-drive", "file=a b.img", "-semihosting"}));
  // The text that is passed on must hold the closing quote as well; a list that is right by itself
  // would not show that.
  EXPECT_EQ(process::SplitCommandLine(ParameterText(line)), arguments) << ParameterText(line);
}

}  // namespace
}  // namespace velmor::launch

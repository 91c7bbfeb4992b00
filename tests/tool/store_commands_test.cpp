// store_commands_test.cpp: list, show, new, set, rm on a copy of the example, and the refusals
// that keep a wrong FIELD=VALUE from reaching the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/own_keys.h"
#include "guest/board_key.h"
#include "platform/file_lock.h"
#include "platform/text_encoding.h"
#include "tests/support/multibyte.h"
#include "tests/tool/tool_fixture.h"

namespace fs = std::filesystem;

namespace velmor::test {
namespace {

using StoreCommands = ToolTest;

// The fixture's store holds one configuration, demo, so text output is one tab-separated line. It
// is compared whole, so an extra column or a second line fails.
TEST_F(StoreCommands, ListShowsTheExampleInTextAndJson) {
  ToolRun run = Velmor({"list"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "demo\tarch=arm\ttarget=vexpress-a9(ARM Versatile Express for Cortex-A9)"
            "\tcpu=cortex-a9\tmemory=128MB\n");
  // --json after the command and before it.
  for (const auto& arguments : {std::vector<std::string>{"list", "--json"},
                                std::vector<std::string>{"--json", "list", "--arch", "arm"}}) {
    // The text form joins size and unit as 128MB. JSON keeps them apart, with memsz as a number
    // and memtype as a string.
    Json list = VelmorJson(arguments);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["name"], "demo");
    EXPECT_EQ(list[0]["memsz"], 128);
    EXPECT_EQ(list[0]["memtype"], "MB");
  }
}

TEST_F(StoreCommands, ListJsonIsLaidOutAsEveryOtherDocument) {
  // A name and texts that JSON escapes or converts, beside the example's plain ones.
  const std::string name = "odd \"q\" back\\slash\ttab";
  // A configuration exists for list once its name stands in the architecture's name section, here
  // arm_name, with the name as both key and value. The fields go into a section called after the
  // configuration itself.
  SetIni("arm_name", name, name.c_str());
  SetIni(name, "arch", "arm");
  // A lone 0xE9 before a blank is not valid UTF-8, and 0x01 is a control character that JSON must
  // escape. The blank after \x01 also ends the escape: without it the e of "end" would be read as
  // another hex digit.
  SetIni(name, "target", "caf\xE9 \x01 end");
  SetIni(name, "cpu", "cortex-a9");
  SetIni(name, "memsz", "256");
  SetIni(name, "memtype", "MB");
  ToolRun run = Velmor({"list", "--json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  Json list = Json::parse(run.out);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["name"], name);
  EXPECT_EQ(list[1]["memsz"], 256);
  // Parsing the output and dumping it again with an indent of two must give the same bytes. This
  // pins indentation, escaping and the closing newline at once, without spelling the document out
  // here.
  EXPECT_EQ(run.out, list.dump(2) + "\n");
  // An architecture without configurations lists none.
  SetIni("arch", "a1", "arm2");
  // Here arm2 is listed as an architecture but has no arm2_name section. That is success with an
  // empty array, unlike an unlisted architecture, which is refused with exit code 1. The note goes
  // to standard error, so standard output stays parseable.
  run = Velmor({"list", "--arch", "arm2", "--json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "[]\n");
  EXPECT_EQ(run.err, "no configurations of the architecture 'arm2' in " + IniPath() + "\n");
}

TEST_F(StoreCommands, AnEmptyListSaysSoOnStandardError) {
  // Removing demo, the example's one configuration, leaves a store that is valid but empty.
  ASSERT_EQ(Velmor({"rm", "demo"}).exit_code, 0);
  // Text mode prints nothing at all, while JSON mode still prints an empty array, so a reader of
  // the JSON gets a document in either case. The note on standard error is the same for both.
  for (const auto& [arguments, out] :
       {std::pair<std::vector<std::string>, std::string>{{"list"}, ""},
        std::pair<std::vector<std::string>, std::string>{{"list", "--json"}, "[]\n"}}) {
    ToolRun run = Velmor(arguments);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, "no configurations in " + IniPath() + "\n");
  }
}

TEST_F(StoreCommands, ShowGivesEveryFieldInSaveOrder) {
  ToolRun run = Velmor({"show", "demo"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The order of lines is part of what is checked. The peripheral slots follow peri_num, two of
  // them for peri_num=2, and os, initrd, knlcmd and ready_text come after them. Fields without a
  // value still get a line, as tap= does. Three longer values are read from the file instead of
  // being repeated here.
  EXPECT_EQ(run.out,
            "name=demo\ntarget=vexpress-a9(ARM Versatile Express for Cortex-A9)\narch=arm\n"
            "cpu=cortex-a9\nmemsz=128\nmemtype=MB\ntap=\ndisplay=0\nsd_sz=64\nsd_memtype=MB\n"
            "sd_file=demo-sd.img\nhd_sz=0\nhd_memtype=MB\nhd_file=\neSer=1\nser_type=chardev\n"
            "ser_param=chardev:serial0\nperi_num=2\n"
            "peri0=console(the serial line as a socket for velmor console, with its log)\n"
            "peri_param0=" +
                IniValue("demo", "peri_param0") +
                "\n"
                "peri1=audiodev(the sound codec's host backend)\nperi_param1=none\nos=" +
                IniValue("demo", "os") +
                "\ninitrd=\nknlcmd=\nready_text=" + IniValue("demo", "ready_text") + "\n");
  Json demo = VelmorJson({"show", "demo", "--json"});
  // In JSON the numbers are numbers, and the periN and peri_paramN pairs are folded into one
  // array, whose length here equals peri_num.
  EXPECT_EQ(demo["sd_sz"], 64);
  EXPECT_EQ(demo["display"], 0);
  EXPECT_EQ(demo["peripherals"].size(), 2u);
}

TEST_F(StoreCommands, NewStartsFromTheArchitectureDefaults) {
  // An argument is split at its first equals sign only. "knlcmd=console=ttyAMA0 quiet" gives the
  // field knlcmd the value "console=ttyAMA0 quiet", and "peri_param0=base=utc" gives base=utc.
  ToolRun run =
      Velmor({"new", "board2", "--arch", "arm", "memsz=256", "knlcmd=console=ttyAMA0 quiet",
              "peri_num=1", "peri0=rtc(clock, such as base=utc)", "peri_param0=base=utc"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  Json board = VelmorJson({"show", "board2", "--json"});
  EXPECT_EQ(board["arch"], "arm");
  EXPECT_EQ(board["cpu"], "cortex-a9");  // from [arm_default]
  EXPECT_EQ(board["memsz"], 256);
  EXPECT_EQ(board["knlcmd"], "console=ttyAMA0 quiet");
  EXPECT_EQ(board["peripherals"],
            Json::parse(R"j([{"peri":"rtc(clock, such as base=utc)","peri_param":"base=utc"}])j"));
  // The new section alone would not be enough: the name also has to be registered under its
  // architecture, or list would not find it.
  EXPECT_EQ(IniValue("arm_name", "board2"), "board2");
}

TEST_F(StoreCommands, SetOfTheArchitectureLeavesNoStaleRegistration) {
  // The entry in the arch section is what makes arm2 known. Without it the set below would be
  // refused, as arch=mips is in the table of refusals.
  SetIni("arch", "a1", "arm2");
  SetIni("arm2_target", "t0", "virt(ARM Virtual Machine)");
  ToolRun run = Velmor({"set", "demo", "arch=arm2", "target=virt(ARM Virtual Machine)"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // IniValue gives "<missing>" for a key that is absent, which keeps it apart from a key that is
  // present with an empty value. The name must leave arm_name as well as enter arm2_name, or demo
  // would be listed under both architectures.
  EXPECT_EQ(IniValue("arm_name", "demo"), "<missing>");
  EXPECT_EQ(IniValue("arm2_name", "demo"), "demo");
  EXPECT_EQ(VelmorJson({"list", "--arch", "arm", "--json"}), Json::array());
  Json moved = VelmorJson({"show", "demo", "--json"});
  EXPECT_EQ(moved["arch"], "arm2");
  EXPECT_EQ(moved["sd_file"], "demo-sd.img");  // the other fields survive the move
}

// The move writes the registration and the keys given, not the section from nothing: keys the
// record does not carry stay, and so do slots beyond peri_num.
TEST_F(StoreCommands, SetOfTheArchitectureKeepsKeysTheRecordDoesNotCarry) {
  SetIni("arch", "a1", "arm2");
  SetIni("arm2_target", "t0", "virt(ARM Virtual Machine)");
  // Both keys are written straight into the file, because set would refuse them: note is no field,
  // and slot 2 lies beyond demo's peri_num=2.
  SetIni("demo", "note", "bench board, do not reflash");
  SetIni("demo", "peri2", "rtc(clock, such as base=utc)");
  ToolRun run = Velmor({"set", "demo", "arch=arm2", "target=virt(ARM Virtual Machine)"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(IniValue("demo", "note"), "bench board, do not reflash");
  EXPECT_EQ(IniValue("demo", "peri2"), "rtc(clock, such as base=utc)");
  EXPECT_EQ(IniValue("demo", "arch"), "arm2");
  EXPECT_EQ(IniValue("arm2_name", "demo"), "demo");
}

// The store's sections do not care about letter case, so neither do the commands: each finds
// the configuration under any spelling and works on its registered one.
TEST_F(StoreCommands, ConfigurationsAreFoundInAnyLetterCase) {
  Json shown = VelmorJson({"show", "DEMO", "--json"});
  EXPECT_EQ(shown["name"], "demo");
  ASSERT_EQ(Velmor({"set", "Demo", "memsz=64"}).exit_code, 0);
  EXPECT_EQ(IniValue("demo", "memsz"), "64");
  // The emulator is named by the registered spelling, which ps and stop look for.
  Json arguments = VelmorJson({"cmdline", "dEmO", "--json"})["arguments"];
  // The emulator's arguments are a flat array, so the value of -name is the element after it. The
  // two assertions stop the test before the iterator is read at or past the end.
  auto name_option = std::find(arguments.begin(), arguments.end(), "-name");
  ASSERT_NE(name_option, arguments.end()) << arguments.dump();
  ASSERT_NE(name_option + 1, arguments.end());
  EXPECT_EQ(*(name_option + 1), "demo");
  // Both parts have to go under the other spelling: the registration in arm_name and the section
  // with the fields.
  ASSERT_EQ(Velmor({"rm", "DEMO"}).exit_code, 0);
  EXPECT_EQ(IniValue("arm_name", "demo"), "<missing>");
  EXPECT_EQ(IniValue("demo", "target"), "<missing>");
}

// Each set writes only the fields it names, so two at once of different fields both last.
TEST_F(StoreCommands, ConcurrentSetsOfDifferentFieldsBothLast) {
  // A lost update depends on timing, so the race is run twenty times. Each round uses new values:
  // round 3 writes memsz=203 and cpu=cpu3, so a lost write would leave 202 or cpu2 from the round
  // before and be noticed.
  for (int round = 0; round < 20; ++round) {
    std::string memsz = std::to_string(200 + round);
    std::string cpu = "cpu" + std::to_string(round);
    ToolRun first;
    // The thread writes first through a reference, so first may be read only after join. The other
    // set runs on the test's own thread meanwhile.
    std::thread other([&] { first = Velmor({"set", "demo", "memsz=" + memsz}); });
    ToolRun second = Velmor({"set", "demo", "cpu=" + cpu});
    other.join();
    // The assertions come after the join because a failed one returns from the test, and
    // destroying a thread that is still joinable would end the whole program.
    ASSERT_EQ(first.exit_code, 0) << first.err;
    ASSERT_EQ(second.exit_code, 0) << second.err;
    ASSERT_EQ(IniValue("demo", "memsz"), memsz) << "round " << round;
    ASSERT_EQ(IniValue("demo", "cpu"), cpu) << "round " << round;
  }
}

// A section that no architecture lists is someone's data: new does not write into it.
TEST_F(StoreCommands, NewLeavesAnUnlistedSectionOfThatNameAlone) {
  // The section is written as Notes and asked for as notes, so the clash has to be found without
  // regard to letter case. Comparing the whole file also catches a stray registration in arm_name.
  SetIni("Notes", "text", "flash with care");
  std::string before = Ini();
  ToolRun run = Velmor({"new", "notes", "--arch", "arm"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("[notes] that no architecture lists"), std::string::npos) << run.err;
  EXPECT_EQ(Ini(), before);
}

TEST_F(StoreCommands, AMachineNameAloneBecomesTheCatalogsTarget) {
  // The machine is the part of a target before its parenthesis. Given virt alone, set looks
  // through the architecture's targets and stores the full text of the one that matches.
  ASSERT_EQ(Velmor({"set", "demo", "target=virt"}).exit_code, 0);
  EXPECT_EQ(IniValue("demo", "target"), "virt(ARM Virtual Machine)");
  ASSERT_EQ(Velmor({"new", "b2", "--arch", "arm", "target=vexpress-a9"}).exit_code, 0);
  EXPECT_EQ(IniValue("b2", "target"), "vexpress-a9(ARM Versatile Express for Cortex-A9)");
  // With two targets of that machine the text stays as given: which one is meant is unknown.
  SetIni("arm_target", "t2", "virt(ARM Virtual Machine, second)");
  // An ambiguous machine is not an error. The set succeeds and replaces the full text stored
  // earlier with the bare virt.
  ASSERT_EQ(Velmor({"set", "demo", "target=virt"}).exit_code, 0);
  EXPECT_EQ(IniValue("demo", "target"), "virt");
}

// The adapter's own host address: keys of the section that the record does not carry.
TEST_F(StoreCommands, TapAddressKeysAreShownWrittenAndRemoved) {
  ToolRun made =
      Velmor({"new", "b2", "--arch", "arm", "tap_ip=192.168.8.1", "tap_mask=255.255.255.0"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  EXPECT_EQ(IniValue("b2", "tap_ip"), "192.168.8.1");
  ToolRun shown = Velmor({"show", "b2"});
  // The leading newline and the joined pair require two whole lines, one directly after the other,
  // with the address before the mask.
  EXPECT_NE(shown.out.find("\ntap_ip=192.168.8.1\ntap_mask=255.255.255.0\n"), std::string::npos)
      << shown.out;
  // Only tap_ip and memsz are named, so the mask given to new must come through unchanged.
  ASSERT_EQ(Velmor({"set", "b2", "tap_ip=10.0.3.1", "memsz=64"}).exit_code, 0);
  Json b2 = VelmorJson({"show", "b2", "--json"});
  EXPECT_EQ(b2["tap_ip"], "10.0.3.1");
  EXPECT_EQ(b2["tap_mask"], "255.255.255.0");
  EXPECT_EQ(b2["memsz"], 64);
  // Empty: back to [tap_default]'s address.
  ASSERT_EQ(Velmor({"set", "b2", "tap_ip=", "tap_mask="}).exit_code, 0);
  // An empty value deletes the key rather than storing an empty one. JSON then leaves the member
  // out altogether, where the record's own empty fields are still printed.
  EXPECT_EQ(IniValue("b2", "tap_ip"), "<missing>");
  EXPECT_EQ(IniValue("b2", "tap_mask"), "<missing>");
  EXPECT_FALSE(VelmorJson({"show", "b2", "--json"}).contains("tap_ip"));
  // Without them show prints what it always did.
  EXPECT_EQ(Velmor({"show", "demo"}).out.find("tap_ip"), std::string::npos);
}

// Every own key of the section in one table: set and new write it, show prints it in text and
// JSON after the record's fields, an empty value removes it, and the list of fields that an
// unknown field's refusal gives names it. A key that only the start writes is shown but not set.
TEST_F(StoreCommands, EveryOwnKeyOfTheSectionIsSetShownAndRemoved) {
  // The misspelt memsize draws the refusal that lists the known fields. It is fetched once and
  // then searched for each key in the loop.
  std::string refusal = Velmor({"set", "demo", "memsize=1"}).err;
  // The keys come from the table itself, so one added to kOwnKeys is covered here without a new
  // test. A new kind of value needs its own sample below, or it gets the plain text.
  for (const config::OwnKey& own : config::kOwnKeys) {
    SCOPED_TRACE(own.key);
    // Each kind gets a value its check accepts. The text sample has blanks inside, which are
    // allowed, and none at its ends, where a blank would be refused.
    const std::string value = own.value == config::OwnKeyValue::kAddress ? "10.4.4.1"
                              : own.value == config::OwnKeyValue::kMask  ? "255.255.0.0"
                              : own.value == config::OwnKeyValue::kFlag  ? "1"
                                                                         : "board ready (1+1)";
    const std::string assignment = std::string(own.key) + "=" + value;
    if (!own.settable) {
      // The blank before the key keeps it from being found as the tail of a longer word in the
      // list.
      EXPECT_EQ(refusal.find(" " + std::string(own.key)), std::string::npos) << refusal;
      ToolRun set = Velmor({"set", "demo", assignment});
      EXPECT_EQ(set.exit_code, 2);
      EXPECT_NE(set.err.find("written by the start"), std::string::npos) << set.err;
      EXPECT_EQ(IniValue("demo", own.key), "<missing>");
      // The value is put into the file directly, in the place of the start that would write it, so
      // that show can be checked for a key set does not accept.
      SetIni("demo", own.key, value.c_str());
      EXPECT_EQ(VelmorJson({"show", "demo", "--json"})[own.key], value);
      continue;
    }
    EXPECT_NE(refusal.find(" " + std::string(own.key)), std::string::npos) << refusal;
    // Prefixing the key gives every round a configuration name of its own, so no new fails because
    // the name is taken.
    ToolRun made = Velmor({"new", std::string("n_") + own.key, "--arch", "arm", assignment});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    EXPECT_EQ(IniValue(std::string("n_") + own.key, own.key), value);
    // An own key and an ordinary field go into one command, which shows that both are written by
    // the same set.
    ToolRun set = Velmor({"set", "demo", assignment, "memsz=64"});
    ASSERT_EQ(set.exit_code, 0) << set.err;
    EXPECT_EQ(IniValue("demo", own.key), value);
    ToolRun shown = Velmor({"show", "demo"});
    EXPECT_NE(shown.out.find("\nknlcmd=\n"), std::string::npos) << shown.out;
    // Newlines on both sides make this a match of the whole line, so a longer value or a key with
    // a prefix does not pass.
    EXPECT_NE(shown.out.find("\n" + assignment + "\n"), std::string::npos) << shown.out;
    Json json = VelmorJson({"show", "demo", "--json"});
    EXPECT_EQ(json[own.key], value);
    EXPECT_EQ(json["memsz"], 64);
    ASSERT_EQ(Velmor({"set", "demo", std::string(own.key) + "="}).exit_code, 0);
    EXPECT_EQ(IniValue("demo", own.key), "<missing>");
    EXPECT_FALSE(VelmorJson({"show", "demo", "--json"}).contains(own.key));
  }
}

#ifndef _WIN32
// JSON carries only whole UTF-8 text, so the tool makes no name that it could not print back.
TEST_F(StoreCommands, NamesThatAreNotUtf8AreRefused) {
  std::string before = Ini();
  // Three ways to be invalid: a lead byte with nothing after it, an overlong form of the slash,
  // and an encoded surrogate, U+D800. A check that looks only at the shape of lead and
  // continuation bytes would let the last two through.
  for (const std::string& name :
       {std::string("caf\xE9"), std::string("\xC0\xAF"), std::string("x\xED\xA0\x80")}) {
    ToolRun run = Velmor({"new", name, "--arch", "arm"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("UTF-8"), std::string::npos) << run.err;
  }
  EXPECT_EQ(Ini(), before);
  // The same word in proper UTF-8 is accepted, so the refusal is about the encoding and not about
  // characters outside ASCII.
  ToolRun accented = Velmor({"new", "caf\xC3\xA9", "--arch", "arm"});
  EXPECT_EQ(accented.exit_code, 0) << accented.err;
}
#endif

TEST_F(StoreCommands, ValuesThatFillTheirFieldAreKeptWhole) {
  // These are the largest values accepted: 260 and 1024 characters, and 4294967295 for a number.
  // The refusals below use 261, 1025 and 4294967296, so the two tests together fix each limit from
  // both sides.
  std::string cpu(260, 'c');
  std::string knlcmd(1024, 'k');
  ToolRun run = Velmor({"set", "demo", "cpu=" + cpu, "knlcmd=" + knlcmd, "memsz=4294967295"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  Json demo = VelmorJson({"show", "demo", "--json"});
  EXPECT_EQ(demo["cpu"], cpu);
  EXPECT_EQ(demo["knlcmd"], knlcmd);
  // The unsigned literal matters: a size passed through a signed 32-bit integer would come out as
  // -1.
  EXPECT_EQ(demo["memsz"], 4294967295u);
}

TEST_F(StoreCommands, RmRemovesTheSectionAndItsRegistrations) {
  // A registration left under a second architecture by an older host goes too.
  SetIni("arch", "a1", "arm2");
  SetIni("arm2_name", "demo", "demo");
  // The command names no architecture, so rm has to look for the name under each listed one and
  // not stop at the first registration found.
  ToolRun run = Velmor({"rm", "demo"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(IniValue("demo", "target"), "<missing>");
  EXPECT_EQ(IniValue("arm_name", "demo"), "<missing>");
  EXPECT_EQ(IniValue("arm2_name", "demo"), "<missing>");
  EXPECT_EQ(Velmor({"show", "demo"}).exit_code, 1);
}

// A saved state goes with its configuration: a new board of the name never restores it.
TEST_F(StoreCommands, RmDropsTheSavedState) {
  const fs::path folder = fs::u8path(IniPath()).parent_path();
  for (const char* file : {"demo.quick-state", "demo.quick-match", "demo.quick-log"}) {
    ASSERT_TRUE(WriteFileBytes((folder / file).u8string(), "saved"));
  }
  // This state belongs to another configuration in the same folder, so rm must choose by name and
  // not clear out all files of the kind.
  ASSERT_TRUE(WriteFileBytes((folder / "other.quick-state").u8string(), "saved"));
  ToolRun run = Velmor({"rm", "demo"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  for (const char* file : {"demo.quick-state", "demo.quick-match", "demo.quick-log"}) {
    EXPECT_FALSE(fs::exists(folder / file)) << file;
  }
  EXPECT_TRUE(fs::exists(folder / "other.quick-state"));
}

// The files the host made for a configuration go with it; the files its fields name are the
// user's and stay, even where one bears a name the host would give its own.
struct OwnFilesCase {
  // Also the name of the generated test, so it must be unique and made of letters, digits and
  // underscores, as GoogleTest demands.
  const char* label;
  std::vector<std::pair<std::string, std::string>> fields;  // of demo, set before the rm
  std::string serial_log;            // in place of the serial line's demo-serial.log
  bool real_key;                     // demo.key as the start makes it, else the user's text
  // A file name from the list of own files, or empty when the case holds no lock.
  std::string held;                  // a lock the test holds over the rm
  std::vector<std::string> removed;  // of the files below
  std::vector<std::string> kept;
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const OwnFilesCase& c, std::ostream* out) { *out << c.label; }

// The test creates each of these before the rm, and the first case copies the list as the files to
// be removed. It has to stand above the table of cases, since objects in one source file are
// initialised from top to bottom.
const std::vector<std::string> kOwnFilesOfDemo = {"demo.key",
                                                  ".velmor-demo.console.lock",
                                                  ".velmor-demo.log-start",
                                                  "demo.quick-state",
                                                  "demo.quick-state.partial",
                                                  "demo.quick-match",
                                                  "demo.quick-log",
                                                  "demo.quick-started",
                                                  "demo.qmp",
                                                  "demo.stdout.txt",
                                                  "demo.stderr.txt"};

// The first case protects nothing, so all own files go. In the second a held lock keeps its file
// while the rest is removed. In the third, sd_file and the serial line's log point at names the
// host would use, and demo.key holds plain text instead of a made key, so these three files stay.
const OwnFilesCase kOwnFilesCases[] = {
    {"AllOwnFilesGo", {}, "demo-serial.log", true, "", kOwnFilesOfDemo, {}},
    {"AHeldLockStays",
     {},
     "demo-serial.log",
     true,
     ".velmor-demo.console.lock",
     {"demo.key", ".velmor-start-demo.lock", "demo.quick-state"},
     {".velmor-demo.console.lock"}},
    {"TheUsersFilesOfOwnNamesStay",
     {{"sd_file", ".velmor-demo.log-start"}},
     "demo.quick-log",
     false,
     "",
     {".velmor-demo.console.lock", "demo.quick-state", "demo.quick-state.partial",
      "demo.quick-match", "demo.quick-started", "demo.qmp", "demo.stdout.txt", "demo.stderr.txt",
      ".velmor-start-demo.lock"},
     {"demo.key", ".velmor-demo.log-start", "demo.quick-log"}},
};

class RmOwnFiles : public ToolTest, public ::testing::WithParamInterface<OwnFilesCase> {};

TEST_P(RmOwnFiles, RmRemovesTheHostsFilesOfTheConfigurationAlone) {
  const OwnFilesCase& c = GetParam();
  for (const auto& [key, value] : c.fields) SetIni("demo", key, value.c_str());
  std::string serial = IniValue("demo", "peri_param0");
  const std::size_t log = serial.find("demo-serial.log");
  ASSERT_NE(log, std::string::npos) << serial;
  // The 15 is the length of "demo-serial.log". Only the log's name within the parameter changes:
  // in the third case it becomes demo.quick-log, in the others it is replaced by itself.
  SetIni("demo", "peri_param0", serial.replace(log, 15, c.serial_log).c_str());
  for (const std::string& file : kOwnFilesOfDemo) {
    ASSERT_TRUE(WriteFileBytes(dir_.File(file), "made")) << file;
  }
  // The file so far holds the text "made", which stands for a user's own. For a real key it is
  // deleted first so that EnsureBoardKey creates it. An empty return means success.
  if (c.real_key) {
    ASSERT_TRUE(fs::remove(fs::u8path(dir_.File("demo.key"))));
    ASSERT_EQ(guest::EnsureBoardKey(dir_.path(), "demo"), "");
  }
  // Declared outside the block so that the lock is still held while rm runs and while the files
  // are checked.
  std::shared_ptr<const platform::HeldFileLock> held;
  if (!c.held.empty()) {
    std::string why;
    held = platform::HoldFileLock(dir_.File(c.held), &why);
    ASSERT_TRUE(held) << why;
  }
  // The user's files and another configuration's own ones.
  const std::vector<std::string> others = {"demo-sd.img",
                                           "demo-serial.log",
                                           "demo.console",
                                           "other.key",
                                           ".velmor-other.console.lock",
                                           "other.quick-state"};
  for (const std::string& file : others) ASSERT_TRUE(WriteFileBytes(dir_.File(file), "mine"));
  ToolRun run = Velmor({"rm", "demo"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The start lock in some of these lists is not created by this test. It has to be absent
  // afterwards, so an rm that takes such a lock must not leave its file behind.
  for (const std::string& file : c.removed) EXPECT_FALSE(FileExists(dir_.File(file))) << file;
  for (const std::string& file : c.kept) EXPECT_TRUE(FileExists(dir_.File(file))) << file;
  for (const std::string& file : others) {
    // The content is compared, not mere existence, so a file emptied or written anew would fail
    // too.
    EXPECT_EQ(ReadFileBytes(dir_.File(file)), "mine") << file;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RmOwnFiles, ::testing::ValuesIn(kOwnFilesCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(StoreCommands, AReadOnlyFileIsRefusedWithTheReasonBeforeAnyChange) {
  std::string before = Ini();
  // Write permission is taken from owner, group and others alike. The three commands below are
  // otherwise valid, which leaves the read-only file as the one reason to refuse them.
  fs::permissions(fs::u8path(IniPath()),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  for (const auto& arguments : {std::vector<std::string>{"set", "demo", "memsz=64"},
                                std::vector<std::string>{"new", "b", "--arch", "arm"},
                                std::vector<std::string>{"rm", "demo"}}) {
    ToolRun run = Velmor(arguments);
    EXPECT_EQ(run.exit_code, 1) << arguments[0];
    EXPECT_NE(run.err.find("velmor: cannot change " + IniPath() + ": it is read-only"),
              std::string::npos)
        << run.err;
  }
  // Windows does not delete a read-only file, so the permission is given back. The loop uses
  // EXPECT and not ASSERT so that a failure there still reaches this line.
  fs::permissions(fs::u8path(IniPath()), fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(Ini(), before);
}

// Runs a second time under Wine with the double-byte code page 932 (the name says so).
TEST_F(StoreCommands, JsonTextsAreUtf8MultiByte) {
  // Text output returns the bytes as they were given, in the host's encoding. JSON must be UTF-8,
  // so there the expected value is the converted text.
  std::string cpu = "cortex" + TwoByteChar() + "a9";
  ToolRun set = Velmor({"set", "demo", "cpu=" + cpu});
  ASSERT_EQ(set.exit_code, 0) << set.err;
  EXPECT_NE(Velmor({"show", "demo"}).out.find("cpu=" + cpu + "\n"), std::string::npos);
  EXPECT_EQ(VelmorJson({"show", "demo", "--json"})["cpu"], platform::HostTextToUtf8(cpu));
}

// One command line that must fail. Exit code 2 stands for a command line that is wrong in itself,
// such as an unknown field or a missing equals sign. Exit code 1 stands for a well-formed request
// that the store or the value's check turns down.
struct Refusal {
  const char* label;
  std::vector<std::string> arguments;
  int exit_code;
  std::string message;  // a part of standard error
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.label; }

class StoreRefusals : public ToolTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(StoreRefusals, RefusedWithAMessageAndTheFileUntouched) {
  const Refusal& refusal = GetParam();
  std::string before = Ini();
  ToolRun run = Velmor(refusal.arguments);
  EXPECT_EQ(run.exit_code, refusal.exit_code) << run.err;
  std::string message = refusal.message;
  // The table is built before any test has a folder, so it cannot hold the path. Its marker is
  // replaced here by the full message with this run's file.
  if (message == "<missing demo2>") message = "no configuration named 'demo2' in " + IniPath();
  EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // message begins with the tool's name.
  EXPECT_EQ(run.err.rfind("velmor: ", 0), 0u) << run.err;
  EXPECT_EQ(run.out, "");
  // Several cases put a valid assignment before the bad one, such as memsz=64 before colour=red.
  // An unchanged file shows that everything is checked before anything is written.
  EXPECT_EQ(Ini(), before);
}

// Lengths and numbers are one past their limit: 261 for 260, 32 for 31, 17 peripherals for 16. The
// row with peri_param3 breaks two rules, as demo has peri_num=2, yet expects the length message,
// so the length has to be checked before the slot. Names of catalog sections are refused because a
// configuration's section would share theirs.
const Refusal kRefusals[] = {
    {"UnknownConfiguration", {"show", "demo2"}, 1, "<missing demo2>"},
    {"UnknownConfigurationSet", {"set", "demo2", "memsz=1"}, 1, "<missing demo2>"},
    {"UnknownConfigurationRm", {"rm", "demo2"}, 1, "<missing demo2>"},
    {"UnknownField", {"set", "demo", "memsz=64", "colour=red"}, 2, "no field named 'colour'"},
    {"NameIsNoField", {"set", "demo", "name=other"}, 2, "no field named 'name'"},
    {"UnknownFieldNew", {"new", "b", "--arch", "arm", "colour=red"}, 2, "no field named 'colour'"},
    {"AssignmentWithoutField", {"set", "demo", "=128"}, 2, "'=128' is not FIELD=VALUE"},
    {"TextLongerThanItsField",
     {"set", "demo", "cpu=" + std::string(261, 'c')},
     1,
     "holds at most 260"},
    {"KernelCommandLineTooLong",
     {"set", "demo", "knlcmd=" + std::string(1025, 'k')},
     1,
     "holds at most 1024"},
    {"ArchitectureTooLong", {"set", "demo", "arch=" + std::string(32, 'a')}, 1, "holds at most 31"},
    {"PeripheralTooLong",
     {"set", "demo", "peri_param3=" + std::string(260, 'p')},
     1,
     "holds at most 259"},
    {"NumberWithLetters", {"set", "demo", "memsz=12x"}, 1, "not a number"},
    {"NegativeNumber", {"set", "demo", "sd_sz=-1"}, 1, "not a number"},
    {"NumberBeyond32Bits", {"set", "demo", "memsz=4294967296"}, 1, "not a number"},
    {"TooManyPeripherals", {"set", "demo", "peri_num=17"}, 1, "peri_num is at most 16"},
    {"UnknownArchitectureSet", {"set", "demo", "arch=mips"}, 1, "no architecture 'mips'"},
    {"UnknownArchitectureNew", {"new", "b", "--arch", "mips"}, 1, "no architecture 'mips'"},
    {"UnknownArchitectureList", {"list", "--arch", "mips"}, 1, "no architecture 'mips'"},
    {"NameOfACatalogSection", {"new", "arm_qemu", "--arch", "arm"}, 1, "catalog section"},
    {"NameWithEquals", {"new", "a=b", "--arch", "arm"}, 1, "the store refuses"},
    {"NameTooLong", {"new", std::string(261, 'n'), "--arch", "arm"}, 1, "at most 260"},
    {"NameTaken", {"new", "demo", "--arch", "arm"}, 1, "exists already"},
    {"NameTakenInAnotherCase", {"new", "DEMO", "--arch", "arm"}, 1, "'demo' exists already"},
    {"NameOfAMachinesCpuList", {"new", "vexpress-a9_cpu", "--arch", "arm"}, 1, "catalog section"},
    {"NameOfAUnitSection", {"new", "mb_sz", "--arch", "arm"}, 1, "catalog section"},
    {"NameWithATab", {"new", "a\tb", "--arch", "arm"}, 1, "control character 0x09"},
    {"NameWithAnEscape", {"new", "a\x1B[31m", "--arch", "arm"}, 1, "control character 0x1B"},
    {"ValueInQuotes", {"set", "demo", "knlcmd=\"quiet\""}, 1, "quotes"},
    {"ValueWithATrailingBlank", {"set", "demo", "knlcmd=quiet "}, 1, "blank"},
    {"ValueWithALeadingTab", {"set", "demo", "os=\tzImage"}, 1, "blank"},
    {"NewWithAValueInQuotes",
     {"new", "q1", "--arch", "arm", "memsz=64", "knlcmd=\"quiet\""},
     1,
     "quotes"},
    {"SlotBeyondPeriNum", {"set", "demo", "peri2=rtc(clock)"}, 1, "beyond peri_num=2"},
    {"SlotBeyondPeriNumNew",
     {"new", "b", "--arch", "arm", "peri_num=1", "peri_param1=x"},
     1,
     "beyond peri_num=1"},
    {"TapIpNotAnAddress", {"set", "demo", "tap_ip=192.168.7"}, 1, "not a dotted IPv4 address"},
    {"TapIpOutOfRange", {"new", "b", "--arch", "arm", "tap_ip=10.0.0.256"}, 1, "IPv4 address"},
    {"TapMaskWithAGap", {"set", "demo", "tap_mask=255.0.255.0"}, 1, "not a dotted IPv4 mask"},
    {"TapIpWithoutEquals", {"set", "demo", "tap_ip"}, 2, "not FIELD=VALUE"},
    {"QuickBootNotAFlag", {"set", "demo", "quick_boot=yes"}, 1, "neither 0 nor 1"},
    {"ShellPromptInQuotes", {"set", "demo", "shell_prompt=\"# \""}, 1, "quotes"},
    {"TapAssignedBySet", {"new", "b", "--arch", "arm", "tap_assigned=1"}, 2, "by the start"},
    {"AssignmentWithoutEquals", {"set", "demo", "memsz"}, 2, "not FIELD=VALUE"},
    {"UnknownCommand", {"frobnicate"}, 2, "frobnicate"},
    {"UnknownOption", {"list", "--colour"}, 2, "--colour"},
    {"UnknownToolOption", {"--colour", "list"}, 2, "--colour"},
    {"NoCommand", {}, 2, "no command given"},
    {"MissingName", {"show"}, 2, "NAME"},
    {"MissingArch", {"new", "b"}, 2, "--arch"},
    {"SetWithoutFields", {"set", "demo"}, 2, "FIELD=VALUE"},
};

INSTANTIATE_TEST_SUITE_P(Table, StoreRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.label); });

// These tests use no store from the fixture. Help and version must work without any configuration
// file, so they are run with no folder given.
TEST(ToolFrame, HelpVersionAndWorkingDirectory) {
  for (const char* command :
       {"list", "show", "new", "set", "rm", "catalog", "arch", "ps", "stop", "adapters", "ip"}) {
    ToolRun help = RunTool({command, "--help"});
    EXPECT_EQ(help.exit_code, 0) << command;
    EXPECT_NE(help.out.find(std::string("velmor ") + command), std::string::npos) << help.out;
  }
  ToolRun version = RunTool({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.rfind("velmor ", 0), 0u) << version.out;
  for (const auto& arguments : {std::vector<std::string>{"--version", "--json"},
                                std::vector<std::string>{"--json", "--version"}}) {
    ToolRun json = RunTool(arguments);
    EXPECT_EQ(json.exit_code, 0);
    // The last argument turns exceptions off. Output that is not JSON gives a discarded value,
    // which fails the comparison below and prints the text instead of ending the test with a
    // throw.
    Json document = Json::parse(json.out, nullptr, false);
    // The version is cut out of the text form: 7 skips "velmor " and 8 also drops the closing
    // newline. For "velmor 1.2\n", 11 characters long, substr(7, 3) leaves 1.2.
    EXPECT_EQ(document, Json({{"name", "velmor"},
                              {"version", version.out.substr(7, version.out.size() - 8)}}))
        << json.out;
  }

  TempDir empty;
  // An existing folder without the file and a folder that does not exist get different messages,
  // though both exit with 1.
  ToolRun no_ini = RunTool({"-C", empty.path(), "list"});
  EXPECT_EQ(no_ini.exit_code, 1);
  EXPECT_NE(no_ini.err.find("no Emulator.ini in"), std::string::npos) << no_ini.err;
  ToolRun no_folder = RunTool({"-C", empty.File("nothing-here"), "list"});
  EXPECT_EQ(no_folder.exit_code, 1);
  EXPECT_NE(no_folder.err.find("no folder"), std::string::npos) << no_folder.err;
}

TEST(ToolFrame, AWorkingDirectoryThatCannotServeSaysWhy) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("file"), "x"));
  ToolRun file = RunTool({"-C", dir.File("file"), "list"});
  EXPECT_EQ(file.exit_code, 1);
  EXPECT_NE(file.err.find("velmor: '" + dir.File("file") + "' is a file, not a folder"),
            std::string::npos)
      << file.err;

  // A folder with the file's name passes a plain test for existence, so the tool has to look at
  // the kind of entry to give this message.
  fs::create_directory(fs::u8path(dir.File("Emulator.ini")));
  ToolRun folder = RunTool({"-C", dir.path(), "list"});
  EXPECT_EQ(folder.exit_code, 1);
  EXPECT_NE(folder.err.find(" is a folder, not the configuration file"), std::string::npos)
      << folder.err;
  EXPECT_EQ(folder.out, "");
}

// A store that cannot be read must not look like an empty one, which list reports with exit code
// 0. The message has to name the file, with the reason after the colon.
TEST_F(StoreCommands, AnUnreadableFileIsNamedNotListedAsEmpty) {
  ToolRun run = RunToolUnableToRead({"-C", dir_.path(), "list"}, IniPath());
  // The test stops here on -1, since the checks below make sense only with an exit code from the
  // tool itself.
  ASSERT_NE(run.exit_code, -1) << run.err;
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("velmor: cannot read " + IniPath() + ": "), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace velmor::test

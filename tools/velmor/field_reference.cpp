// field_reference.cpp: the descriptions, joined to the field table so that a field added there
// without one shows up with empty texts (and the tool's tests fail).
#include "tools/velmor/field_reference.h"

#include <map>

#include "config/ini_layout.h"
#include "config/own_keys.h"
#include "tools/velmor/fields.h"

namespace velmor::tool {
namespace {

// Builds, once, the list of rows that explains each configuration field to a user. Describe joins
// a Field from the field table to its prose in Descriptions by exact name and computes what the
// table itself can tell: the kind, the byte limit and the default. FieldReferences runs it over
// the head fields, the two runs of peripheral slots and the tail fields, then adds the own keys,
// which bring their texts with them. The join starts from the field table, so an entry of
// Descriptions whose key matches no field or run name is not shown.
struct Description {
  // The three texts must not be null, since Describe assigns them to std::string members. An
  // effect that does not exist is written as "nothing" instead.
  const char* unit;
  const char* meaning;
  const char* command_line;
};

// The map is built at the first call and lives until the program ends. Its lookup is exact, letter
// case included. The two slot entries are keyed by hand and must equal what SlotRun forms from the
// slot count: with 8 slots SlotRun would give "peri0..peri7", and the entry "peri0..peri15" would
// no longer be found.
const std::map<std::string, Description>& Descriptions() {
  static const std::map<std::string, Description> descriptions = {
      {config::kTargetKey,
       {"a target of the catalog list [ARCH_target], whole",
        "The emulated board. The text before \"(\" is QEMU's machine name, the rest a "
        "description; `velmor catalog` lists the targets.",
        "-M MACHINE"}},
      {config::kArchKey,
       {"an architecture of the catalog section [arch]",
        "Chooses the emulator program (\"exec\" of [ARCH_qemu]), the window title and the name "
        "list the configuration is registered in.",
        "which program runs; nothing in the parameters"}},
      {config::kCpuKey,
       {"a CPU model, one of [MACHINE_cpu] where the catalog lists them",
        "The CPU model QEMU emulates.", "-cpu CPU; left out when empty"}},
      {config::kMemSzKey,
       {"the unit named by memtype", "The board's memory size.",
        "-m SIZE followed by the unit's suffix"}},
      {config::kMemTypeKey,
       {"a unit of the catalog list [mem_type] (KB, MB, GB)",
        "The unit of memsz: its section [UNIT_sz] gives the suffix written after the number.",
        "the suffix after the -m number"}},
      {config::kTapKey,
       {"an adapter's connection name",
        "The TAP adapter the board's network card is joined to. Empty: the first start takes "
        "\"name\" of [tap_default] (else Tap0), installs or renames an adapter to bear it and "
        "stores it here.",
        "-net nic -net tap,ifname=NAME"}},
      {config::kDisplayKey,
       {"0 or not 0",
        "0: QEMU opens no window and the board's serial line is QEMU's standard output; any "
        "other value: QEMU shows its window.",
        "0: -nographic, and -append holds knlcmd alone; else -append starts with console=tty0"}},
      {config::kSdSzKey,
       {"the unit named by sd_memtype",
        "The size of the SD-card image made when sd_file does not exist yet; 0: none is made.",
        "nothing; the image tool gets create FILE SIZE before the start"}},
      {config::kSdMemTypeKey,
       {"a unit of [mem_type]", "The unit of sd_sz.", "the suffix of the image tool's size"}},
      {config::kSdFileKey,
       {"a file, relative to the working directory",
        "The SD-card image. Empty: the board has no SD card.", "-sd \"FILE\"; none when empty"}},
      {config::kHdSzKey,
       {"the unit named by hd_memtype",
        "The size of the hard-disk image made when hd_file does not exist yet; 0: none is made.",
        "nothing; the image tool gets create FILE SIZE before the start"}},
      {config::kHdMemTypeKey,
       {"a unit of [mem_type]", "The unit of hd_sz.", "the suffix of the image tool's size"}},
      {config::kHdFileKey,
       {"a file, relative to the working directory",
        "The hard-disk image. Empty: the board has no hard disk.",
        "-hda \"FILE\"; none when empty"}},
      {config::kESerKey,
       {"0 or not 0", "Not 0: the board's serial line is set by ser_param; 0: QEMU's own default.",
        "not 0: the template \"param\" of [serial_param] (such as -serial %s) with ser_param "
        "for %s"}},
      {config::kSerTypeKey,
       {"a type of the catalog list [serial_type]",
        "The kind of serial line as a host's dialog offers it; ser_param must spell the same "
        "kind.",
        "nothing"}},
      {config::kSerParamKey,
       {"QEMU's form of a serial line (stdio, file:NAME, telnet:HOST:PORT,server,nowait)",
        "Where the serial line goes when eSer is not 0.", "the %s of the serial template"}},
      {config::kPeriNumKey,
       {"slots, 0 to 16", "How many peripheral slots are in use, from slot 0 on.",
        "one option per slot in use, in slot order"}},
      {"peri0..peri15",
       {"a type of the catalog list [peri_type], whole",
        "The peripheral of the slot. The text before \"(\" names its template in [peri_param].",
        "the template of the peripheral (such as -pflash %s)"}},
      {"peri_param0..peri_param15",
       {"text in the peripheral's own form", "The value of the slot's template.",
        "the %s of the template; empty: the template as it stands"}},
      {config::kOsKey,
       {"a file, relative to the working directory", "The kernel or board program QEMU loads.",
        "-kernel \"FILE\"; left out when empty"}},
      {config::kInitrdKey,
       {"a file, relative to the working directory", "The initial RAM disk.",
        "-initrd \"FILE\"; left out when empty"}},
      {config::kKnlCmdKey,
       {"text", "The kernel command line.",
        "inside -append \"...\", after console=tty0 when display is not 0"}},
  };
  return descriptions;
}

// The name is passed apart from the field because a row may stand for several fields. For the
// slots, field is slot 0 and supplies the kind and size, while name is the whole run, such as
// "peri0..peri15".
FieldReference Describe(const Field& field, const std::string& name) {
  FieldReference reference;
  reference.name = name;
  reference.kind = field.kind == FieldKind::kNumber ? "number" : "text";
  // A text keeps a NUL inside its field.
  reference.max_bytes = field.kind == FieldKind::kNumber ? 0 : field.size - 1;
  // Only a number gets a default text: "0", or kDisplayDefault for display. A text field's default
  // stays the empty string, which is also what a missing text key is shown to load as.
  if (field.kind == FieldKind::kNumber) {
    reference.default_value =
        std::to_string(field.name == config::kDisplayKey ? config::kDisplayDefault : 0);
  }
  // The lookup uses name and not field.name: for a run of slots the field is called "peri0", which
  // has no entry of its own.
  auto found = Descriptions().find(name);
  if (found != Descriptions().end()) {
    reference.unit = found->second.unit;
    reference.meaning = found->second.meaning;
    reference.command_line = found->second.command_line;
  }
  return reference;
}

// Forms the run's name from its first and last key, so that it follows the slot count. With 16
// slots, false gives "peri0..peri15" and true gives "peri_param0..peri_param15". There must be at
// least one slot, or the subtraction below wraps around.
std::string SlotRun(bool param) {
  const Field first = PeripheralField(0, param);
  const Field last = PeripheralField(config::kMaxPeripheralSlots - 1, param);
  return first.name + ".." + last.name;
}

}  // namespace

// Callers share one list, made at the first call and not changed afterwards, so references into it
// stay valid.
const std::vector<FieldReference>& FieldReferences() {
  static const std::vector<FieldReference> references = [] {
    std::vector<FieldReference> list;
    for (const Field& field : HeadFields()) list.push_back(Describe(field, field.name));
    // One row for each run is enough, because PeripheralField gives the slots of a run the same
    // kind and size. The type run comes first, then the parameter run.
    for (bool param : {false, true})
      list.push_back(Describe(PeripheralField(0, param), SlotRun(param)));
    for (const Field& field : TailFields()) list.push_back(Describe(field, field.name));
    // Own keys are not members of EmulatorOptions, so they have no Field to pass to Describe.
    // Their rows are filled straight from the key table.
    for (const config::OwnKey& key : config::kOwnKeys) {
      // The values are given by position and must follow the member order of FieldReference. Here
      // max_bytes is 0 although the kind is text, since no record field sets a limit, and the
      // default is empty.
      list.push_back(
          FieldReference{key.key, "text", 0, key.unit, "", key.meaning, key.command_line});
    }
    return list;
  }();
  return references;
}

}  // namespace velmor::tool

// interop_records.cpp: fixed records with awkward texts, and a dump of everything readable.
#include "tests/interop/interop_records.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Velmor.h"

namespace velmor::test {
namespace {

// Writes fixed configurations through the exports and turns everything the exports read back into
// printable text. The two writers fill records field by field and pass them to
// SaveEmulatorOptions, while DumpThroughExports collects lists and whole records as escaped lines.
// The two sides share nothing in memory: what they exchange lies in the current working directory,
// which the caller must set first.
void Put(char* field, std::size_t size, const std::string& text) {
  std::memset(field, 0, size);
  // Text that fills the field or is longer is cut to its size and gets no terminating zero.
  std::memcpy(field, text.data(), text.size() < size ? text.size() : size);
}
// The member must be an array, since sizeof a pointer would give the wrong field size.
#define PUT(record, member, text) Put((record).member, sizeof((record).member), text)

// The backslash is escaped as well, so that no text can look like an escaped byte: 'A', 0, '\'
// gives A\x00\x5C.
std::string Escaped(const char* bytes, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// Asks for the count with a null buffer first, then fetches that many slots of 40 bytes. The '#'
// filling makes bytes that the export leaves unwritten show up in the dump.
template <typename Query>
void DumpList(std::string& out, const char* label, Query query) {
  constexpr int kStride = 40;
  int count = query(nullptr, 0, kStride);
  std::vector<char> slots(static_cast<std::size_t>(count > 0 ? count : 1) * kStride, '#');
  int stored = query(slots.data(), count, kStride);
  out += std::string(label) + " " + std::to_string(count) + " " + std::to_string(stored) + "\n";
  for (int i = 0; i < stored; ++i) out += "  " + Escaped(&slots[i * kStride], kStride) + "\n";
}

}  // namespace

const char kInteropCatalog[] =
    "[arch]\r\na=arm\r\nb=mips\r\n[arm_target]\r\nt=vexpress-a9 (Cortex-A9)\r\n"
    "[mips_target]\r\nt=malta\r\n[mem_type]\r\nm=MB\r\n[serial_type]\r\ns=stdio\r\n";

void WriteInteropRecords() {
  EmulatorOptions a = {};
  PUT(a, name, "Board One");
  PUT(a, arch, "arm");
  PUT(a, target, "vexpress-a9 (Cortex-A9)");
  PUT(a, cpu, "  cortex-a9 ");  // blanks at the ends are trimmed by the reader
  // The largest 32-bit unsigned value, which would come out as -1 if written as signed.
  a.memsz = 4294967295u;
  PUT(a, memtype, "MB");
  PUT(a, tap, "Tap0");
  a.display = 0;
  PUT(a, sd_file, "\"quoted.img\"");
  PUT(a, hd_file, "C:\\images\\hd;1.img");
  a.eSer = 1;
  PUT(a, ser_param, "tcp::4444,server=on");
  // Slot 1 stays empty between the filled slots 0 and 2.
  a.peri_num = 3;
  PUT(a, peri_slots[0].peri, "pl110(lcd)");
  PUT(a, peri_slots[0].peri_param, "a=b=c");
  PUT(a, peri_slots[2].peri, "\xC3\xA9t\xE9");  // bytes above 0x7F pass through unchanged
  PUT(a, knlcmd, std::string(1024, 'k'));
  SaveEmulatorOptions(&a);

  // Everything but the name, architecture and slot count is shared with the first record, so slot
  // 2 still holds its text although peri_num is 1.
  EmulatorOptions b = a;
  PUT(b, name, "mips1");
  PUT(b, arch, "mips");
  b.peri_num = 1;
  SaveEmulatorOptions(&b);
  PUT(b, name, "gone");
  SaveEmulatorOptions(&b);
  DelEmulatorOptions("gone", "mips");
  a.peri_num = 1;  // a second save with fewer slots
  SaveEmulatorOptions(&a);
}

namespace {

// The fields changed by the second save, as (field, text) pairs.
struct BlankEndedCase {
  std::vector<std::pair<std::size_t, std::string>> changes;
};
#define FIELD(member) offsetof(EmulatorOptions, member)

// Both the count and the writer use this list, so valid indexes follow from it; a new case needs
// no other change here.
const std::vector<BlankEndedCase>& BlankEndedCaseList() {
  static const std::vector<BlankEndedCase> cases = {
      {{{FIELD(initrd), "-serial %s\v "}}},
      // Cut down from a seed of the random Linux-against-Windows work.
      {{{FIELD(initrd), "%s\f"}}},
      {{{FIELD(arch), "x86\t"}}},
      {{{FIELD(cpu), " cortex-a9 \t "}}},
      {{{FIELD(knlcmd), "console=ttyAMA0  "}}},
      // Only the last change stays untrimmed: the later write rewrites the earlier one.
      {{{FIELD(initrd), "initrd.img "}, {FIELD(knlcmd), "root=/dev/ram \t"}}},
  };
  return cases;
}

}  // namespace

int BlankEndedSaveCases() { return static_cast<int>(BlankEndedCaseList().size()); }

void WriteBlankEndedSave(int index) {
  EmulatorOptions record = {};
  PUT(record, name, "b1");
  PUT(record, arch, "arm");
  SaveEmulatorOptions(&record);
  for (const auto& [offset, text] : BlankEndedCaseList()[static_cast<std::size_t>(index)].changes) {
    char* field = reinterpret_cast<char*>(&record) + offset;
    // Copies the terminating zero too, so the text plus one byte must fit the field: "x86\t" puts
    // 5 bytes over "arm".
    std::memcpy(field, text.c_str(), text.size() + 1);
  }
  SaveEmulatorOptions(&record);
}

std::string DumpThroughExports() {
  std::string out;
  DumpList(out, "configurations",
           [](char* b, int c, int s) { return EnumAllEmulator(nullptr, b, c, s); });
  DumpList(out, "targets",
           [](char* b, int c, int s) { return GetEmulatorTarget(nullptr, b, c, s); });
  DumpList(out, "mem", GetMemType);
  DumpList(out, "serial", GetSerialType);
  for (const char* name : {"Board One", "mips1", "gone"}) {
    // Starts as zeros so that bytes the export does not write are the same in every dump, also for
    // "gone", which was deleted.
    std::vector<char> record(sizeof(EmulatorOptions), 0);
    int found = GetEmulatorOptions(name, reinterpret_cast<EmulatorOptions*>(record.data()));
    out += "record " + std::string(name) + " " + std::to_string(found) + "\n  " +
           Escaped(record.data(), record.size()) + "\n";
  }
  char arch[16] = {};
  out += "arch of malta " + std::to_string(GetArch("malta", arch, sizeof arch)) + " " + arch + "\n";
  return out;
}

}  // namespace velmor::test

// random_work.cpp: the random work of one seed. Its generator is written out here, so that
// every build draws the same numbers; what it draws stays where the platforms must agree
// (texts above 0x7F only where no slot or field cuts them, so that a cut between the bytes of
// one character, which the code pages settle differently, never comes up).
#include "tests/differential/random_work.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "Velmor.h"

namespace velmor::test {
namespace {

// xorshift32: small, and the same everywhere.
class Random {
 public:
  // The state must not be zero, because xorshift turns zero into zero for good. The multiplier is
  // odd, so before the check no two seeds share a state; the one that lands on zero takes 1.
  explicit Random(std::uint32_t seed) : state_(seed * 2654435761u + 0x9E3779B9u) {
    if (state_ == 0) state_ = 1;
  }
  // The shift widths and their order fix the whole sequence, so changing one changes what every
  // seed does. A state other than zero cannot become zero here.
  std::uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // 0 .. n-1.
  unsigned Below(unsigned n) { return n == 0 ? 0 : Next() % n; }
  // OneIn(3) is true for about a third of the draws. It takes one number from the generator
  // whatever the answer.
  bool OneIn(unsigned n) { return Below(n) == 0; }
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(N)];
  }

 private:
  std::uint32_t state_;
};

// Some names differ only in case or in a blank at the end, and some equal section names that
// RandomIni writes (arch, arm_name, mem_type).
const char* const kNames[] = {"b0",        "Board One", "x y",  "q\"uote",  "a]b",
                              "board1",    "BOARD1",    "arch", "arm_name", "n;1",
                              "tab\there", "%s",        "b0 ",  "",         "mem_type"};
const char* const kArchs[] = {"arm", "mips", "", "ARM", "riscv"};
const char* const kTargets[] = {"vexpress-a9 (Cortex-A9)", "malta", "virt", "none", ""};
// Pieces of values: blanks and controls at the ends, quotes, catalog-like texts, templates.
const char* const kPieces[] = {
    "v",    " ",  "\t",        "\v",   "\f",   "\"", "'",          "\"q\"",
    "'s'",  ";",  "=",         "[x]",  "]",    "%s", "-serial %s", "\x01",
    "\x7F", "\\", "C:\\dir\\", "arch", "\x1A", "é",  "\xE9",       "  two  words  "};

// Bytes with C escapes, one line of the transcript.
std::string Shown(const char* bytes, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    // The backslash is escaped too, as \x5C, so that the four characters \x01 in a text differ
    // from the single byte 1. Line breaks become \x0D and \x0A, which keeps the result on one
    // line.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}
std::string Shown(const std::string& text) { return Shown(text.data(), text.size()); }
std::string ShownArg(const char* text) {
  return text == nullptr ? "NULL" : "\"" + Shown(text, std::strlen(text)) + "\"";
}

std::string Value(Random& random, bool high_bytes) {
  std::string value;
  const unsigned pieces = random.Below(5);
  for (unsigned i = 0; i < pieces; ++i) {
    std::string piece = random.Pick(kPieces);
    // \xC3 finds the UTF-8 form and \xE9 the single byte. The replacement comes after the draw, so
    // Value takes as many numbers with either flag.
    const bool high = piece.find_first_of("\xE9\xC3") != std::string::npos;
    if (high && !high_bytes) piece = "e";
    value += piece;
  }
  return value;
}

// A field's text: cut below its size, and with bytes above 0x7F only where it is not cut.
void PutText(Random& random, char* field, std::size_t size, bool high_bytes) {
  std::string text =
      random.OneIn(12) ? std::string(size + random.Below(40), 'L') : Value(random, high_bytes);
  // A joined value that does not fit becomes a run of L too, so a cut falls between equal ASCII
  // letters. In a field of 8 bytes a value of 8 characters is already too long, since the last
  // byte belongs to the NUL.
  if (text.size() >= size) text = std::string(size + random.Below(40), 'L');
  std::memset(field, 0, size);
  // At most size - 1 bytes go over the zeroed field, so the text ends in a NUL and the bytes
  // behind it are the same on every run, as Hash needs.
  std::memcpy(field, text.data(), text.size() < size - 1 ? text.size() : size - 1);
}
#define PUT(record, member) PutText(random, (record).member, sizeof((record).member), high_bytes)

// high_bytes false: ASCII texts only. A file with a UTF-8 mark holds text that Windows converts
// from its code page and Linux, whose code page is UTF-8, stores as it is.
std::unique_ptr<EmulatorOptions> RandomRecord(Random& random, bool high_bytes) {
  auto record = std::make_unique<EmulatorOptions>();
  // Clears the padding between members too, which Hash also reads. The fixed texts below are
  // copied without their NUL and rely on these zeros to end them.
  std::memset(record.get(), 0, sizeof *record);
  const std::string name = random.Pick(kNames);
  std::memcpy(record->name, name.data(), name.size());
  const std::string arch = random.Pick(kArchs);
  std::memcpy(record->arch, arch.data(), arch.size());
  const std::string target = random.Pick(kTargets);
  std::memcpy(record->target, target.data(), target.size());
  // Each draw is in a statement of its own, so the draws happen in the order written. A field
  // added or moved here shifts what the later draws of the seed give.
  PUT(*record, cpu);
  record->memsz = random.OneIn(4) ? random.Next() : random.Below(1024);
  PUT(*record, memtype);
  PUT(*record, tap);
  record->display = random.Below(3);
  record->sd_sz = random.Below(100);
  PUT(*record, sd_memtype);
  PUT(*record, sd_file);
  record->hd_sz = random.Below(3);
  PUT(*record, hd_memtype);
  PUT(*record, hd_file);
  record->eSer = random.Below(2);
  PUT(*record, ser_type);
  PUT(*record, ser_param);
  // One record in eight claims 17 to 116 peripherals, more than the 16 slots filled below. The
  // loop fills all 16 whatever the count, so slots past it may hold texts too.
  record->peri_num = random.OneIn(8) ? 17 + random.Below(100) : random.Below(5);
  for (unsigned i = 0; i < 16; ++i) {
    PUT(*record, peri_slots[i].peri);
    PUT(*record, peri_slots[i].peri_param);
  }
  PUT(*record, os);
  PUT(*record, initrd);
  PUT(*record, knlcmd);
  return record;
}

// FNV-1a of every byte, so that bytes past the texts count too.
std::uint32_t Hash(const void* data, std::size_t size) {
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) {
    hash = (hash ^ static_cast<const unsigned char*>(data)[i]) * 16777619u;
  }
  return hash;
}

std::string RecordText(const EmulatorOptions& record) {
  // A field may hold no NUL at all, for example after the load case has filled the record with
  // 0x5A, so strnlen stops at the field's size.
  auto text = [](const char* field, std::size_t size) {
    return Shown(field, strnlen(field, size)) + "|";
  };
  std::string out =
      text(record.name, sizeof record.name) + text(record.arch, sizeof record.arch) +
      text(record.target, sizeof record.target) + text(record.cpu, sizeof record.cpu) +
      std::to_string(record.memsz) + "|" + text(record.memtype, sizeof record.memtype) +
      text(record.tap, sizeof record.tap) + std::to_string(record.display) + "|" +
      std::to_string(record.sd_sz) + "|" + text(record.sd_file, sizeof record.sd_file) +
      text(record.hd_file, sizeof record.hd_file) + std::to_string(record.eSer) + "|" +
      text(record.ser_param, sizeof record.ser_param) + std::to_string(record.peri_num) + "|" +
      text(record.initrd, sizeof record.initrd) + text(record.knlcmd, sizeof record.knlcmd);
  // The text leaves out sd_memtype, hd_sz, hd_memtype, ser_type, the peripheral slots and os; a
  // difference there shows in this hash alone.
  char hash[16];
  std::snprintf(hash, sizeof hash, "#%08X", Hash(&record, sizeof record));
  return out + hash;
}

std::string FileBytes(const std::string& path) {
  // Binary mode keeps \r\n and \x1A as they are stored. An empty file gives an empty text, a file
  // that cannot be opened "(no file)".
  std::ifstream in(path, std::ios::binary);
  if (!in) return "(no file)";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A starting file: catalog sections, configurations and junk lines, as raw bytes below 0x80
// (entries land in lists whose slots may cut them).
std::string RandomIni(Random& random, bool* marked) {
  std::string text;
  const char* eol = random.OneIn(3) ? "\n" : "\r\n";
  // Nothing but the mark can be in text yet, so the next line can tell from an empty text that
  // none was written.
  if (random.OneIn(10)) text += "\xEF\xBB\xBF";  // a mark: the rest stays ASCII then
  *marked = !text.empty();
  text += std::string("[arch]") + eol + "a0=arm" + eol + "a1=mips" + eol;
  if (random.OneIn(3)) text += std::string("a2=arm") + eol;
  text += std::string("[arm_target]") + eol + "t0=vexpress-a9 (Cortex-A9)" + eol + "t1=virt" + eol;
  text += std::string("[mips_target]") + eol + " t0 = malta " + eol;
  text += std::string("[mem_type]") + eol + "m0=MB" + eol + "m1=GB" + eol;
  text += std::string("[arm_cpu]") + eol + "c0=cortex-a9" + eol;
  const unsigned extra = random.Below(8);
  for (unsigned i = 0; i < extra; ++i) {
    switch (random.Below(6)) {
      case 0:
        text += "[" + std::string(random.Pick(kNames)) + "]" + eol;
        break;
      case 1:
        text += std::string(random.Pick(kNames)) + "=" + Value(random, false) + eol;
        break;
      case 2:
        text +=
            std::string("[arm_name]") + eol + random.Pick(kNames) + "=" + random.Pick(kNames) + eol;
        break;
      case 3: {
        // Junk: any bytes below 0x80, NUL and line breaks included.
        const unsigned length = random.Below(30);
        for (unsigned j = 0; j < length; ++j) text.push_back(static_cast<char>(random.Below(0x80)));
        text += eol;
        break;
      }
      case 4:
        text += std::string("  ") + eol + eol;
        break;
      default:
        text += std::string("[serial_type]") + eol + "s=" + Value(random, false) + eol;
        break;
    }
  }
  // One byte goes: after "\r\n" the file then ends in a lone \r.
  if (random.OneIn(4) && !text.empty()) text.pop_back();  // no line break at the end
  return text;
}

template <typename List>
std::string Listed(Random& random, List list) {
  const int capacity = static_cast<int>(random.Below(6));
  // Two strides in three are 40; the others are 1 to 8, short enough to cut an entry such as
  // cortex-a9.
  const int stride = static_cast<int>(random.OneIn(3) ? 1 + random.Below(8) : 40);
  const int count = list(nullptr, 0, stride);
  // One byte more than the slots need, all '#': capacity 2 and stride 40 give 81 bytes. What the
  // call leaves alone still shows as '#', and another last byte means that it wrote past the
  // slots.
  std::vector<char> slots(static_cast<std::size_t>(capacity * stride + 1), '#');
  const int stored = list(slots.data(), capacity, stride);
  return std::to_string(count) + " " + std::to_string(stored) + " [" +
         Shown(slots.data(), slots.size()) + "]";
}

}  // namespace

std::string RunRandomWork(const std::string& folder, std::uint32_t seed) {
  // One generator serves both the starting file and the calls, so a draw added in RandomIni
  // changes the seed's calls as well.
  Random random(seed);
  const std::string ini_path = folder + "/Emulator.ini";
  bool marked = false;
  {
    // The end of this block closes the stream, so the file is written out before the calls below
    // run.
    const std::string bytes = RandomIni(random, &marked);
    std::ofstream out(ini_path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  SetCurrentWorkPath(folder.c_str());
  std::string transcript;
  auto line = [&transcript](const std::string& text) { transcript += text + "\n"; };
  auto after_write = [&] { line("  file " + Shown(FileBytes(ini_path))); };

  const unsigned calls = 6 + random.Below(16);
  for (unsigned call = 0; call < calls; ++call) {
    switch (random.Below(9)) {
      case 0:
      case 1: {
        const std::unique_ptr<EmulatorOptions> record = RandomRecord(random, !marked);
        SaveEmulatorOptions(record.get());
        // The record is turned into text after the call, so a change that the call made to it
        // would show.
        line("save " + RecordText(*record));
        after_write();
        break;
      }
      case 2: {
        const char* name = random.OneIn(10) ? nullptr : random.Pick(kNames);
        const char* arch = random.OneIn(5) ? nullptr : random.Pick(kArchs);
        DelEmulatorOptions(name, arch);
        line("delete " + ShownArg(name) + " " + ShownArg(arch));
        after_write();
        break;
      }
      case 3: {
        const char* name = random.Pick(kNames);
        auto record = std::make_unique<EmulatorOptions>();
        // Half the loads start from 0x5A bytes instead of zeros, so the text and the hash show
        // which bytes the call left untouched, also when the name is not found.
        std::memset(record.get(), random.OneIn(2) ? 0 : 0x5A, sizeof *record);
        const int found = GetEmulatorOptions(name, record.get());
        line("load " + ShownArg(name) + " " + std::to_string(found) + " " + RecordText(*record));
        break;
      }
      case 4: {
        const char* arch = random.OneIn(4) ? nullptr : random.Pick(kArchs);
        line("names " + ShownArg(arch) + " " + Listed(random, [arch](char* b, int c, int s) {
               return EnumAllEmulator(arch, b, c, s);
             }));
        break;
      }
      case 5: {
        const char* arch = random.OneIn(4) ? nullptr : random.Pick(kArchs);
        line("targets " + ShownArg(arch) + " " + Listed(random, [arch](char* b, int c, int s) {
               return GetEmulatorTarget(arch, b, c, s);
             }));
        break;
      }
      case 6: {
        line("lists " + Listed(random, GetMemType) + " " + Listed(random, GetSerialType) + " " +
             Listed(random, [](char* b, int c, int s) { return GetEmulatorCPU("arm", b, c, s); }));
        break;
      }
      case 7: {
        const char* target = random.Pick(kTargets);
        char arch[8];
        std::memset(arch, '#', sizeof arch);
        // The size passed is 0 to 7, below the real 8, so the last byte lies outside what the call
        // was given. All 8 bytes are shown, and a '#' marks one left alone.
        const int found = GetArch(target, arch, static_cast<int>(random.Below(sizeof arch)));
        line("arch " + ShownArg(target) + " " + std::to_string(found) + " " +
             Shown(arch, sizeof arch));
        break;
      }
      default: {
        const char* arch = random.OneIn(4) ? nullptr : random.Pick(kArchs);
        auto record = std::make_unique<EmulatorOptions>();
        std::memset(record.get(), 0, sizeof *record);
        SetEmulatorOptDefault(arch, record.get());
        line("defaults " + ShownArg(arch) + " " + RecordText(*record));
        break;
      }
    }
  }
  SetCurrentWorkPath(nullptr);
  return transcript;
}

}  // namespace velmor::test

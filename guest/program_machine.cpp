// program_machine.cpp: the ELF header's machine against the board's architecture.
#include "guest/program_machine.h"

#include <cstdint>

namespace velmor::guest {
namespace {

// Compares the processor named in a program's ELF header with the one its board has.
// ProgramMachineProblem looks the board up by architecture in a fixed table, reads class, byte
// order and machine from the first bytes of the program, and returns "" or a sentence with advice.
// The same table gives the words for the program's own processor when it differs.
struct Machine {
  const char* arch;           // the catalog's architecture ("" for a processor of hosts only)
  std::uint16_t elf_machine;  // e_machine
  int elf_class;              // 1: 32-bit, 2: 64-bit
  const char* words;          // how to name it in a sentence
  const char* compiler;       // Debian's cross compiler for it ("" for none)
};

constexpr Machine kMachines[] = {
    {"arm", 40, 1, "32-bit ARM", "arm-linux-gnueabihf-gcc"},
    {"aarch64", 183, 2, "64-bit ARM", "aarch64-linux-gnu-gcc"},
    {"riscv64", 243, 2, "64-bit RISC-V", "riscv64-linux-gnu-gcc"},
    {"mips", 8, 1, "MIPS", "mips-linux-gnu-gcc"},
    {"ppc", 20, 1, "32-bit PowerPC", "powerpc-linux-gnu-gcc"},
    {"ppc64", 21, 2, "64-bit PowerPC", "powerpc64le-linux-gnu-gcc"},
    {"x86_64", 62, 2, "x86-64", "x86_64-linux-gnu-gcc"},
    {"i386", 3, 1, "32-bit x86", "i686-linux-gnu-gcc"},
};

const Machine* ByArch(const std::string& arch) {
  for (const Machine& machine : kMachines) {
    if (arch == machine.arch) return &machine;
  }
  return nullptr;
}

// Number and class must both match: machine 62 with class 1 is not the x86-64 row and is named
// "another processor (ELF machine 62)".
std::string ProcessorWords(std::uint16_t elf_machine, int elf_class) {
  for (const Machine& machine : kMachines) {
    if (machine.elf_machine == elf_machine && machine.elf_class == elf_class) return machine.words;
  }
  return "another processor (ELF machine " + std::to_string(elf_machine) + ")";
}

}  // namespace

std::string ProgramMachineProblem(const std::string& program_bytes, const std::string& arch) {
  // The machine field is bytes 18 and 19, so 20 bytes are enough to read it.
  constexpr std::size_t kHeaderBytes = 20;
  const Machine* board = ByArch(arch);
  // Comes before advice is built, which reads from board.
  if (board == nullptr) return "";
  const std::string advice =
      " programs: build it with the cross compiler (" + std::string(board->compiler) + ")";
  if (program_bytes.compare(0, 2, "MZ") == 0) {
    return "it is a Windows program, and the board runs " + std::string(board->words) + advice;
  }
  // The literal is in two pieces because the E would otherwise be read as one more hex digit of
  // \x7f.
  if (program_bytes.size() < kHeaderBytes || program_bytes.compare(0, 4,
                                                                   "\x7f"
                                                                   "ELF") != 0) {
    return "";
  }
  // Through unsigned char, since a plain char may be signed and a byte such as 0xB7 would widen to
  // a negative number.
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(program_bytes[at]); };
  const int elf_class = byte(4);
  const bool little = byte(5) == 1;
  // The file's own byte order decides: 183 is stored as B7 00 in a little-endian file and as 00 B7
  // in a big-endian one.
  const std::uint16_t machine =
      static_cast<std::uint16_t>(little ? byte(18) | (byte(19) << 8) : (byte(18) << 8) | byte(19));
  if (machine == board->elf_machine && elf_class == board->elf_class) return "";
  return "it is a program for " + ProcessorWords(machine, elf_class) + ", and the board runs " +
         board->words + advice;
}

}  // namespace velmor::guest

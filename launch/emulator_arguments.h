// emulator_arguments.h: the emulator's command line as a list: each argument whole, grouped in
// pieces tagged with what they came from, and the one parameter text made from that list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmor::launch {

// What a piece of the command line came from: a field of the record, the network options the
// start always passes, the adapter, the serial line or one peripheral slot.
enum class ArgumentSource {
  kName,
  kMachine,
  kCpu,
  kKernel,
  kInitrd,
  kMemory,
  kNetwork,
  kAdapter,
  kDisplay,
  kAppend,
  kSd,
  kHd,
  kSerial,
  kPeripheral,
  kQuickBoot,  // the monitor socket of a quick-boot board, and a restore's own arguments
};

// The source's word, as cmdline --json shows it ("name", "peripheral", ...).
const char* SourceWord(ArgumentSource source);

// The arguments that one source gives, and how the parameter text writes them.
struct ArgumentPiece {
  ArgumentSource source = ArgumentSource::kName;
  // The peripheral slot, for kPeripheral.
  std::uint32_t slot = 0;
  // Each one as the emulator receives it.
  std::vector<std::string> arguments;
  // The piece in the parameter text, with the blank or blanks before it. Split by the Windows
  // rules it gives exactly arguments, also in the middle of the whole text.
  std::string text;
};

struct EmulatorCommandLine {
  std::vector<ArgumentPiece> pieces;
};

// A piece of arguments written by the quoting function, after lead.
ArgumentPiece WordsPiece(ArgumentSource source, const std::string& lead,
                         std::vector<std::string> arguments);

// A piece of catalog text (a filled serial or peripheral template), split here once into its
// arguments. The text stays as the catalog wrote it unless it leaves a quote open at its end,
// which would swallow every piece after it: such a piece is written from its arguments.
ArgumentPiece TemplatePiece(ArgumentSource source, std::uint32_t slot, const std::string& text);

// Every argument of the pieces, in their order: the emulator's argv after its program.
std::vector<std::string> Arguments(const EmulatorCommandLine& line);

// The parameter text that the start passes: the pieces' texts in their order. The Windows
// C runtime (and on Linux the process runner, by the same rules) splits it into exactly
// Arguments (line).
std::string ParameterText(const EmulatorCommandLine& line);

}  // namespace velmor::launch

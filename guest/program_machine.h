// program_machine.h: whether a program built on the host can run on the board: an ELF file
// names the processor it was built for, which must be the board's; a Windows program runs on
// no board.
#pragma once

#include <string>

namespace velmor::guest {

// Why a program's bytes cannot run on a board of the catalog's architecture arch ("arm",
// "aarch64", ...): "" when they can, or when they are no ELF file (a script, say) or the
// architecture is one this does not know. Else a sentence naming the program's processor and
// what to build it with.
std::string ProgramMachineProblem(const std::string& program_bytes, const std::string& arch);

}  // namespace velmor::guest

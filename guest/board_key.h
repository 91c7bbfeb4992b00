// board_key.h: the board's key, which only the user of the board's folder can read: the start
// makes it, QEMU hands it to the guest (the catalog says how), and `velmor run` proves it to the
// guest's agent, which runs nothing for a host that cannot.
#pragma once

#include <string>

namespace velmor::guest {

// The key's file: NAME.key in the working directory (one of the configuration's own files,
// launch/own_files.h).
std::string BoardKeyFile(const std::string& work_dir, const std::string& name);

// Whether file holds a board's key, as the start writes one.
bool HoldsBoardKey(const std::string& file);

// Makes the board's key unless a good one is there: a kept key lets a board restored from its
// saved state, whose guest read the key at its first boot, go on trusting the host. "" or why
// the key could not be made, in words.
std::string EnsureBoardKey(const std::string& work_dir, const std::string& name);

// What the start does before the emulator opens the key: a board that `velmor run` can reach
// (its kernel command line gives a guest address) gets its key. "" or why it could not.
std::string PrepareBoardKey(const std::string& work_dir, const std::string& name,
                            const std::string& kernel_command_line);

// The secret of the board's key; throws std::runtime_error with a sentence that says what to
// do when it cannot be read or is no key.
std::string ReadBoardKey(const std::string& work_dir, const std::string& name);

}  // namespace velmor::guest

// own_files.h: the files the host makes for one configuration in its working directory, named
// after it, and their removal together with the configuration.
#pragma once

#include <string>
#include <vector>

#include "launch/quick_boot.h"

namespace velmor::launch {

// Every file the host makes for configuration name, as full paths. The start, the console, the
// log wait and the stop name their files from here, and rm removes these and no other.
struct OwnFiles {
  std::string key;            // the board's key (guest/board_key.h): NAME.key
  std::string console_lock;   // held while a console is attached: .velmor-STEM.console.lock
  std::string start_lock;     // held over a start's own steps (start_locks.h):
                              // .velmor-start-STEM.lock
  std::string log_start;      // where the serial log of the running board began:
                              // .velmor-STEM.log-start
  std::string process_note;   // the emulator's process as its start found it, for users who
                              // may not inspect it (platform::NoteRunningEmulator):
                              // .velmor-STEM.process
  QuickBootFiles quick_boot;  // the saved state and the files that go with it
};

OwnFiles OwnFilesOf(const std::string& work_dir, const std::string& name);

// Removes the own files of configuration name, whose record has just been deleted, and the
// output files of its emulator program (EmulatorOutputFiles). A file that the configuration's
// fields name (an image, a serial log: the user's) stays whatever its name, and so does a key
// file that holds no board's key, and a lock that someone holds now. Returns the files removed.
std::vector<std::string> RemoveOwnFiles(const std::string& work_dir, const std::string& name,
                                        const std::string& program,
                                        const std::vector<std::string>& named_by_fields);

}  // namespace velmor::launch

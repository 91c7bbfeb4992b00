// running_emulator.h: the emulators that run now for a configuration, and stopping one. The
// library keeps no handle to what it starts, so they are found by what the platform shows.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmor::platform {

// What identifies a configuration's emulator.
struct EmulatorIdentity {
  std::string directory;  // the working directory it was started in
  std::string program;    // the program as the catalog names it ("exec")
  std::string name;       // the configuration name, after -name
  std::string title;      // the window title ("" when the catalog has no template)
  std::string note;       // the folder's file in which the start notes its emulator's process
                          // (NoteRunningEmulator), for users who may not inspect it
};

// An open reference to one process (Linux: a pidfd; Windows: a process handle). It keeps
// naming that process after it ends, when its id may already belong to another one.
struct ProcessReference;

// One emulator process. window is the platform's window handle (Windows), 0 elsewhere.
// process was opened before the identity was checked and is what a stop signals, so a process
// that took over the id of an emulator found earlier is never reached. of_another_user: a
// process of another user that this one may not inspect, which runs a program of the
// emulator's file name with the configuration's name: it may be the configuration's emulator
// (its folder cannot be seen), and this user can neither prove it nor stop it.
struct RunningEmulator {
  std::uint64_t pid = 0;
  std::intptr_t window = 0;
  std::shared_ptr<const ProcessReference> process;
  bool of_another_user = false;
};

// Linux: every process whose working folder is directory, whose executable is the file that
// FindProgram gives for program or was started from that file's path (the kernel shows it
// "(deleted)" once an upgrade has put a new file there), and whose arguments hold "-name" followed
// by name, checked after its pidfd was opened and kept only when the pidfd still names a live
// process of that id afterwards. A process this user may not inspect (another user's), whose
// folder and executable cannot be seen, is kept with of_another_user when the identity's note
// names it (by its id and start) and its arguments start with a program of the file name of
// FindProgram's file (or of its target) and hold "-name" followed by name; other such processes
// are left out.
// Windows: every top-level window whose title is title, with its process, opened before the window
// is asked again for its process; a process that shows an image other than FindProgram's file for
// program (another program's window of that title) is left out. Nothing when title is empty.
std::vector<RunningEmulator> FindRunningEmulators(const EmulatorIdentity& identity);

// Notes the emulator's process in the identity's note, for the lookups of users who may not
// inspect it (Linux: its id and its start, which every user can read of it). Windows: nothing,
// the window shows what identifies an emulator to every user of the desktop.
void NoteRunningEmulator(const EmulatorIdentity& identity, const RunningEmulator& emulator);

enum class StopOutcome { kEnded, kForced, kFailed };

// Asks the emulator to end (Linux: SIGTERM; Windows: WM_CLOSE to its window), waits at most
// polite for it, then ends it forcibly (SIGKILL; TerminateProcess) and waits a little more.
// Only emulator.process is signalled, never whatever has the id now. kEnded when it ended by
// itself (or was gone already), kForced when it had to be killed, kFailed when it still runs
// or could not be reached (also when the emulator holds no process reference).
StopOutcome StopRunningEmulator(const RunningEmulator& emulator, std::chrono::milliseconds polite);

// How the platform's emulator can keep a board's whole state between two runs. Linux: QEMU
// migrates RAM and devices into a program it starts ("exec:"), and so into a file. Windows:
// QEMU for Windows has no such migration; it keeps a snapshot of RAM, devices and disks inside
// the board's qcow2 images (savevm, -loadvm), so every disk it writes must be qcow2.
enum class StateSaving { kMigrationToFile, kSnapshotInImages };
StateSaving EmulatorStateSaving();

}  // namespace velmor::platform

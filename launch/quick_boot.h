// quick_boot.h: a board's saved state: the files it lives in, the arguments that let the stop
// save it and the start restore it, and the fingerprint that tells whether it still fits.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "Velmor.h"
#include "launch/emulator_arguments.h"
#include "launch/preflight.h"
#include "launch/serial_line.h"

namespace velmor::config {
class CIni;
}

namespace velmor::launch {

// How long a restored board has to answer on its console before the start ends it and boots.
inline constexpr std::chrono::milliseconds kRestoreProofLimit{2000};

// The files of a configuration's saved state, in the working directory, named with its file
// stem (OutputFileStem), as full paths.
struct QuickBootFiles {
  std::string stem;     // the configuration's file stem
  std::string state;    // Linux: RAM and devices as the emulator wrote them; Windows: the qcow2
                        // image that holds them (its disks' snapshots are in their own images)
  std::string partial;  // Linux: the state while it is written
  std::string match;    // the fingerprint of the start the state was saved from, written last
  std::string log;      // the board's serial log up to the save
  std::string started;  // the fingerprint of the running board's start
  std::string monitor;  // Linux: the emulator's monitor socket
  // The monitor socket as the start tells the emulator and the stop reaches it: Linux a local
  // socket, relative to the emulator's working directory (which keeps it within a local
  // socket's length limit); Windows a TCP port of the loopback address.
  SerialSocket monitor_socket;
};

QuickBootFiles QuickBootFilesOf(const std::string& work_dir, const std::string& name);

// Whether a saved state is there: its state and, written last, its fingerprint.
bool HasSavedState(const QuickBootFiles& files);

// Whether the configuration's own key quick_boot is "1".
bool QuickBootOn(const config::CIni& ini, const std::string& name);

// The arguments a start of a quick-boot configuration adds: the monitor socket the stop saves
// through (and the restore is resumed through); on Windows also the qcow2 drive that holds the
// state (if=none: no device of the board sees it).
std::vector<std::string> MonitorArguments(const QuickBootFiles& files);

// MonitorArguments where quick_boot=1, none otherwise.
std::vector<std::string> QuickBootArguments(const config::CIni& ini, const std::string& work_dir,
                                            const std::string& name);

// The arguments that make the emulator restore the saved state instead of booting: Linux
// -incoming from the state file, Windows -loadvm of the snapshot.
std::vector<std::string> RestoreArguments(const QuickBootFiles& files);

// Linux: where the emulator writes the state when the stop saves it (a migration target).
std::string SaveTarget(const QuickBootFiles& files);

// The snapshot's name in the images (Windows).
inline constexpr char kSnapshotTag[] = "velmor-quick";

// Of images (as the command line names them), those that are not qcow2, quoted and joined ("" when
// every one is): QEMU for Windows keeps a snapshot only with every image the board writes in
// qcow2.
std::string ImagesWithoutSnapshots(const std::string& work_dir,
                                   const std::vector<std::string>& images);

// The command line of a start with QuickBootArguments added, as a piece of their own.
void AddQuickBootPiece(EmulatorCommandLine& line, const config::CIni& ini,
                       const std::string& work_dir, const std::string& name);

// The command line of a restore: the serial line's log (logfile= of a chardev) is appended to,
// so that it goes on from the boot the state was saved from, and RestoreArguments follow.
void MakeRestoreLine(EmulatorCommandLine& line, const QuickBootFiles& files);

// A file an argument names that the emulator reads: the option it follows ("-kernel", "-sd",
// "-drive"...), the file as given, and whether the emulator may write to it (an image).
struct NamedFile {
  std::string option;
  std::string file;
  bool writable = false;
};
std::vector<NamedFile> FilesOfArguments(const std::vector<std::string>& arguments);

// One thing a saved state depends on: its kind ("field", "catalog", "program", "file", "image",
// "arguments"), which one, and a value that changes when it does.
struct FingerprintEntry {
  std::string kind;
  std::string what;
  std::string value;
};
using Fingerprint = std::vector<FingerprintEntry>;

// What the start of the configuration depends on: every key of its section (the record's and
// its own), the catalog entries the start reads, the emulator program's file, every file its
// arguments name, and the arguments themselves. arguments are the cold start's.
Fingerprint StartFingerprint(const std::string& work_dir, const config::CIni& ini,
                             const std::string& name, const EmulatorOptions& record,
                             const std::string& program, const std::vector<std::string>& arguments);

// The entries of the section's keys taken anew from the file: called once a start has stored
// the adapter name it assigned, which it does only after its emulator ran.
void RefreshFields(const config::CIni& ini, const std::string& name, Fingerprint& fingerprint);

// The images of the fingerprint's image entries, as the command line names them.
std::vector<std::string> ImageFilesOf(const Fingerprint& fingerprint);

// The images' entries taken anew: called after the save, once the emulator has ended, since the
// board writes to them while it runs.
void RestampImages(const std::string& work_dir, Fingerprint& fingerprint);

// One entry per line, its parts separated by tabs (tabs and line ends in them are replaced).
std::string FingerprintText(const Fingerprint& fingerprint);
Fingerprint ParseFingerprint(const std::string& text);

// "" when saved fits now; else why not, as a sentence's end ("the kernel file 'vmlinuz' changed
// since the save").
std::string MismatchReason(const Fingerprint& saved, const Fingerprint& now);

}  // namespace velmor::launch

namespace velmor::launch {

// Machines whose restores have failed in a working directory, kept in a file there, so that the
// pre-flight can warn before the next start pays for it.
void RecordRestoreFailure(const std::string& work_dir, const std::string& machine);
void ClearRestoreFailure(const std::string& work_dir, const std::string& machine);
bool RestoresFailedOn(const std::string& work_dir, const std::string& machine);

// "" when a restored board can prove itself alive on the serial line (a plain socket the
// emulator listens on, one this build reaches); else why not, as a sentence's end.
std::string WhyNoProofOn(const SerialLine& line);

// The pre-flight's warnings about quick_boot=1: a machine whose restores have failed in the
// working directory, a serial line a restored board cannot prove itself alive on.
std::vector<Finding> QuickBootFindings(const std::string& work_dir, const config::CIni& ini,
                                       const EmulatorOptions& record);

}  // namespace velmor::launch

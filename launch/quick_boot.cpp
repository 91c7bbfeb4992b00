// quick_boot.cpp: the saved state's files, arguments and fingerprint.
#include "launch/quick_boot.h"

#include <cstdint>
#include <map>
#include <optional>

#include "common/bounded_copy.h"
#include "common/text_hash.h"
#include "config/ini.h"
#include "config/ini_layout.h"
#include "config/work_path.h"
#include "launch/command_line.h"
#include "launch/launch_layout.h"
#include "launch/output_files.h"
#include "launch/serial_line.h"
#include "platform/file_access.h"
#include "platform/program_search.h"
#include "platform/running_emulator.h"
#include "platform/serial_console.h"
#include "process/command_line.h"

namespace velmor::launch {
namespace {

// The file names of the state, after the configuration's file stem.
constexpr char kStateSuffix[] = ".quick-state";
constexpr char kPartialSuffix[] = ".quick-state.partial";
constexpr char kMatchSuffix[] = ".quick-match";
constexpr char kLogSuffix[] = ".quick-log";
constexpr char kStartedSuffix[] = ".quick-started";
constexpr char kMonitorSuffix[] = ".qmp";
// Windows: the drive that holds the state, and the first bytes of a qcow2 image.
constexpr char kStateDriveId[] = "velmor-state";
// Four bytes are compared: callers take sizeof less one, since the literal's closing NUL is not
// part of an image.
constexpr char kQcow2Magic[] = "QFI\xfb";
// Windows: the monitor's TCP ports, one per configuration and folder.
constexpr std::uint32_t kFirstMonitorPort = 49152;
// 49152 + 16384 is 65536, so the highest port that can come out is 65535, the last a TCP port can
// be. Raising either number alone would form ports that do not exist.
constexpr std::uint32_t kMonitorPorts = 16384;
// The machines whose restores failed here, one per line.
constexpr char kRestoreFailuresFile[] = ".velmor-restore-failures";

// The options whose value is a file the emulator reads, and whether it writes to it too.
struct FileOption {
  const char* option;
  bool writable;
};
// Each of these options takes its file as the very next argument. The flag decides more than
// access: a writable file becomes an "image" entry of the fingerprint, stamped anew after a save,
// while a read-only one becomes a "file" entry that keeps the stamp of the start.
constexpr FileOption kFileOptions[] = {
    {"-kernel", false},  {"-initrd", false}, {"-dtb", false}, {"-bios", false}, {"-sd", true},
    {"-hda", true},      {"-hdb", true},     {"-hdc", true},  {"-hdd", true},   {"-cdrom", false},
    {"-mtdblock", true}, {"-pflash", true},  {"-fda", true},  {"-fdb", true},
};
// The options whose value is a QEMU option list that may name a file with one of these keys.
constexpr const char* kListOptions[] = {"-drive", "-blockdev", "-device"};
constexpr const char* kFileKeys[] = {"file", "filename"};

// The one switch between the two ways of saving: snapshots inside the qcow2 images, restored with
// -loadvm, or a migration stream in a file of its own, restored with -incoming. Monitor address,
// arguments and findings all branch on it, so they have to agree.
bool SnapshotsInImages() {
  return platform::EmulatorStateSaving() == platform::StateSaving::kSnapshotInImages;
}

// The length is added to the hash, so two texts are taken for the same only when both agree.
std::string Hash(const std::string& text) {
  return common::TextHash(text) + ":" + std::to_string(text.size());
}

bool IsAbsolute(const std::string& path) {
  if (path.empty()) return false;
  if (path[0] == '/' || path[0] == '\\') return true;
  return path.size() > 1 && path[1] == ':';
}

std::string PathFrom(const std::string& work_dir, const std::string& file) {
  return IsAbsolute(file) ? file : config::JoinPath(work_dir, file);
}

// Compares whole parts, so only the exact spelling key=value counts; "readonly=on" is found in
// "file=a.img,readonly=on", but not as a piece of a longer part.
bool ListSays(const std::vector<std::string>& parts, const std::string& key,
              const std::string& value) {
  for (const std::string& part : parts) {
    if (part == key + "=" + value) return true;
  }
  return false;
}

// Key names are part of the text as well as values, so a key that is added, removed or renamed
// changes the hash just as an edited value does.
std::string SectionText(const config::CIni& ini, const std::string& section) {
  std::vector<std::string> keys;
  ini.GetKeyNames(section.c_str(), &keys);
  std::string text;
  for (const std::string& key : keys) {
    text += key + "=" + ini.GetString(section.c_str(), key.c_str(), "") + "\n";
  }
  return text;
}

// Puts value in place of the first "%s": "%s_qemu" with "arm" gives "arm_qemu". The format must
// contain "%s", since the position found is used unchecked. The value is inserted as it is, so a
// percent sign in it has no effect.
std::string Formed(const char* format, const std::string& value) {
  const std::string text(format);
  const std::size_t at = text.find("%s");
  return text.substr(0, at) + value + text.substr(at + 2);
}

// A file without a stamp gets a fixed word instead of an error. Absent at the save and absent now
// therefore compare equal, while a file that appears or vanishes in between counts as changed.
std::string Stamp(const std::string& path) { return platform::FileStamp(path).value_or("missing"); }

// Tab and line end are the separators of the fingerprint's text, and the line end also that of the
// list of failed machines. One left inside a value would split an entry in two when it is read
// back.
std::string Clean(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// Gives a clause without its end, which MismatchReason completes with " since the save". The names
// of files already carry quotes and option, as in "the file 'vmlinuz' (-kernel) changed". A kind
// not listed here falls through to the command line's sentence.
std::string Describe(const FingerprintEntry& entry) {
  if (entry.kind == "field") return "its key " + entry.what + " changed";
  if (entry.kind == "catalog") return "the catalog's [" + entry.what + "] changed";
  if (entry.kind == "program") return "the emulator program " + entry.what + " changed";
  if (entry.kind == "file") return "the file " + entry.what + " changed";
  if (entry.kind == "image") {
    return "the image " + entry.what +
           " changed (a board wrote to it after the save, or it was changed on the host)";
  }
  return "the emulator's command line changed";
}

}  // namespace

// Everything is derived from the folder and the name alone, so a start and a later stop in another
// process arrive at the same files without passing anything on.
QuickBootFiles QuickBootFilesOf(const std::string& work_dir, const std::string& name) {
  const std::string stem = OutputFileStem(name);
  QuickBootFiles files;
  files.stem = stem;
  files.state = config::JoinPath(work_dir, stem + kStateSuffix);
  files.partial = config::JoinPath(work_dir, stem + kPartialSuffix);
  files.match = config::JoinPath(work_dir, stem + kMatchSuffix);
  files.log = config::JoinPath(work_dir, stem + kLogSuffix);
  files.started = config::JoinPath(work_dir, stem + kStartedSuffix);
  files.monitor = config::JoinPath(work_dir, stem + kMonitorSuffix);
  if (SnapshotsInImages()) {
    // No file names the port: start and stop find the same one from the folder and the name.
    // One that something else holds makes the emulator fail to start, saying so.
    const std::uint64_t hash = std::stoull(common::TextHash(work_dir + "\n" + stem), nullptr, 16);
    files.monitor_socket.host = "127.0.0.1";
    // A remainder of 100 gives port 49252. The hash covers work_dir as text, so start and stop
    // must spell the folder alike, or they compute different ports.
    files.monitor_socket.port = std::to_string(kFirstMonitorPort + hash % kMonitorPorts);
  } else {
    files.monitor_socket.path = stem + kMonitorSuffix;
  }
  return files;
}

bool HasSavedState(const QuickBootFiles& files) {
  return platform::ExistsFrom("", files.state) && platform::ExistsFrom("", files.match);
}

// Only the exact value "1" switches it on; a missing key or any other word, such as "yes", leaves
// it off. The key is read from the file, not from the record.
bool QuickBootOn(const config::CIni& ini, const std::string& name) {
  return ini.GetString(name.c_str(), config::kQuickBootKey, "") == "1";
}

// With wait=off QEMU listens on the monitor but does not hold the board back until someone
// connects; without it a start would hang until a client came.
std::vector<std::string> MonitorArguments(const QuickBootFiles& files) {
  const std::string server = ",server=on,wait=off";
  if (!SnapshotsInImages()) {
    // The stem holds no comma, so the path needs no doubling in QEMU's option list.
    return {"-qmp", "unix:" + files.monitor_socket.path + server};
  }
  // The drive names its file by the stem only, so it is resolved against the emulator's working
  // directory, which must be the folder that files.state points into.
  return {"-qmp", "tcp:" + files.monitor_socket.host + ":" + files.monitor_socket.port + server,
          "-drive",
          std::string("if=none,id=") + kStateDriveId + ",format=qcow2,file=" + files.stem +
              kStateSuffix};
}

std::vector<std::string> QuickBootArguments(const config::CIni& ini, const std::string& work_dir,
                                            const std::string& name) {
  if (!QuickBootOn(ini, name)) return {};
  return MonitorArguments(QuickBootFilesOf(work_dir, name));
}

std::vector<std::string> RestoreArguments(const QuickBootFiles& files) {
  if (SnapshotsInImages()) return {"-loadvm", kSnapshotTag};
  // The emulator runs the command through the shell: the stem holds no character the shell
  // would take for its own, and the path is relative to the emulator's working directory.
  return {"-incoming", "exec:cat " + files.stem + kStateSuffix};
}

std::string SaveTarget(const QuickBootFiles& files) {
  // The state gets its name only once the whole of it is written: the emulator may end before
  // the program that writes it has.
  const std::string partial = files.stem + kPartialSuffix;
  // For the stem "board" the shell runs "cat > board.quick-state.partial && mv
  // board.quick-state.partial board.quick-state". The && keeps a failed cat from being renamed,
  // and because both names lie in one folder the mv is a plain rename that replaces an older state
  // in one step.
  return "exec:cat > " + partial + " && mv " + partial + " " + files.stem + kStateSuffix;
}

// Looks at the first bytes, not at the file's extension. An image that cannot be read, or is
// shorter than the magic, is listed too, since nothing shows it can hold a snapshot. Two such
// images come out as "'a.img', 'b.img'".
std::string ImagesWithoutSnapshots(const std::string& work_dir,
                                   const std::vector<std::string>& images) {
  std::string named;
  for (const std::string& image : images) {
    const std::optional<std::string> start =
        platform::ReadFileStart(PathFrom(work_dir, image), sizeof kQcow2Magic - 1);
    if (start && *start == kQcow2Magic) continue;
    named += (named.empty() ? "'" : ", '") + image + "'";
  }
  return named;
}

// With quick boot off the line stays as it was; no empty piece is added.
void AddQuickBootPiece(EmulatorCommandLine& line, const config::CIni& ini,
                       const std::string& work_dir, const std::string& name) {
  std::vector<std::string> arguments = QuickBootArguments(ini, work_dir, name);
  if (!arguments.empty()) {
    line.pieces.push_back(WordsPiece(ArgumentSource::kQuickBoot, " ", std::move(arguments)));
  }
}

// Call it once for a line: a second call would find the same logfile= again and append both
// logappend=on and the restore arguments twice. An option and its value are looked for inside one
// piece, never across two.
void MakeRestoreLine(EmulatorCommandLine& line, const QuickBootFiles& files) {
  for (ArgumentPiece& piece : line.pieces) {
    bool changed = false;
    for (std::size_t i = 0; i + 1 < piece.arguments.size(); ++i) {
      if (piece.arguments[i] != "-chardev") continue;
      for (const std::string& part : SplitOptionList(piece.arguments[i + 1])) {
        if (part.rfind("logfile=", 0) == 0) {
          // QEMU empties a chardev's log file when it opens it unless logappend=on is given, which
          // would lose the boot part of the log. The break keeps the addition to one per chardev.
          piece.arguments[i + 1] += ",logappend=on";
          changed = true;
          break;
        }
      }
    }
    // The piece is built again from its changed arguments so that whatever WordsPiece derives from
    // them matches. WordsPiece is not told the slot, so it is saved first and put back.
    if (changed) {
      const std::uint32_t slot = piece.slot;
      piece = WordsPiece(piece.source, " ", piece.arguments);
      piece.slot = slot;
    }
  }
  line.pieces.push_back(WordsPiece(ArgumentSource::kQuickBoot, " ", RestoreArguments(files)));
}

// Looks at each argument together with the one after it, so an option at the very end, with no
// value, is passed over. "-drive" followed by "file=sd.img,format=raw" gives the file sd.img,
// writable; with ",readonly=on" added it is not writable.
std::vector<NamedFile> FilesOfArguments(const std::vector<std::string>& arguments) {
  std::vector<NamedFile> files;
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    const std::string& value = arguments[i + 1];
    for (const FileOption& known : kFileOptions) {
      if (option == known.option && !value.empty()) {
        files.push_back({option, value, known.writable});
      }
    }
    for (const char* list : kListOptions) {
      if (option != list) continue;
      const std::vector<std::string> parts = SplitOptionList(value);
      // snapshot=on counts as read-only because QEMU then sends the board's writes to a temporary
      // file and leaves the named image alone.
      const bool read_only = ListSays(parts, "readonly", "on") || ListSays(parts, "snapshot", "on");
      for (const std::string& part : parts) {
        for (const char* key : kFileKeys) {
          const std::string prefix = std::string(key) + "=";
          // The size check drops a key with nothing after it, such as "file=", which names no
          // file.
          if (part.rfind(prefix, 0) == 0 && part.size() > prefix.size()) {
            // A device's file (a loader's) is read; a drive's is written unless it says not.
            const bool writable = option != std::string("-device") && !read_only;
            files.push_back({option, part.substr(prefix.size()), writable});
          }
        }
      }
    }
  }
  return files;
}

// The order of the entries matters: MismatchReason reports the first one that differs. An edited
// key often changes the arguments too, so fields, catalog, program and files come first, and the
// arguments, whose message says least, come last.
Fingerprint StartFingerprint(const std::string& work_dir, const config::CIni& ini,
                             const std::string& name, const EmulatorOptions& record,
                             const std::string& program,
                             const std::vector<std::string>& arguments) {
  Fingerprint fingerprint;
  RefreshFields(ini, name, fingerprint);
  const std::string arch = common::FieldText(record.arch, sizeof record.arch);
  const std::string unit = common::FieldText(record.memtype, sizeof record.memtype);
  for (const std::string& section :
       {Formed(config::kQemuFormat, arch), Formed(config::kUnitSizeFormat, unit),
        std::string(config::kSerialParamSection), std::string(config::kPeriParamSection),
        std::string(config::kTapDefaultSection)}) {
    fingerprint.push_back({"catalog", section, Hash(SectionText(ini, section))});
  }
  // The entry is named by the path the search found, so the same program name resolved to another
  // place counts as a change even if the two files were alike. A program not found keeps its
  // configured name.
  const std::optional<std::string> found = platform::FindProgram(work_dir, program);
  fingerprint.push_back(
      {"program", found.value_or(program), found ? Stamp(*found) : std::string("missing")});
  for (const NamedFile& file : FilesOfArguments(arguments)) {
    fingerprint.push_back({file.writable ? "image" : "file",
                           "'" + file.file + "' (" + file.option + ")",
                           Stamp(PathFrom(work_dir, file.file))});
  }
  std::string joined;
  // The NUL after each argument keeps the borders in the hash: "ab", "c" and "a", "bc" would
  // otherwise both be hashed as "abc".
  for (const std::string& argument : arguments) joined += argument + '\0';
  fingerprint.push_back({"arguments", "", Hash(joined)});
  return fingerprint;
}

// Builds the field entries from the file as it is now, then appends the other entries in their old
// order. Keys gone from the section drop out, and fields stay in front, as the reporting order
// needs. An empty fingerprint is fine: StartFingerprint begins with one.
void RefreshFields(const config::CIni& ini, const std::string& name, Fingerprint& fingerprint) {
  Fingerprint fields;
  std::vector<std::string> keys;
  ini.GetKeyNames(name.c_str(), &keys);
  for (const std::string& key : keys) {
    fields.push_back({"field", key, Hash(ini.GetString(name.c_str(), key.c_str(), ""))});
  }
  for (FingerprintEntry& entry : fingerprint) {
    if (entry.kind != "field") fields.push_back(std::move(entry));
  }
  fingerprint = std::move(fields);
}

namespace {

// "'FILE' (OPTION)" of an image entry: FILE.
std::optional<std::string> ImageOf(const FingerprintEntry& entry) {
  // Searches from the end, so a file name that itself contains "' (" is still cut at the option.
  // In "'sd.img' (-sd)" the match is at 7, and the 6 characters from position 1 are sd.img. This
  // must stay in step with how StartFingerprint writes the name.
  const std::size_t end = entry.what.rfind("' (");
  if (entry.kind != "image" || entry.what.size() < 2 || end == std::string::npos) {
    return std::nullopt;
  }
  return entry.what.substr(1, end - 1);
}

}  // namespace

std::vector<std::string> ImageFilesOf(const Fingerprint& fingerprint) {
  std::vector<std::string> images;
  for (const FingerprintEntry& entry : fingerprint) {
    if (std::optional<std::string> image = ImageOf(entry)) images.push_back(*image);
  }
  return images;
}

// Only image entries are touched. A kernel or other read-only file replaced while the board ran
// keeps its stamp from the start, so the next comparison still notices it.
void RestampImages(const std::string& work_dir, Fingerprint& fingerprint) {
  for (FingerprintEntry& entry : fingerprint) {
    if (std::optional<std::string> image = ImageOf(entry)) {
      entry.value = Stamp(PathFrom(work_dir, *image));
    }
  }
}

std::string FingerprintText(const Fingerprint& fingerprint) {
  std::string text;
  for (const FingerprintEntry& entry : fingerprint) {
    text += Clean(entry.kind) + "\t" + Clean(entry.what) + "\t" + Clean(entry.value) + "\n";
  }
  return text;
}

// Reads what FingerprintText writes. A line with fewer than two tabs is skipped rather than
// refused, and a last line without a line end still counts. Empty text gives an empty fingerprint,
// which MismatchReason treats as a missing record.
Fingerprint ParseFingerprint(const std::string& text) {
  Fingerprint fingerprint;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t first = line.find('\t');
    // When there is no first tab, npos is passed on instead of searching from npos + 1, which
    // would wrap to 0.
    const std::size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
    if (second == std::string::npos) continue;
    fingerprint.push_back({line.substr(0, first), line.substr(first + 1, second - first - 1),
                           line.substr(second + 1)});
  }
  return fingerprint;
}

// Checks in two passes: each entry of now against the saved ones, then whatever the save had and
// now lacks. It stops at the first difference, so the reason names one cause even when several
// things changed.
std::string MismatchReason(const Fingerprint& saved, const Fingerprint& now) {
  if (saved.empty()) return "its record of what it was saved from is missing";
  std::map<std::pair<std::string, std::string>, std::string> before;
  for (const FingerprintEntry& entry : saved) before[{entry.kind, entry.what}] = entry.value;
  for (const FingerprintEntry& entry : now) {
    const auto found = before.find({entry.kind, entry.what});
    if (found == before.end() || found->second != entry.value) {
      return Describe(entry) + " since the save";
    }
    // Matched entries are taken out, so what remains after the loop existed only at the save.
    before.erase(found);
  }
  if (!before.empty()) {
    // Reached, for example, when a key was deleted from the section without any effect on the
    // arguments: the leftover "field" entry then reads "its key ... changed". Of several leftovers
    // the first in the map's order, by kind and then name, is reported.
    const FingerprintEntry gone{before.begin()->first.first, before.begin()->first.second, ""};
    return Describe(gone) + " since the save";
  }
  return std::string();
}

namespace {

// A file that is missing or cannot be read means no known failures, so a folder where none was
// recorded needs no file. Empty lines are dropped.
std::vector<std::string> FailedMachines(const std::string& work_dir) {
  std::vector<std::string> machines;
  const std::optional<std::string> text =
      platform::ReadSharedFile(config::JoinPath(work_dir, kRestoreFailuresFile));
  if (!text) return machines;
  std::size_t start = 0;
  while (start < text->size()) {
    std::size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    if (end > start) machines.push_back(text->substr(start, end - start));
    start = end + 1;
  }
  return machines;
}

// Writes the whole list each time, and removes the file once the list is empty instead of leaving
// an empty one behind.
void WriteFailedMachines(const std::string& work_dir, const std::vector<std::string>& machines) {
  const std::string path = config::JoinPath(work_dir, kRestoreFailuresFile);
  if (machines.empty()) {
    platform::RemoveFileIfPresent(path);
    return;
  }
  std::string text;
  for (const std::string& machine : machines) text += machine + "\n";
  platform::WriteNewFile(path, text);
}

}  // namespace

// A machine already listed returns early, so repeated failures neither lengthen the list nor write
// the file again.
void RecordRestoreFailure(const std::string& work_dir, const std::string& machine) {
  std::vector<std::string> machines = FailedMachines(work_dir);
  for (const std::string& known : machines) {
    if (known == machine) return;
  }
  machines.push_back(Clean(machine));
  WriteFailedMachines(work_dir, machines);
}

void ClearRestoreFailure(const std::string& work_dir, const std::string& machine) {
  std::vector<std::string> machines = FailedMachines(work_dir);
  std::vector<std::string> kept;
  for (const std::string& known : machines) {
    if (known != machine) kept.push_back(known);
  }
  // Writes only when a name was really removed, so clearing a machine that never failed leaves the
  // folder untouched.
  if (kept.size() != machines.size()) WriteFailedMachines(work_dir, kept);
}

bool RestoresFailedOn(const std::string& work_dir, const std::string& machine) {
  for (const std::string& known : FailedMachines(work_dir)) {
    if (known == machine) return true;
  }
  return false;
}

// has_socket is tested first, because the socket's fields are looked at only when there is one. An
// empty path means the line is not a local socket, so a TCP line passes without asking whether
// local sockets can be reached.
std::string WhyNoProofOn(const SerialLine& line) {
  if (!line.has_socket || line.socket.telnet) {
    return "the board's serial line is no plain socket the emulator listens on";
  }
  if (!line.socket.path.empty() && !platform::LocalSocketsReachable()) {
    return "the board's serial line is the local socket " + line.socket.path +
           ", which this build cannot reach";
  }
  return std::string();
}

// Gives warnings only, from checks that do not depend on each other, so one call can report
// several. With quick boot off it returns before the command line is formed.
std::vector<Finding> QuickBootFindings(const std::string& work_dir, const config::CIni& ini,
                                       const EmulatorOptions& record) {
  std::vector<Finding> findings;
  const std::string name = common::FieldText(record.name, sizeof record.name);
  if (!QuickBootOn(ini, name)) return findings;
  const std::string machine = MachineName(common::FieldText(record.target, sizeof record.target));
  // The wait in the message is computed from kRestoreProofLimit: 2000 ms / 1000 is 2 s. The
  // division drops fractions, so a limit of 1500 ms would be shown as 1 s.
  if (RestoresFailedOn(work_dir, machine)) {
    findings.push_back(
        {Severity::kWarning, config::kQuickBootKey,
         "Restores of the machine '" + machine +
             "' have failed in this folder (the restored board never answered on its console): "
             "each start with a saved state waits about " +
             std::to_string(kRestoreProofLimit.count() / 1000) +
             " s for it, then boots from scratch. Set quick_boot=0, or use a machine whose "
             "restores work (virt)."});
  }
  const EmulatorCommandLine command_line = EmulatorCommandLineOf(ini, record);
  if (SnapshotsInImages()) {
    std::vector<std::string> written;
    // Only files the board may write are collected; a read-only kernel or CD image needs no
    // snapshot and must not cause the warning.
    for (const NamedFile& file : FilesOfArguments(Arguments(command_line))) {
      if (file.writable) written.push_back(file.file);
    }
    const std::string images = ImagesWithoutSnapshots(work_dir, written);
    if (!images.empty()) {
      findings.push_back(
          {Severity::kWarning, config::kQuickBootKey,
           "QEMU for Windows keeps a board's state only as a snapshot in qcow2 images, and the "
           "image " +
               images +
               " the board writes is none: the stop will not save it. Make it "
               "with qemu-img create -f qcow2 (or convert it with qemu-img convert -O qcow2)."});
    }
  }
  // The advice follows the build: where local sockets cannot be reached it adds a loopback host
  // and port, since a chardev with a path would fail the same check again.
  const std::string no_proof = WhyNoProofOn(SerialLineOf(command_line));
  if (!no_proof.empty()) {
    findings.push_back(
        {Severity::kWarning, config::kQuickBootKey,
         "A restored board proves itself alive by answering on its serial line, "
         "and " +
             no_proof +
             ": every start boots from scratch. Give it a console "
             "peripheral (-chardev socket" +
             std::string(platform::LocalSocketsReachable() ? "" : ",host=127.0.0.1,port=N") +
             ")."});
  }
  return findings;
}

}  // namespace velmor::launch

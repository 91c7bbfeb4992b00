// running_emulator_posix.cpp: emulators found in /proc by working folder, executable (by its
// path, or its file) and "-name NAME"; another user's, which cannot be inspected, by what its
// arguments show. Each candidate's pidfd is opened before its /proc entry is
// read and checked to name a live process of that id after it, and stop signals that pidfd alone: a
// process id given to another process at any point after the open is never signalled.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/pidfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>

#include "platform/file_access.h"
#include "platform/posix/unique_fd.h"
#include "platform/program_search.h"
#include "platform/running_emulator.h"

namespace velmor::platform {

struct ProcessReference {
  UniqueFd pidfd;
};

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

std::optional<std::string> RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

std::vector<std::string> Arguments(const std::string& proc) {
  std::ifstream in(proc + "/cmdline", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t begin = 0;
  while (begin < bytes.size()) {
    std::size_t end = bytes.find('\0', begin);
    if (end == std::string::npos) end = bytes.size();
    arguments.push_back(bytes.substr(begin, end - begin));
    begin = end + 1;
  }
  return arguments;
}

bool NamesConfiguration(const std::vector<std::string>& arguments, const std::string& name) {
  for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == "-name" && arguments[i + 1] == name) return true;
  }
  return false;
}

// Whether the pidfd still names a live process of that id, from the "Pid:" line the kernel
// shows for it (-1 once the process has ended, when its id may be another process's).
bool StillNames(int pidfd, unsigned long long pid) {
  std::ifstream in("/proc/self/fdinfo/" + std::to_string(pidfd));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Pid:", 0) != 0) continue;
    std::istringstream value(line.substr(4));
    long long shown = -1;
    value >> shown;
    return value && shown == static_cast<long long>(pid);
  }
  // A kernel that shows no Pid line: a signal 0 tells whether the process still runs.
  return pidfd_send_signal(pidfd, 0, nullptr, 0) == 0;
}

// The file a path names, by its device and inode.
struct FileKey {
  dev_t device = 0;
  ino_t inode = 0;
};

std::optional<FileKey> KeyOf(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileKey{status.st_dev, status.st_ino};
}

// The program the emulator is to run, by its path (links resolved) and by its file, and the
// path the search found it at (before links are resolved).
struct Program {
  std::string path;
  FileKey key;
  std::string found;
};

// What the kernel shows of an executable that was removed or replaced since it was started.
constexpr char kDeletedSuffix[] = " (deleted)";

// The path the process's executable had when it was started, as the kernel shows it.
std::optional<std::string> ExecutablePath(const std::string& proc) {
  char target[PATH_MAX + sizeof kDeletedSuffix];
  const ssize_t length = readlink((proc + "/exe").c_str(), target, sizeof target);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return std::nullopt;
  std::string path(target, static_cast<std::size_t>(length));
  const std::size_t suffix = sizeof kDeletedSuffix - 1;
  if (path.size() > suffix && path.compare(path.size() - suffix, suffix, kDeletedSuffix) == 0) {
    path.erase(path.size() - suffix);
  }
  return path;
}

// Whether the process runs the program: its executable is the program's file, or was started
// from the program's path. A package upgrade replaces the file in place (a new file renamed
// over the old one): the emulator started before it runs the old file, shown "(deleted)" at
// the same path, and is still the configuration's emulator.
bool RunsProgram(const std::string& proc, const Program& program) {
  std::optional<std::string> path = ExecutablePath(proc);
  if (path && *path == program.path) return true;
  std::optional<FileKey> exe = KeyOf(proc + "/exe");
  return exe && exe->device == program.key.device && exe->inode == program.key.inode;
}

// Whether the process whose /proc entry is at path is the emulator of the identity.
bool IsEmulator(const std::string& path, const std::string& directory, const Program& program,
                const std::string& name) {
  std::optional<std::string> cwd = RealPath(path + "/cwd");
  if (!cwd || *cwd != directory) return false;
  if (!RunsProgram(path, program)) return false;
  return NamesConfiguration(Arguments(path), name);
}

// Whether the system refuses this user a look at the process's executable: another user's
// process (or one that made itself unreadable). A kernel thread, which has none, is not refused.
bool Uninspectable(const std::string& proc) {
  char target[1];
  if (readlink((proc + "/exe").c_str(), target, sizeof target) >= 0) return false;
  return errno == EACCES || errno == EPERM;
}

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What can be seen of a process that may not be inspected, its arguments (which every user may
// read), tells whether it may be the emulator of the identity: a program of the file name of
// the emulator's, by the path the search found or its target, given the configuration's name.
bool MayBeEmulator(const std::string& proc, const Program& program, const std::string& name) {
  const std::vector<std::string> arguments = Arguments(proc);
  if (arguments.empty()) return false;
  const std::string started = FileNameOf(arguments.front());
  if (started != FileNameOf(program.found) && started != FileNameOf(program.path)) return false;
  return NamesConfiguration(arguments, name);
}

// When the process started, in clock ticks after the system's start: field 22 of its stat,
// which every user may read, counted after the ")" that ends its name (which may hold any
// character). Two processes of one id have two starts.
std::optional<unsigned long long> StartOf(const std::string& proc) {
  std::ifstream in(proc + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(name_end + 1));
  constexpr int kFieldsBeforeStart = 19;  // state (field 3) up to cstime (field 21)
  std::string skipped;
  for (int i = 0; i < kFieldsBeforeStart; ++i) fields >> skipped;
  unsigned long long start = 0;
  if (!(fields >> start)) return std::nullopt;
  return start;
}

// The process a note names: the one that this folder's start found running as the board's
// emulator, by its id and its start.
struct NotedProcess {
  unsigned long long pid = 0;
  unsigned long long start = 0;
};

// What the note holds for the process: "PID START".
std::string NoteText(const NotedProcess& process) {
  return std::to_string(process.pid) + " " + std::to_string(process.start) + "\n";
}

std::optional<NotedProcess> ReadNote(const std::string& note) {
  if (note.empty()) return std::nullopt;
  const std::optional<std::string> text = ReadSharedFile(note);
  if (!text) return std::nullopt;
  std::istringstream words(*text);
  NotedProcess noted;
  if (!(words >> noted.pid >> noted.start)) return std::nullopt;
  return noted;
}

// Waits until the process behind pidfd has ended; true when it did within timeout.
bool WaitForExit(int pidfd, std::chrono::milliseconds timeout) {
  pollfd entry{pidfd, POLLIN, 0};
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    int result = poll(&entry, 1, static_cast<int>(left.count() > 0 ? left.count() : 0));
    if (result > 0) return true;
    if (result == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

std::vector<RunningEmulator> FindRunningEmulators(const EmulatorIdentity& identity) {
  std::vector<RunningEmulator> found;
  std::optional<std::string> program_file = FindProgram(identity.directory, identity.program);
  std::optional<std::string> directory = RealPath(identity.directory);
  if (!program_file || !directory) return found;
  std::optional<std::string> program_path = RealPath(*program_file);
  const std::optional<FileKey> program_key = KeyOf(*program_file);
  if (!program_path || !program_key) return found;
  const Program program{*program_path, *program_key, *program_file};
  // The one process that may be another user's emulator of the board: the note's.
  const std::optional<NotedProcess> noted = ReadNote(identity.note);
  std::unique_ptr<DIR, DirCloser> proc(opendir("/proc"));
  if (!proc) return found;
  while (dirent* entry = readdir(proc.get())) {
    char* end = nullptr;
    unsigned long long pid = std::strtoull(entry->d_name, &end, 10);
    if (pid == 0 || *end != '\0' || pid == static_cast<unsigned long long>(getpid())) continue;
    if (pid > static_cast<unsigned long long>(INT_MAX)) continue;
    std::string path = std::string("/proc/") + entry->d_name;
    // A quick look that passes over most processes: one that runs another program is no
    // emulator of the identity, unless it is the noted one and what it runs cannot be seen.
    // Those that pass get the full check once their pidfd is open.
    // Another user's emulator of the board, in a folder both use, must not read as no
    // emulator: a stop would report success and a start would run a second one on its files.
    const bool runs_program = RunsProgram(path, program);
    const bool of_another_user = !runs_program && noted && noted->pid == pid && Uninspectable(path);
    if (!runs_program && !of_another_user) continue;
    // Opened first: what /proc shows next is of this process only if it still lives after.
    UniqueFd pidfd(pidfd_open(static_cast<pid_t>(pid), 0));
    if (!pidfd) continue;
    if (of_another_user
            ? StartOf(path) != noted->start || !MayBeEmulator(path, program, identity.name)
            : !IsEmulator(path, *directory, program, identity.name)) {
      continue;
    }
    if (!StillNames(pidfd.get(), pid)) continue;
    auto reference = std::make_shared<ProcessReference>();
    reference->pidfd = std::move(pidfd);
    found.push_back(RunningEmulator{pid, 0, std::move(reference), of_another_user});
  }
  return found;
}

void NoteRunningEmulator(const EmulatorIdentity& identity, const RunningEmulator& emulator) {
  if (identity.note.empty() || !emulator.process || !emulator.process->pidfd) return;
  const std::optional<unsigned long long> start = StartOf("/proc/" + std::to_string(emulator.pid));
  // Read while the pidfd still names the process: then the start read is its own.
  if (!start || !StillNames(emulator.process->pidfd.get(), emulator.pid)) return;
  const std::string note = NoteText(NotedProcess{emulator.pid, *start});
  // Only when it differs: every look of a start would write it again.
  if (ReadSharedFile(identity.note) != note) WriteNewFile(identity.note, note);
}

StopOutcome StopRunningEmulator(const RunningEmulator& emulator, std::chrono::milliseconds polite) {
  // Never a pidfd opened now from the id: by now the id may be another process's.
  if (!emulator.process || !emulator.process->pidfd) return StopOutcome::kFailed;
  int pidfd = emulator.process->pidfd.get();
  if (pidfd_send_signal(pidfd, SIGTERM, nullptr, 0) != 0) {
    return errno == ESRCH ? StopOutcome::kEnded : StopOutcome::kFailed;
  }
  if (WaitForExit(pidfd, polite)) return StopOutcome::kEnded;
  if (pidfd_send_signal(pidfd, SIGKILL, nullptr, 0) != 0 && errno != ESRCH) {
    return StopOutcome::kFailed;
  }
  return WaitForExit(pidfd, std::chrono::seconds(3)) ? StopOutcome::kForced : StopOutcome::kFailed;
}

StateSaving EmulatorStateSaving() { return StateSaving::kMigrationToFile; }

}  // namespace velmor::platform

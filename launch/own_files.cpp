// own_files.cpp: the own files' names in one place, and their removal that spares the user's.
#include "launch/own_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "config/work_path.h"
#include "guest/board_key.h"
#include "launch/output_files.h"
#include "platform/file_access.h"
#include "platform/file_lock.h"

namespace fs = std::filesystem;

namespace velmor::launch {
namespace {

constexpr char kOwnPrefix[] = ".velmor-";
constexpr char kConsoleLockSuffix[] = ".console.lock";
constexpr char kLogStartSuffix[] = ".log-start";
constexpr char kProcessNoteSuffix[] = ".process";
constexpr char kStartLockPrefix[] = ".velmor-start-";
constexpr char kStartLockSuffix[] = ".lock";

bool IsAbsolute(const std::string& path) {
  if (path.empty()) return false;
  if (path[0] == '/' || path[0] == '\\') return true;
  return path.size() > 1 && path[1] == ':';
}

// A path to compare: absolute, normal, '/' between its parts, ASCII letters in lower case. Two
// paths that differ only in case are taken for one file everywhere: a file is kept rather
// than removed when it may be the user's.
std::string Comparable(const std::string& work_dir, const std::string& path) {
  const std::string full = IsAbsolute(path) ? path : config::JoinPath(work_dir, path);
  std::string text = fs::u8path(full).lexically_normal().generic_u8string();
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c < 0x80 ? std::tolower(c) : c); });
  return text;
}

}  // namespace

OwnFiles OwnFilesOf(const std::string& work_dir, const std::string& name) {
  OwnFiles files;
  files.key = guest::BoardKeyFile(work_dir, name);
  const std::string own = config::JoinPath(work_dir, kOwnPrefix + OutputFileStem(name));
  files.console_lock = own + kConsoleLockSuffix;
  files.log_start = own + kLogStartSuffix;
  files.process_note = own + kProcessNoteSuffix;
  files.start_lock =
      config::JoinPath(work_dir, kStartLockPrefix + OutputFileStem(name) + kStartLockSuffix);
  files.quick_boot = QuickBootFilesOf(work_dir, name);
  return files;
}

std::vector<std::string> RemoveOwnFiles(const std::string& work_dir, const std::string& name,
                                        const std::string& program,
                                        const std::vector<std::string>& named_by_fields) {
  const OwnFiles files = OwnFilesOf(work_dir, name);
  const process::OutputFiles output = EmulatorOutputFiles(work_dir, program, name);
  std::vector<std::string> candidates = {
      files.log_start,          files.process_note,       files.quick_boot.state,
      files.quick_boot.partial, files.quick_boot.match,   files.quick_boot.log,
      files.quick_boot.started, files.quick_boot.monitor,
  };
  for (const std::optional<std::string>& file : {output.stdout_path, output.stderr_path}) {
    if (file) candidates.push_back(*file);
  }
  // A file of that name that holds no board's key is not the one the start made.
  if (guest::HoldsBoardKey(files.key)) candidates.push_back(files.key);
  std::vector<std::string> users;
  for (const std::string& file : named_by_fields) users.push_back(Comparable(work_dir, file));
  std::vector<std::string> removed;
  auto remove = [&](const std::string& file, bool lock) {
    if (std::find(users.begin(), users.end(), Comparable(work_dir, file)) != users.end()) return;
    if (!platform::ExistsFrom("", file)) return;
    if (lock) {
      // A lock someone holds (a console still attached, a start under way) stays theirs.
      bool busy = false;
      std::string why;
      if (!platform::TryHoldFileLock(file, &busy, &why) && busy) return;
    }
    if (platform::RemoveFileIfPresent(file)) removed.push_back(file);
  };
  for (const std::string& file : candidates) remove(file, false);
  for (const std::string& file : {files.console_lock, files.start_lock}) remove(file, true);
  return removed;
}

}  // namespace velmor::launch

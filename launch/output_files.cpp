// output_files.cpp: per-configuration output file names, and the start that keeps to them.
#include "launch/output_files.h"

#include <cstdint>
#include <optional>

#include "common/text_hash.h"
#include "config/work_path.h"
#include "launch/launch_layout.h"
#include "launch/program_lookup.h"
#include "platform/file_access.h"
#include "platform/process.h"
#include "platform/program_search.h"

namespace velmor::launch {
namespace {

// Only A-Z change, whatever the locale; bytes of a multibyte character pass through as they are,
// so the same name gives the same file everywhere.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool Kept(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The byte must arrive unsigned, or the shift of a negative char would index outside kHex. A blank
// (0x20) becomes "%20", and since '%' itself becomes "%25", two different lowered names cannot
// meet in one escaped stem.
void AppendEscaped(std::string& stem, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  stem += '%';
  stem += kHex[byte >> 4];
  stem += kHex[byte & 0xF];
}

// Windows opens the device for these names whatever follows the first dot.
bool IsDeviceName(const std::string& stem) {
  // Comparing the whole stem is enough, because a dot in the name has already become "%2E"; the
  // first real dot is the one of the suffix added later.
  for (const char* device : {"con", "prn", "aux", "nul"}) {
    if (stem == device) return true;
  }
  return stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) &&
         stem[3] >= '0' && stem[3] <= '9';
}

// What the emulator wrote to its own file since the start began becomes this start's file.
void TakeOwnFile(const std::string& own, const std::optional<std::string>& file,
                 platform::FileTime since) {
  if (!file) return;
  const std::optional<platform::FileTime> written = platform::LastWriteTime(own);
  // The file system may keep coarser times than the clock: a second's grace.
  if (!written || *written + platform::FileTimeSecond() < since) return;
  const std::optional<std::string> bytes = platform::ReadSharedFile(own);
  if (bytes) platform::WriteNewFile(*file, *bytes);
}

}  // namespace

std::string OutputFileStem(const std::string& name) {
  std::string lowered;
  for (char c : name) lowered += Lower(c);
  std::string stem;
  for (char c : lowered) {
    if (Kept(c)) {
      stem += c;
    } else {
      AppendEscaped(stem, static_cast<unsigned char>(c));
    }
  }
  if (IsDeviceName(stem)) {
    const std::string rest = stem.substr(1);
    stem.clear();
    AppendEscaped(stem, static_cast<unsigned char>(lowered[0]));
    stem += rest;
  }
  if (stem.size() > kOutputStemLimit) {
    std::size_t cut = kOutputStemLimit;
    // Never inside an escape.
    while (cut > 0 && (stem[cut - 1] == '%' || (cut > 1 && stem[cut - 2] == '%'))) --cut;
    stem = stem.substr(0, cut) + "-" + common::TextHash(lowered);
  }
  return stem;
}

process::OutputFiles EmulatorOutputFiles(const std::string& work_dir, const std::string& program,
                                         const std::string& name) {
  const std::string folder = EmulatorOutputFolder(work_dir, program);
  const std::string stem = OutputFileStem(name);
  return process::OutputFiles{config::JoinPath(folder, stem + kStdoutSuffix),
                              config::JoinPath(folder, stem + kStderrSuffix)};
}

int StartWithOwnOutput(const std::string& program, const std::string& parameters,
                       const std::string& work_dir, const process::OutputFiles& files,
                       const std::function<void()>& on_look) {
  for (const std::optional<std::string>& file : {files.stdout_path, files.stderr_path}) {
    if (file) platform::RemoveFileIfPresent(*file);
  }
  if (platform::ShellStartWritesOutputFiles()) {
    return process::ShellStartWatched(program, parameters, work_dir, files, on_look);
  }
  const platform::FileTime since = platform::FileTimeNow();
  const int result =
      process::ShellStartWatched(program, parameters, work_dir, process::OutputFiles(), on_look);
  // An emulator that runs on holds its own files and writes on; they are left to it.
  if (result != 0) return result;
  const std::optional<std::string> found = platform::FindProgram(work_dir, program);
  if (!found) return result;
  const std::string own_folder = ProgramFolder(*found);
  TakeOwnFile(config::JoinPath(own_folder, kEmulatorStdoutFileName), files.stdout_path, since);
  TakeOwnFile(config::JoinPath(own_folder, kEmulatorStderrFileName), files.stderr_path, since);
  return result;
}

void RecordRefusedStart(const process::OutputFiles& files, const std::string& why) {
  for (const std::optional<std::string>& file : {files.stdout_path, files.stderr_path}) {
    if (file) platform::RemoveFileIfPresent(*file);
  }
  if (files.stderr_path) platform::WriteNewFile(*files.stderr_path, why + "\n");
}

process::ProvedStart StartProvedWithOwnOutput(
    const std::string& program, const std::string& parameters, const std::string& work_dir,
    const process::OutputFiles& files, const std::function<bool()>& proved, unsigned limit_ms) {
  for (const std::optional<std::string>& file : {files.stdout_path, files.stderr_path}) {
    if (file) platform::RemoveFileIfPresent(*file);
  }
  return process::ShellStartProved(
      program, parameters, work_dir,
      platform::ShellStartWritesOutputFiles() ? files : process::OutputFiles(), proved, limit_ms);
}

}  // namespace velmor::launch

// error_report.cpp: a configuration's output files read line by line into one CR LF text.
#include "launch/error_report.h"

#include <algorithm>
#include <optional>

#include "common/bounded_copy.h"
#include "config/options.h"
#include "config/work_path.h"
#include "launch/launch_layout.h"
#include "launch/output_files.h"
#include "launch/program_lookup.h"
#include "platform/file_access.h"

namespace velmor::launch {

namespace {

// Read as bytes on every platform, with CR LF taken as LF, as a text-mode read would, and a
// NUL read as a blank.
void AppendLines(const std::string& path, std::string& report) {
  const std::optional<std::string> bytes = platform::ReadSharedFile(path);
  if (!bytes) return;
  std::size_t start = 0;
  while (start < bytes->size()) {
    std::size_t end = bytes->find('\n', start);
    const bool has_end = end != std::string::npos;
    if (!has_end) end = bytes->size();
    std::size_t line_end = end;
    if (has_end && line_end > start && (*bytes)[line_end - 1] == '\r') --line_end;
    const std::size_t from = report.size();
    report.append(*bytes, start, line_end - start);
    // The host's copy ends at a NUL: a boot loader's NUL would hide the rest of the output.
    std::replace(report.begin() + static_cast<std::ptrdiff_t>(from), report.end(), '\0', ' ');
    report += kReportLineEnd;
    start = end + 1;
  }
}

}  // namespace

std::string ReadReportText(const process::OutputFiles& files) {
  std::string report;
  if (files.stderr_path) AppendLines(*files.stderr_path, report);
  if (files.stdout_path) AppendLines(*files.stdout_path, report);
  return report;
}

unsigned ReadEmulatorOutput(const process::OutputFiles& files, char* buffer, unsigned size) {
  const std::string report = ReadReportText(files);
  const unsigned length =
      static_cast<unsigned>(std::min<std::size_t>(report.size(), static_cast<unsigned>(-1)));
  if (buffer == nullptr) return length;
  const unsigned count = std::min(size, length);
  common::BoundedCopy(buffer, report.c_str(), count);
  return count;
}

unsigned StartErrorReport(const char* name, char* buffer, unsigned size) {
  if (name == nullptr) return 0;
  EmulatorOptions record{};
  if (config::LoadEmulatorOptions(&record, name) == 0) return 0;
  const std::string program = GetEmulatorProgramPath(
      config::GetIniFilePath(), common::FieldText(record.arch, sizeof record.arch));
  return ReadEmulatorOutput(EmulatorOutputFiles(config::GetWorkDirectory(), program, name), buffer,
                            size);
}

}  // namespace velmor::launch

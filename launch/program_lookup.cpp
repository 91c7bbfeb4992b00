// program_lookup.cpp: the emulator program, its window title and its folder.
#include "launch/program_lookup.h"

#include "common/bounded_copy.h"
#include "config/ini.h"
#include "config/ini_layout.h"
#include "config/work_path.h"
#include "launch/template_text.h"
#include "platform/text.h"

namespace velmor::launch {

namespace {

std::string QemuSection(const std::string& arch) {
  return config::FormatName(config::kQemuFormat, arch);
}

// "/" written as the platform's separator, and so is "\" where it separates too (Linux), so
// that a path from a Windows catalog names the same folder. Steps by whole characters.
std::string NativeSeparators(const std::string& path) {
  std::string native;
  native.reserve(path.size());
  std::size_t pos = 0;
  while (pos < path.size()) {
    const std::size_t length = platform::CharLength(path.data() + pos, path.size() - pos);
    const char c = path[pos];
    if (length == 1 && (c == '/' || platform::IsPathSeparator(c))) {
      native.push_back(platform::PathSeparator());
    } else {
      native.append(path, pos, length);
    }
    pos += length;
  }
  return native;
}

}  // namespace

std::string GetEmulatorProgramPath(const std::string& ini_path, const std::string& arch) {
  const config::CIni ini(ini_path);
  return ini.GetString(QemuSection(arch).c_str(), config::kExecKey, "");
}

std::string GetEmulatorWindowTitle(const std::string& ini_path, const EmulatorOptions& record) {
  const config::CIni ini(ini_path);
  const std::string arch = common::FieldText(record.arch, sizeof record.arch);
  const std::string title = ini.GetString(QemuSection(arch).c_str(), config::kTitleKey, "");
  if (title.empty()) return std::string();
  return FillTemplate(title, common::FieldText(record.name, sizeof record.name));
}

std::string ProgramFolder(const std::string& path) {
  return config::DirectoryOf(NativeSeparators(path));
}

std::string EmulatorOutputFolder(const std::string& work_dir, const std::string& program) {
  // An absolute program's folder is no place for a working directory's output (Linux: /usr/bin).
  if (platform::IsAbsolutePath(program)) return work_dir;
  return ProgramFolder(config::JoinPath(work_dir, program));
}

}  // namespace velmor::launch

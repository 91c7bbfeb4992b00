// adapter_tools.cpp: running the install and refresh tools, and reading what the refresh tool
// leaves in the "drv" folder.
#include "netadapter/adapter_tools.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/bounded_copy.h"
#include "common/slot_array.h"
#include "config/ini.h"
#include "config/ini_layout.h"
#include "config/work_path.h"
#include "netadapter/adapter_layout.h"
#include "netadapter/adapter_list.h"
#include "platform/text.h"
#include "process/process_runner.h"

namespace velmor::netadapter {
namespace {

// Where the name part of a line ends: at the first bar that is a character of its own, not
// the second byte of a double-byte one (code page 932 has such bytes, katakana "po" among them).
// The end of the line's name part: its first '|', or its first NUL, which ends the line's text
// for the C runtime that reads the list on Windows (the blanks before it are then the end).
std::size_t NameEnd(const std::string& line) {
  std::size_t pos = 0;
  while (pos < line.size() && line[pos] != kTapListNameEnd && line[pos] != '\0') {
    pos += platform::CharLength(line.data() + pos, line.size() - pos);
  }
  return std::min(pos, line.size());
}

// The name part of one line, cut so that it fits an area of stride bytes with its NUL.
std::string NameOfLine(const std::string& line, unsigned stride) {
  std::string name = line.substr(0, NameEnd(line));
  const std::size_t first = name.find_first_not_of(kTapListBlanks);
  if (first == std::string::npos) return std::string();
  name = name.substr(first, name.find_last_not_of(kTapListBlanks) - first + 1);
  if (name.size() >= stride) {
    if (stride == 0) return std::string();
    std::vector<char> area(stride, '\0');
    common::BoundedCopy(area.data(), name.data(), name.size(), stride - 1);
    name = common::FieldText(area.data(), stride - 1);
  }
  return name;
}

// The whole file, or "" when it does not open. Read as bytes on every platform, so the line
// rules are the same everywhere.
std::string ReadListFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

ToolDescription ReadToolDescription(const char* section) {
  if (section == nullptr) return ToolDescription{};
  const config::CIni ini(config::GetIniFilePath());
  return ToolDescription{ini.GetString(section, config::kToolExecKey, nullptr),
                         ini.GetString(section, config::kToolParamKey, nullptr)};
}

std::string ToolProgramPath(const ToolDescription& tool) {
  return config::JoinPath(config::GetDrvDirectory(), tool.exec);
}

void InstallTapAdapter(const char* section) {
  const ToolDescription tool = ReadToolDescription(section);
  if (!tool.present()) return;
  process::RunAndWait(ToolProgramPath(tool), tool.param, config::GetDrvDirectory());
}

unsigned RefreshTapAdapters(char* buffer, unsigned capacity, unsigned stride) {
  const ToolDescription tool = ReadToolDescription(config::kTapRefreshSection);
  if (!tool.present()) return ListTapConnectionNames(buffer, capacity, stride);

  const std::string drv = config::GetDrvDirectory();
  std::string discarded_output;
  process::RunCaptureOutput(ToolProgramPath(tool), tool.param, drv, discarded_output);

  const std::string list_path = config::JoinPath(drv, kTapListFileName);
  const std::vector<std::string> names = ParseTapList(ReadListFile(list_path), stride);
  // Deleted in every case: the next refresh must never read a list its tool did not write.
  std::remove(list_path.c_str());

  const unsigned count = static_cast<unsigned>(std::min<std::size_t>(names.size(), ~0u));
  if (buffer == nullptr) return count;
  const common::SlotArray slots(buffer, capacity, stride);
  const unsigned written = std::min(capacity, count);
  for (unsigned i = 0; i < written; ++i) slots.Put(i, names[i]);
  return written;
}

std::vector<std::string> ParseTapList(const std::string& bytes, unsigned stride) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::size_t line_end = end;
    if (line_end > start && end < bytes.size() && bytes[line_end - 1] == '\r') --line_end;
    names.push_back(NameOfLine(bytes.substr(start, line_end - start), stride));
    start = end + 1;
  }
  return names;
}

}  // namespace velmor::netadapter

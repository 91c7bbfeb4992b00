// check_report.cpp: the pre-flight's findings, one tab-separated line each.
#include "launch/check_report.h"

#include <algorithm>
#include <climits>

#include "common/bounded_copy.h"
#include "config/ini.h"
#include "config/options.h"
#include "config/work_path.h"
#include "launch/launch_layout.h"

namespace velmor::launch {

std::string CheckReportText(const std::vector<Finding>& findings) {
  std::string text;
  for (const Finding& finding : findings) {
    text += SeverityWord(finding.severity);
    text += '\t';
    text += finding.field;
    text += '\t';
    text += finding.message;
    text += kReportLineEnd;
  }
  return text;
}

std::string CheckConfiguration(const char* name) {
  if (name == nullptr) return std::string();
  EmulatorOptions record{};
  if (config::LoadEmulatorOptions(&record, name) == 0) return std::string();
  const std::string ini_path = config::GetIniFilePath();
  const std::string arch = common::FieldText(record.arch, sizeof record.arch);
  if (!config::HasConfigurationSection(name, config::CIni(ini_path), arch)) return std::string();
  return CheckReportText(PreflightOfStart(config::GetWorkDirectory(), ini_path, record));
}

int CheckReport(const char* name, char* buffer, int size) {
  const std::string report = CheckConfiguration(name);
  const int length = static_cast<int>(std::min<std::size_t>(report.size(), INT_MAX));
  if (buffer == nullptr || size <= 0) return length;
  const int count = std::min(size, length);
  common::BoundedCopy(buffer, report.c_str(), static_cast<std::size_t>(count));
  return count;
}

}  // namespace velmor::launch

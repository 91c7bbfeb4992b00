// emulator_lookup.cpp: the lookups read straight from the catalog.
#include "tools/velmor/emulator_lookup.h"

#include "config/ini.h"
#include "config/ini_layout.h"
#include "tools/velmor/library.h"

namespace velmor::tool {

std::string EmulatorProgram(const Context& context, const EmulatorOptions& record) {
  std::string section =
      config::FormatName(config::kQemuFormat, Text(record.arch, sizeof record.arch));
  return config::CIni(context.ini_path).GetString(section.c_str(), config::kExecKey, "");
}

std::string EmulatorTitle(const Context& context, const EmulatorOptions& record) {
  std::string section =
      config::FormatName(config::kQemuFormat, Text(record.arch, sizeof record.arch));
  std::string title =
      config::CIni(context.ini_path).GetString(section.c_str(), config::kTitleKey, "");
  std::size_t at = title.find("%s");
  if (at != std::string::npos) title.replace(at, 2, Text(record.name, sizeof record.name));
  return title;
}

}  // namespace velmor::tool

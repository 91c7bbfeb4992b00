// configuration_name.cpp: the name rule and the read-back rule, from the store's own rules.
#include "config/configuration_name.h"

#include "config/catalog_sections.h"
#include "config/ini.h"
#include "platform/profile.h"

namespace velmor::config {
namespace {

// The blanks the profile functions trim from names and values.
bool IsProfileBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n' || c == '\x1A';
}

// A text read back without one pair of equal outer quotes is another text.
bool InOuterQuotes(const std::string& text) {
  return text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
         text.back() == text.front();
}

}  // namespace

bool SameConfigurationName(const std::string& a, const std::string& b) {
  return platform::ProfileNamesEqual(a, b);
}

std::string NameProblem(const std::string& name, const CIni& ini, const std::string& arch) {
  if (name.empty()) return "empty name";
  if (name.find('=') != std::string::npos) return "name holds '='";
  if (name[0] == '[' || name[0] == ';') return "name begins with '[' or ';'";
  // The name list gives a value back without its outer quotes: such a name would be listed as
  // another one, under which no load or delete finds it.
  if (InOuterQuotes(name)) return "name is in quotes";
  if (IsProfileBlank(name.front()) || IsProfileBlank(name.back())) {
    return "name has blanks at an end";
  }
  if (name.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    return "name holds a line break";
  }
  if (IsCatalogSection(name, ini, arch)) return "name is a catalog section";
  return std::string();
}

std::string StoredTextProblem(const std::string& value) {
  if (value.find('\0') != std::string::npos) return "holds a NUL";
  if (value.find_first_of("\r\n") != std::string::npos) return "holds a line break";
  if (value.empty()) return std::string();
  if (IsProfileBlank(value.front()) || IsProfileBlank(value.back())) {
    return "begins or ends with a blank, which the store trims";
  }
  if (InOuterQuotes(value)) return "is in a pair of quotes, which the store takes off";
  return std::string();
}

}  // namespace velmor::config

// configuration_name.h: when two texts name one configuration, which texts can name one, and
// which values read back from the store as they were written.
#pragma once

#include <string>

namespace velmor::config {

class CIni;

// Whether a and b name the same configuration: a configuration is its section, and the store
// takes two section names that differ only in letter case for one section (as Windows does).
// Every lookup of a configuration by name compares with this.
bool SameConfigurationName(const std::string& a, const std::string& b);

// Why name cannot name a configuration of the file (arch: the record's architecture, whose
// catalog sections count too), or "" when it can: empty, "=" in it, "[" or ";" first, in one
// pair of quotes, blanks at an end, a line break, or a section of the catalog.
std::string NameProblem(const std::string& name, const CIni& ini, const std::string& arch);

// Why value would read back from the store as another text than the one written, or "" when
// it reads back whole: the store trims blanks (space, tab, VT, FF, CR, LF, Ctrl-Z) from both
// ends of a value, takes one pair of equal outer quotes off, and ends a line at CR or LF (and
// a NUL ends the text).
std::string StoredTextProblem(const std::string& value);

}  // namespace velmor::config

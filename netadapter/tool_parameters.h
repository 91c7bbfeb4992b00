// tool_parameters.h: the parameter texts handed to the rename tool and to netsh.
#pragma once

#include <string>

namespace velmor::netadapter {

// A name as one argument between double quotes: a plain name comes out as '"' name '"', and
// a name holding '"' (or ending in '\') is quoted so the program still receives exactly it.
std::string QuoteName(const std::string& name);

// The rename tool's parameters: param, a blank, the old name quoted, a blank, the new name
// quoted. An empty param leaves the leading blank.
std::string BuildRenameParameters(const std::string& param, const std::string& old_name,
                                  const std::string& new_name);

// netsh's parameters: interface ip set address "<name>" static <address> <mask>.
std::string BuildNetshParameters(const std::string& connection_name, const std::string& address,
                                 const std::string& mask);

}  // namespace velmor::netadapter

// command_line.h: quoting values for the Windows argument rules, and the inverse split.
#pragma once

#include <string>
#include <vector>

namespace velmor::process {

// One argument, quoted so that the Windows C runtime's split gives it back unchanged. A value
// that is not empty and holds no space, tab, newline, vertical tab or '"' comes out as it is.
std::string QuoteArgument(const std::string& value);

// Splits a parameter text into arguments by the Windows C runtime's rules.
std::vector<std::string> SplitCommandLine(const std::string& text);

}  // namespace velmor::process

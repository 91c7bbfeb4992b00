// command_line.h: quoting values for the Windows argument rules, and the inverse split.
#pragma once

#include <string>
#include <vector>

namespace velmor::process {

// One argument, quoted so that the Windows C runtime's split gives it back unchanged. A value
// that is not empty and holds no space, tab, newline, vertical tab or '"' comes out as it is.
std::string QuoteArgument(const std::string& value);

// The value as it must stand between quotes that are already open, so that the split gives it
// back unchanged: each '"' written as '\"' with the backslashes before it doubled, and, when a
// closing quote follows the value, the backslashes at its end doubled too.
std::string EscapeInsideQuotes(const std::string& value, bool quote_follows);

// Whether the split of text, read to its end, leaves quoting on (an opening quote not closed).
bool QuotingOpenAtEnd(const std::string& text);

// Splits a parameter text into arguments by the Windows C runtime's rules.
std::vector<std::string> SplitCommandLine(const std::string& text);

}  // namespace velmor::process

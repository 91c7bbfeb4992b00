// error_report.h: the emulator's own output handed to the host after a failed start.
#pragma once

#include <string>

namespace velmor::launch {

// The report of directory: the lines of "stderr.txt", then those of "stdout.txt", each line
// (CR LF or LF ended; a last line without one counts) followed by CR LF. A file that does not
// open contributes nothing.
std::string ReadReportText(const std::string& directory);

// buffer NULL: the report's length. Otherwise the smaller of size and that length is copied
// with BoundedCopy (no NUL after it) and returned.
unsigned ReadEmulatorOutput(const std::string& directory, char* buffer, unsigned size);

// The report of configuration name's emulator program folder; 0 when name is NULL.
unsigned StartErrorReport(const char* name, char* buffer, unsigned size);

}  // namespace velmor::launch

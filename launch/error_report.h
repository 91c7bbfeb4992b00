// error_report.h: the emulator's own output handed to the host after a failed start.
#pragma once

#include <string>

#include "process/process_runner.h"

namespace velmor::launch {

// The report of a start's output files: the lines of its standard error, then those of its
// standard output, each line (CR LF or LF ended; a last line without one counts) followed by
// CR LF, a NUL read as a blank. A file that does not open contributes nothing.
std::string ReadReportText(const process::OutputFiles& files);

// buffer NULL: the report's length. Otherwise the smaller of size and that length is copied
// with BoundedCopy (no NUL after it) and returned.
unsigned ReadEmulatorOutput(const process::OutputFiles& files, char* buffer, unsigned size);

// The report of configuration name's last start (EmulatorOutputFiles); 0 when name is NULL.
unsigned StartErrorReport(const char* name, char* buffer, unsigned size);

}  // namespace velmor::launch

// process_start.h: CreateProcessA as the library calls it on Windows, for whatever starts a
// program of its own there (the library, and the tests' runner of the tool).
#pragma once

#include <windows.h>

namespace velmor::platform {

// CreateProcessA, made again when Wine's process start fails in its own start-up
// (ERROR_INTERNAL_ERROR): the new process died before any of the program ran, so starting it
// again repeats nothing. Windows itself does not fail that way; any other failure stands at
// once, with its error as the last error.
BOOL CreateProcessRetryingStartUp(const char* application, char* command_line, BOOL inherit,
                                  DWORD flags, const char* directory, STARTUPINFOA* startup,
                                  PROCESS_INFORMATION* info);

}  // namespace velmor::platform

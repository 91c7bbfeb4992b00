// program_search.h: the Linux side of finding a program (program_search_posix.cpp), for the
// process runner and the shell start.
#pragma once

#include <string>

#include "platform/process.h"

namespace velmor::platform {

// The working directory the child gets, "" for the host's own.
std::string ChildDirectory(const ProgramStart& start);

bool IsExecutableFile(const std::string& path);

// Where a relative program is looked for: Windows process creation takes it against the host's
// current directory, whatever directory the child gets; the shell takes it in the directory.
enum class ProgramBase { kHostDirectory, kChildDirectory };

// The absolute path to execute. A relative program is taken in the folder of base; a bare name
// that is not there is looked for on PATH, as Windows looks for one both when creating a
// process and in the shell. A name found nowhere comes back as the path in that folder, which
// then fails to start.
std::string ResolveProgram(const ProgramStart& start, ProgramBase base);

}  // namespace velmor::platform

// program_lookup.h: what the catalog says about an architecture's emulator program, and where
// that program's output files lie.
#pragma once

#include <string>

#include "Velmor.h"

namespace velmor::launch {

// Key "exec" of the section "%s_qemu" formed with arch; "" when not configured.
std::string GetEmulatorProgramPath(const std::string& ini_path, const std::string& arch);

// Key "title" of the record's "%s_qemu" section filled with the record's name; "" when the
// template is empty.
std::string GetEmulatorWindowTitle(const std::string& ini_path, const EmulatorOptions& record);

// The folder of a program's path, every "/" and "\" taken as the platform's separator.
std::string ProgramFolder(const std::string& path);

// The folder of the configurations' output files: the folder of the working directory, a
// separator and the program path joined. A bare program name (found there or on the search
// path) and an absolute program give the working directory itself.
std::string EmulatorOutputFolder(const std::string& work_dir, const std::string& program);

}  // namespace velmor::launch

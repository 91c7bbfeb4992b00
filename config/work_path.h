// work_path.h: the working directory and the files and folders found in it.
#pragma once

#include <string>

namespace velmor::config {

// Replaces the process-wide working directory with a copy of path; NULL or "" brings back
// the host executable's directory.
void SetWorkPath(const char* path);

// The working directory: the path last set, unchanged, or else the directory of the host
// executable without its trailing separator ("" when the path has no separator).
std::string GetWorkDirectory();

// GetWorkDirectory() + separator + "Emulator.ini".
std::string GetIniFilePath();

// GetWorkDirectory() + separator + "drv", the folder of the adapter tools.
std::string GetDrvDirectory();

// directory + the platform separator + name, joined as they are.
std::string JoinPath(const std::string& directory, const std::string& name);

// Everything before the last separator of path, scanning whole characters; "" without one.
std::string DirectoryOf(const std::string& path);

}  // namespace velmor::config

// disk_image.h: having a missing SD-card or hard-disk image made by the emulator's image tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Velmor.h"
#include "launch/start_decisions.h"

namespace velmor::config {
class CIni;
}

namespace velmor::launch {

// The suffix written right after a size in units of unit_type (memory and images alike): "sz"
// of the unit's "%s_sz" section, "" when absent.
std::string UnitSuffix(const config::CIni& ini, const std::string& unit_type);

// The image tool's parameters: create, the path quoted, a blank, the size as an unsigned
// number and the unit suffix right after it.
std::string ImageToolParameters(const std::string& image_path, std::uint32_t size,
                                const std::string& unit_suffix);

// The tool: the working directory, a separator and "tool" of "qemu_img_tool".
std::string ImageToolPath(const config::CIni& ini, const std::string& work_dir);

// Starts the image tool hidden in the working directory with a "create" request for the image
// and waits for it to end, at most kImageToolWaitMilliseconds: the emulator needs the finished
// file. A tool that is missing, fails or overruns the wait changes nothing else.
void CreateDiskImage(const config::CIni& ini, const std::string& work_dir, std::uint32_t size,
                     const std::string& image_path, const std::string& unit_type);

// The start's image step: each image of the record that MakesImage, in DiskImageFields' order,
// made with CreateDiskImage. Gives the images it had made (each may still be missing when the
// tool failed).
std::vector<DiskImageField> MakeMissingImages(const config::CIni& ini, const std::string& work_dir,
                                              const EmulatorOptions& record);

}  // namespace velmor::launch

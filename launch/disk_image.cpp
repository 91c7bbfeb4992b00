// disk_image.cpp: the image tool's "create" request, waited for with a bound.
#include "launch/disk_image.h"

#include "config/ini.h"
#include "config/ini_layout.h"
#include "config/work_path.h"
#include "launch/launch_layout.h"
#include "launch/start_decisions.h"
#include "launch/template_text.h"
#include "process/process_runner.h"

namespace velmor::launch {

std::string ImageToolParameters(const std::string& image_path, std::uint32_t size,
                                const std::string& unit_suffix) {
  // For the path sd.img, size 512 and suffix M the text is: create "sd.img" 512M. A blank before
  // the suffix would make it an argument of its own.
  return kImageCreate + QuotedValue(image_path) + ' ' + std::to_string(size) + unit_suffix;
}

std::string UnitSuffix(const config::CIni& ini, const std::string& unit_type) {
  // An unknown unit becomes an empty suffix here, and the size is then written bare; callers that
  // must tell the two apart use KnownUnitSuffix itself.
  return KnownUnitSuffix(ini, unit_type).value_or("");
}

std::string ImageToolPath(const config::CIni& ini, const std::string& work_dir) {
  // Without a "tool" entry the join still starts from the working directory, so test the entry,
  // not this path, for emptiness.
  return config::JoinPath(work_dir,
                          ini.GetString(config::kImgToolSection, config::kImgToolKey, ""));
}

void CreateDiskImage(const config::CIni& ini, const std::string& work_dir, std::uint32_t size,
                     const std::string& image_path, const std::string& unit_type) {
  const std::string program = ImageToolPath(ini, work_dir);
  process::ShellOpenWaited(program,
                           ImageToolParameters(image_path, size, UnitSuffix(ini, unit_type)),
                           work_dir, kImageToolWaitMilliseconds);
}

std::vector<DiskImageField> MakeMissingImages(const config::CIni& ini, const std::string& work_dir,
                                              const EmulatorOptions& record) {
  std::vector<DiskImageField> made;
  for (const DiskImageField& image : DiskImageFields(record)) {
    if (!MakesImage(work_dir, image)) continue;
    CreateDiskImage(ini, work_dir, image.size, image.file, image.unit);
    made.push_back(image);
  }
  return made;
}

}  // namespace velmor::launch

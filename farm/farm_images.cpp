// farm_images.cpp: the start's images, made for an export as the start makes them.
#include <algorithm>
#include <string>

#include "farm/farm_export.h"
#include "launch/disk_image.h"
#include "platform/file_access.h"

namespace velmor::farm {

namespace {

// The image's piece of the command line and the words for it.
struct ImageKind {
  launch::ArgumentSource source;
  const char* what;
};

// Any field other than "sd" counts as the hard disk. The std::string on the right makes this a
// comparison of text, not of pointers.
ImageKind KindOf(const launch::DiskImageField& image) {
  if (image.field == std::string("sd")) return {launch::ArgumentSource::kSd, "SD-card image"};
  return {launch::ArgumentSource::kHd, "hard-disk image"};
}

}  // namespace

// Needs run.work_dir and run.command_line filled in beforehand, and must come before LavaJob or
// LabgridEnvironment, which write out whatever pieces are left.
void MakeStartImages(FarmRun& run, const config::CIni& ini, const EmulatorOptions& record) {
  for (const launch::DiskImageField& image : launch::MakeMissingImages(ini, run.work_dir, record)) {
    const ImageKind kind = KindOf(image);
    const std::string named =
        "the " + std::string(kind.what) + " '" + image.file + "' is not in the working directory";
    // Success is judged by the file being there now, so an image that could not be made falls
    // through to the removal below.
    if (platform::ExistsFrom(run.work_dir, image.file)) {
      run.warnings.push_back(named + ": made it as the start does (" + std::to_string(image.size) +
                             " " + image.unit + ")");
      continue;
    }
    run.warnings.push_back(named +
                           " and the image tool did not make it: the job leaves it out "
                           "(start the board once, or make the file, and export again)");
    std::vector<launch::ArgumentPiece>& pieces = run.command_line.pieces;
    // Whole pieces go, so the option leaves together with its file name; a failed "sd" image drops
    // each kSd piece and keeps the kHd ones in order.
    pieces.erase(std::remove_if(pieces.begin(), pieces.end(),
                                [&kind](const launch::ArgumentPiece& piece) {
                                  return piece.source == kind.source;
                                }),
                 pieces.end());
  }
}

}  // namespace velmor::farm

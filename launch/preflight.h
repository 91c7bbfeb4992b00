// preflight.h: everything found before a start that would make it fail or do other than the
// configuration says, from the start's own decisions; nothing is changed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Velmor.h"

namespace velmor::launch {

enum class Severity {
  kError,    // the start would fail, or silently do other than the configuration says
  kWarning,  // the start works as configured, but something looks unusual
};

// One problem: the field to change (a configuration key such as "memtype", or a catalog entry
// such as "[arm_qemu] exec") and one sentence that says what is wrong and what to change.
struct Finding {
  Severity severity;
  std::string field;
  std::string message;
};

// The process id of the emulator that holds an adapter (by its name) open now, 0 when one does
// but the platform does not say which, nothing when none does.
using AdapterHolder = std::function<std::optional<std::uint64_t>(const std::string& adapter)>;

struct PreflightScope {
  std::string work_dir;
  std::string ini_path;
  // Asked about the adapter of the start when set.
  AdapterHolder adapter_holder;
  // The configuration's own running emulators: an adapter they hold is not another board's.
  std::vector<std::uint64_t> own_pids;
};

// The findings for record (a stored configuration, loaded), errors and warnings in the order
// of the start's steps: catalog, program, boot files, images, adapter, address.
std::vector<Finding> RunPreflight(const PreflightScope& scope, const EmulatorOptions& record);

// The pre-flight of a start of record from the working directory: the adapter's holder asked
// of the platform, the configuration's own running emulators (emulator_identity.h) taken as
// its own. What check and CheckEmulatorOptions report, and what the start checks when asked.
std::vector<Finding> PreflightOfStart(const std::string& work_dir, const std::string& ini_path,
                                      const EmulatorOptions& record);

bool HasErrors(const std::vector<Finding>& findings);

// "error" or "warning".
std::string SeverityWord(Severity severity);

// The factor of a size suffix as QEMU and its image tool read it (letter case ignored, "" is
// 1); nothing for a suffix they do not take.
std::optional<std::uint64_t> SizeSuffixFactor(const std::string& suffix);

}  // namespace velmor::launch

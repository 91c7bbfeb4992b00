// launch_exports.cpp: the host's entry points to the emulator launch; no exception reaches it.
#include "Velmor.h"
#include "common/export_guard.h"
#include "launch/check_report.h"
#include "launch/error_report.h"
#include "launch/start_sequence.h"

using velmor::common::Guarded;

extern "C" {

VELMOR_API int VELMOR_CALL StartEmulator(const char* name) {
  if (name == nullptr) return 0;
  return Guarded(0, [&] { return velmor::launch::StartConfiguredEmulator(name); });
}

VELMOR_API int VELMOR_CALL GetStartEmulatorErrInfo(const char* name, char* buffer, unsigned size) {
  if (name == nullptr) return 0;
  return Guarded(
      0, [&] { return static_cast<int>(velmor::launch::StartErrorReport(name, buffer, size)); });
}

VELMOR_API int VELMOR_CALL CheckEmulatorOptions(const char* name, char* buffer, int size) {
  if (name == nullptr) return 0;
  return Guarded(0, [&] { return velmor::launch::CheckReport(name, buffer, size); });
}

}  // extern "C"

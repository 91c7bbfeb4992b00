// export_guard.h: no exception ever crosses from the library into the host, and no thread
// cancellation unwinds through an export.
#pragma once

#include "platform/cancellation.h"

namespace velmor::common {

// Runs body and returns its result, or fallback when it throws. A cancellation of the calling
// thread waits until the export returns (platform/cancellation.h), since the catch-all here
// would otherwise swallow its unwinding.
template <typename Result, typename Body>
Result Guarded(Result fallback, Body&& body) noexcept {
  platform::CancellationHeld held;
  try {
    return body();
  } catch (...) {
    return fallback;
  }
}

// Runs body; whatever it throws ends there.
template <typename Body>
void Guarded(Body&& body) noexcept {
  platform::CancellationHeld held;
  try {
    body();
  } catch (...) {
  }
}

}  // namespace velmor::common

// export_guard.h: no exception ever crosses from the library into the host.
#pragma once

namespace velmor::common {

// Runs body and returns its result, or fallback when it throws.
template <typename Result, typename Body>
Result Guarded(Result fallback, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return fallback;
  }
}

// Runs body; whatever it throws ends there.
template <typename Body>
void Guarded(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

}  // namespace velmor::common

// cancellation_win32.cpp: Windows threads are not cancelled from outside: nothing to hold off.
#include "platform/cancellation.h"

namespace velmor::platform {

CancellationHeld::CancellationHeld() noexcept { (void)saved_; }

CancellationHeld::~CancellationHeld() = default;

}  // namespace velmor::platform

// cancellation_posix.cpp: pthread cancellation disabled for the length of an export.
#include <pthread.h>

#include "platform/cancellation.h"

namespace velmor::platform {

CancellationHeld::CancellationHeld() noexcept {
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &saved_);
}

CancellationHeld::~CancellationHeld() {
  int ignored = 0;
  pthread_setcancelstate(saved_, &ignored);
}

}  // namespace velmor::platform

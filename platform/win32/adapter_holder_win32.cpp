// adapter_holder_win32.cpp: the TAP driver shows no holder of its adapters.
#include "platform/adapter_holder.h"

namespace velmor::platform {

std::optional<std::uint64_t> FindAdapterHolder(const std::string&) { return std::nullopt; }

}  // namespace velmor::platform

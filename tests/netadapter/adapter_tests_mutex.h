// adapter_tests_mutex.h: the named mutex that a test of one Wine prefix holds while its TAP
// adapters exist, so that no other test's adapter counts or adapter lists include them.
#pragma once

namespace velmor::test {

inline constexpr char kAdapterTestsMutexName[] = "velmor-adapter-tests";
inline constexpr unsigned long kAdapterTestsMutexWaitMs = 240000;

}  // namespace velmor::test

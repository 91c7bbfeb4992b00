// emulator_standin.h: what the emulator stand-in shows while it runs, per platform.
#pragma once

#include <chrono>
#include <string>

namespace velmor::test {

// Runs until asked to end, at most limit. Windows: a top-level window with the title, ended by
// WM_CLOSE. Linux: nothing to show (the emulator is found by its process), ended by SIGTERM.
// stubborn: the polite request (WM_CLOSE, SIGTERM) is ignored.
void ShowUntilClosed(const std::string& title, bool stubborn, std::chrono::seconds limit);

}  // namespace velmor::test

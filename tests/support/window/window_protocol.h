// window_protocol.h: what the window helper and the window tests agree on.
#pragma once

namespace velmor::test::window {

// velmor_window TITLE MODE READY STOP: opens a top-level window titled TITLE in MODE, writes its
// id (decimal) into the file READY, followed by a blank and the id of the window that covers
// it in kBehind, and keeps it open until the file STOP exists (at most kLifeMilliseconds);
// then it writes READY + kDoneSuffix and ends.
inline constexpr const char* kHidden = "hidden";        // never shown (unmapped)
inline constexpr const char* kBehind = "behind";        // Linux: shown, under another window
inline constexpr const char* kMinimised = "minimised";  // Windows: shown minimised
inline constexpr unsigned kLifeMilliseconds = 60000;
inline constexpr const char* kDoneSuffix = ".done";

}  // namespace velmor::test::window

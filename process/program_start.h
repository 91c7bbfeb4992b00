// program_start.h: how the runner describes a program to the platform, and its fixed figures.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/process.h"

namespace velmor::process {

// Output is read from the pipe in pieces of at most this many bytes.
inline constexpr std::size_t kCaptureChunkBytes = 1023;
// The watch after a shell start: this many waits of kWatchWaitMilliseconds each.
inline constexpr int kWatchWaits = 10;
inline constexpr unsigned kWatchWaitMilliseconds = 100;
// A start watched until a proof asks for it this often.
inline constexpr unsigned kProofPollMilliseconds = 5;

// The program in double quotes, a blank, then the parameter text exactly as given (so an empty
// one leaves the blank at the end).
std::string BuildCommandLine(const std::string& program, const std::string& parameters);

// Every form of the start the platform may need.
platform::ProgramStart MakeProgramStart(const std::string& program, const std::string& parameters,
                                        const std::optional<std::string>& directory);

// The piece of a chunk that counts as output: the bytes before its first NUL.
std::size_t TextLength(const char* chunk, std::size_t size);

}  // namespace velmor::process

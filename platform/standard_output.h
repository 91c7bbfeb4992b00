// standard_output.h: sending what a process and the programs it starts write to standard
// output to standard error for a while, so that standard output keeps only a tool's data.
#pragma once

#include <memory>

namespace velmor::platform {

// Standard output as it was, given back when the object is destroyed.
struct RedirectedStandardOutput;

// From now until the result is destroyed, standard output is standard error, for this process
// and for every program it starts meanwhile. Empty when that cannot be done; then nothing
// changed.
std::shared_ptr<const RedirectedStandardOutput> SendStandardOutputToError();

}  // namespace velmor::platform

// random_work.h: a seeded random sequence of configuration exports, the same on every build,
// and the transcript of what each call returned and what the file held after each write.
#pragma once

#include <cstdint>
#include <string>

namespace velmor::test {

// Makes folder's "Emulator.ini" from seed (raw bytes: catalog, configurations, junk), then
// runs the seed's calls there, the folder being the working directory. Returns the transcript.
std::string RunRandomWork(const std::string& folder, std::uint32_t seed);

}  // namespace velmor::test

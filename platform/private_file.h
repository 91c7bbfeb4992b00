// private_file.h: a file of secrets in a folder, which only the folder's owner may read, and the
// random bytes it is made of.
#pragma once

#include <cstddef>
#include <string>

namespace velmor::platform {

// size bytes from the system's source of randomness; false when it gives none.
bool RandomBytes(void* out, std::size_t size);

// Makes path anew with bytes (written aside, then renamed over whatever stood there), readable
// and writable by its owner only. Linux: mode 0600, and a file that root makes belongs to the
// owner of the folder it is in, so that the folder's owner can read what root started for them.
// Windows: the folder's permissions, which the file inherits. "" or why it could not, in words.
std::string WritePrivateFile(const std::string& path, const std::string& bytes);

}  // namespace velmor::platform

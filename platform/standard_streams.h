// standard_streams.h: the tool's own standard input and output as byte streams, for relaying a
// program's input and output as they come.
#pragma once

#include <cstddef>

namespace velmor::platform {

// Reads what standard input has now (waiting until at least one byte or its end): the count of
// bytes, 0 at its end or when there is none, -1 on an error. Bytes as they are, no line-end
// translation.
long ReadStandardInput(char* buffer, std::size_t size);

// Writes all bytes to standard output (to_error: standard error) at once, unbuffered and
// untranslated; false when the stream is gone.
bool WriteStandardStream(bool to_error, const char* data, std::size_t size);

}  // namespace velmor::platform

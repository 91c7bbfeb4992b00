// standard_streams_win32.cpp: the process's standard handles.
#include <windows.h>

#include <cstdio>

#include "platform/standard_streams.h"

namespace velmor::platform {

// Moves bytes through the standard handles with ReadFile and WriteFile, past the C runtime's
// buffers. A read is a single call that may return less than asked, with 0 for the end and -1 for
// an error, while a write loops until everything is out.
long ReadStandardInput(char* buffer, std::size_t size) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return 0;
  DWORD got = 0;
  // The cap keeps the count within a DWORD and the result within Windows' 32-bit long.
  const DWORD want = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
  if (!ReadFile(input, buffer, want, &got, nullptr)) {
    // A pipe whose writer has gone ends the input.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  return static_cast<long>(got);
}

bool WriteStandardStream(bool to_error, const char* data, std::size_t size) {
  // Text already buffered by stdio goes out first, keeping the order.
  std::fflush(to_error ? stderr : stdout);
  HANDLE output = GetStdHandle(to_error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return false;
  while (size > 0) {
    DWORD put = 0;
    const DWORD piece = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
    if (!WriteFile(output, data, piece, &put, nullptr) || put == 0) return false;
    data += put;
    size -= put;
  }
  return true;
}

}  // namespace velmor::platform

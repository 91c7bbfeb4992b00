// file_access_win32.cpp: read-only folders and unreadable files through sharing: the files are
// held open by the test with only reading shared, or with nothing shared.
#include <windows.h>

#include <vector>

#include "tests/support/file_access.h"

namespace velmor::test {
namespace {

// Holds files open so that Windows' sharing rules turn away other opens for as long as the owning
// object lives. Both classes open through OpenSharing: FILE_SHARE_READ lets others read but not
// write or delete, and 0 shares nothing at all. A failed open is recorded in error_ rather than
// thrown, and the destructors close whatever was held.
HANDLE OpenSharing(const std::string& path, DWORD share) {
  return CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

struct ReadOnlyFolder::State {
  std::vector<HANDLE> held;
};

ReadOnlyFolder::ReadOnlyFolder(const std::string& folder) : state_(std::make_unique<State>()) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    error_ = "cannot list " + folder;
    return;
  }
  do {
    const std::string name = found.cFileName;
    // Only files directly in the folder are held; subfolders and their contents are passed over.
    if (name == "." || name == ".." || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      continue;
    HANDLE file = OpenSharing(folder + "\\" + name, FILE_SHARE_READ);
    if (file == INVALID_HANDLE_VALUE) {
      error_ = "cannot hold " + name;
      // Leaving by break still reaches FindClose, and the handles gathered so far stay in state_
      // for the destructor.
      break;
    }
    state_->held.push_back(file);
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

ReadOnlyFolder::~ReadOnlyFolder() {
  for (HANDLE file : state_->held) CloseHandle(file);
}

struct UnreadableFile::State {
  HANDLE held = INVALID_HANDLE_VALUE;
};

UnreadableFile::UnreadableFile(const std::string& file) : state_(std::make_unique<State>()) {
  state_->held = OpenSharing(file, 0);
  if (state_->held == INVALID_HANDLE_VALUE) error_ = "cannot hold " + file;
}

UnreadableFile::~UnreadableFile() {
  if (state_->held != INVALID_HANDLE_VALUE) CloseHandle(state_->held);
}

}  // namespace velmor::test

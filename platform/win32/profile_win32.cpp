// profile_win32.cpp: the profile functions are Windows' own private-profile functions.
#include <windows.h>

#include "platform/profile.h"

namespace velmor::platform {

unsigned ProfileGetString(const char* section, const char* key, const char* default_value,
                          char* buffer, unsigned size, const char* path) {
  return GetPrivateProfileStringA(section, key, default_value, buffer, size, path);
}

unsigned ProfileGetSection(const char* section, char* buffer, unsigned size, const char* path) {
  return GetPrivateProfileSectionA(section, buffer, size, path);
}

bool ProfileWriteString(const char* section, const char* key, const char* value, const char* path) {
  return WritePrivateProfileStringA(section, key, value, path) != FALSE;
}

bool ProfileWriteBatch(const std::vector<ProfileWrite>& writes, const char* path) {
  // Windows has no batch form: the writes are made one by one, as the plain calls would be.
  bool all_ok = true;
  for (const ProfileWrite& write : writes) {
    const char* key = write.key ? write.key->c_str() : nullptr;
    const char* value = write.value ? write.value->c_str() : nullptr;
    if (!WritePrivateProfileStringA(write.section.c_str(), key, value, path)) all_ok = false;
  }
  return all_ok;
}

namespace {

std::wstring Wide(std::string_view text) {
  if (text.empty()) return std::wstring();
  int length =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

}  // namespace

bool ProfileNamesEqual(std::string_view a, std::string_view b) {
  // The profile functions compare names as wide text, without case, letter by letter.
  std::wstring x = Wide(a);
  std::wstring y = Wide(b);
  return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(),
                              static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
}

// Windows' functions keep their own cache; each read stays a call of its own.
struct ProfileReadScope::State {};

ProfileReadScope::ProfileReadScope(const char*) {}

ProfileReadScope::ProfileReadScope(const char*, ProfileReadFilter) {}

ProfileReadScope::~ProfileReadScope() = default;

}  // namespace velmor::platform

// profile_win32.cpp: the profile functions are Windows' own private-profile functions.
#include <windows.h>

#include "platform/profile.h"

namespace velmor::platform {

unsigned ProfileGetString(const char* section, const char* key, const char* default_value,
                          char* buffer, unsigned size, const char* path) {
  return GetPrivateProfileStringA(section, key, default_value, buffer, size, path);
}

std::optional<std::size_t> ProfileSectionLength(const char*, const char*) { return std::nullopt; }

bool ProfileGetValues(const char*, const std::vector<const char*>&, const char*,
                      std::vector<std::string>*) {
  return false;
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
  int size = static_cast<int>(text.size());
  int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
  return wide;
}

}  // namespace

bool ProfileNamesEqual(std::string_view a, std::string_view b) {
  // The profile functions compare names as wide text and fold ASCII letters only (as the tests
  // meet them under Wine: "\xC9" and "\xE9" of the code page name two sections there); a
  // double-byte character whose second byte is a letter stays whole.
  std::wstring x = Wide(a);
  std::wstring y = Wide(b);
  if (x.size() != y.size()) return false;
  auto fold = [](wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
  };
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (fold(x[i]) != fold(y[i])) return false;
  }
  return true;
}

// Windows' functions keep their own cache; each read stays a call of its own.
struct ProfileReadScope::State {};

ProfileReadScope::ProfileReadScope(const char*) {}

ProfileReadScope::ProfileReadScope(const char*, ProfileReadFilter) {}

ProfileReadScope::~ProfileReadScope() = default;

}  // namespace velmor::platform

// profile_posix.cpp: the profile functions on Linux, served by the private-profile store.
#include <memory>
#include <utility>

#include "platform/posix/folded_name_table.h"
#include "platform/posix/profile_store.h"
#include "platform/profile.h"

namespace velmor::platform {

// Serves the free profile functions by handing their arguments to the store that
// DefaultProfileStore() returns, so reads, writes and read scopes all reach it by the same route.
// Only the name comparison needs no store.
unsigned ProfileGetString(const char* section, const char* key, const char* default_value,
                          char* buffer, unsigned size, const char* path) {
  return DefaultProfileStore().GetString(section, key, default_value, buffer, size, path);
}

std::optional<std::size_t> ProfileSectionLength(const char* section, const char* path) {
  return DefaultProfileStore().SectionLength(section, path);
}

bool ProfileGetValues(const char* section, const std::vector<const char*>& keys, const char* path,
                      std::vector<std::string>* values) {
  DefaultProfileStore().GetValues(section, keys, path, values);
  // Unconditional: true does not tell whether the file, the section or a key was found.
  return true;
}

unsigned ProfileGetSection(const char* section, char* buffer, unsigned size, const char* path) {
  return DefaultProfileStore().GetSection(section, buffer, size, path);
}

bool ProfileWriteString(const char* section, const char* key, const char* value, const char* path) {
  return DefaultProfileStore().WriteString(section, key, value, path);
}

bool ProfileWriteBatch(const std::vector<ProfileWrite>& writes, const char* path) {
  return DefaultProfileStore().WriteBatch(writes, path);
}

bool ProfileNamesEqual(std::string_view a, std::string_view b) { return ini::EqualFolded(a, b); }

// Defined here so that users of ProfileReadScope need not see the store's types. The store's scope
// lives exactly as long as this object.
struct ProfileReadScope::State {
  State(const char* path, ProfileReadFilter filter)
      : scope(&DefaultProfileStore(), path, std::move(filter)) {}
  ProfileStore::ReadScope scope;
};

// Takes the same route as the filtered form, with a default-constructed filter.
ProfileReadScope::ProfileReadScope(const char* path)
    : state_(std::make_unique<State>(path, ProfileReadFilter())) {}

ProfileReadScope::ProfileReadScope(const char* path, ProfileReadFilter filter)
    : state_(std::make_unique<State>(path, std::move(filter))) {}

// Defaulted here, below State, because destroying the state needs its complete type.
ProfileReadScope::~ProfileReadScope() = default;

}  // namespace velmor::platform

// bounded_copy.h: the copy into every fixed-size field and host buffer.
#pragma once

#include <cstddef>
#include <string>

namespace velmor::common {

// Copies source up to and including its NUL, never more than n bytes; a shorter copy is
// followed by NUL up to n. When the source has n bytes or more no NUL is added, and a
// character that would be cut at byte n is replaced by NUL from its first byte on, so no half
// character reaches the destination. Writes nothing when destination is NULL or n is 0.
void BoundedCopy(char* destination, const char* source, std::size_t n);

// The same for a source that is not NUL-terminated: its first length bytes, then NUL.
void BoundedCopy(char* destination, const char* source, std::size_t length, std::size_t n);

// Length of text up to its NUL, but at most limit (a field that may lack its NUL).
std::size_t BoundedLength(const char* text, std::size_t limit);

// The text of a fixed-size field: up to its NUL, never past the field.
std::string FieldText(const char* field, std::size_t field_size);

}  // namespace velmor::common

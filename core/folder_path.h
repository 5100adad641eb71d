// Joining a folder and a name in a code-page-936 path, decided by characters as Windows reads the
// path: the second byte of a two-byte character may be 0x5C ("淺" is 9C 5C) and is no separator.
#pragma once

#include <string_view>

#include "core/text.h"

namespace onesetup {

// True for a byte that starts a two-byte character of code page 936 (0x81 to 0xFE). The byte 0x80
// is a character of its own ("€") there.
constexpr bool IsCp936LeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

// True when the last character (not byte) of the path is "\".
bool EndsWithBackslashCharacter(std::string_view path);

// The folder with "\" appended unless its last character already is one; an empty folder gives
// "\". Every join of a folder and a name goes through this.
Text FolderWithBackslash(std::string_view folder);

}  // namespace onesetup

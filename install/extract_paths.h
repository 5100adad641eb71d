// Path and progress rules of the extraction, free of Windows so they can be tested anywhere.
// Texts are code-page-936 bytes: a byte of 0x80 or above starts a two-byte character.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace onesetup {

// The destination folder with "\" appended unless its last byte already is one (an empty folder
// gives "\").
Text InstallFolderFrom(std::string_view folder);

// True when the last character (not byte) of the text is "\": the trail byte 0x5C of a two-byte
// character does not count.
bool EndsWithBackslashCharacter(std::string_view text);

// destination + "\" (unless its last character is one) + the entry name with every "/" as "\".
Text EntryTargetPath(std::string_view destination, std::string_view entryName);

// The prefixes of `path` that end at a "\" character, outermost first, with "\" appended to the
// path when its last character is not one. Trail bytes 0x5C are stepped over.
std::vector<Text> FolderPathPrefixes(std::string_view path);

// trunc(current / total * 100) in double precision, 0 when total is 0.
int32_t ExtractionPercent(uint32_t current, uint32_t total);

}  // namespace onesetup

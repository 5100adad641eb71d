// Path and progress rules of the extraction, free of Windows so they can be tested anywhere.
// Paths are code-page-936 bytes, read by characters as Windows reads them (core/folder_path.h).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/folder_path.h"
#include "core/text.h"

namespace onesetup {

// The destination folder with "\" appended unless its last character already is one (an empty
// folder gives "\"), so that the archive, the entries, the shortcut target and the launch command
// all join their names to the same folder.
Text InstallFolderFrom(std::string_view folder);

// destination + "\" (unless its last character is one) + the entry name with every "/" as "\".
Text EntryTargetPath(std::string_view destination, std::string_view entryName);

// The prefixes of `path` that end at a "\" character, outermost first, with "\" appended to the
// path when its last character is not one. Trail bytes 0x5C are stepped over.
std::vector<Text> FolderPathPrefixes(std::string_view path);

// trunc(current / total * 100) in double precision, 0 when total is 0.
int32_t ExtractionPercent(uint32_t current, uint32_t total);

// trunc(decoded / total * 100) as above, for the bytes of a solid archive: at most 100 (the total
// comes from the stream's own index, which a hostile stream may understate), 0 when total is 0.
int32_t DecodedPercent(uint64_t decoded, uint64_t total);

}  // namespace onesetup

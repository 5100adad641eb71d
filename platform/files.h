// Files and folders.
#pragma once

#include <cstdint>
#include <string_view>

namespace onesetup::platform {

// 1 when a directory search for `path` finds an entry, else 0. Folders count like files and
// wildcards match; an empty path, a path ending in "\", a drive root ("C:\"), a path with
// characters not allowed in names and a path with no code-page-936 form find nothing.
int32_t FileExists(std::string_view path);

}  // namespace onesetup::platform

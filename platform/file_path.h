// Paths as the file functions take them: in UTF-16, and in the extended-length form ("\\?\") when
// absolute, so that no depth of folders meets the system's limit of 260 characters (248 for a
// folder). The texts shown to the user keep the form they were given in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace onesetup::platform {

// The extended-length form of a UTF-16 path: "C:\x" becomes "\\?\C:\x" and "\\server\share\x"
// becomes "\\?\UNC\server\share\x". Windows takes such a path as it stands, so the parsing it
// would otherwise do is done here as GetFullPathNameW does it: "/" becomes "\", a run of
// separators one, "." components go, ".." takes the component before it (never the drive or the
// share), a component followed by a separator loses one trailing ".", and a path that does not end
// in a separator loses its trailing dots and blanks. A path already in that form, a device path
// ("\\.\") and a relative one ("x", "\x", "C:x": they depend on the current drive and folder)
// come back unchanged.
std::wstring ExtendedPath(std::wstring_view path);

// A code-page-936 path for the file functions: its UTF-16 form, extended when absolute. Nothing
// when it is empty, holds a zero byte (which would cut it short at the boundary and name another
// file) or is not valid code page 936.
std::optional<std::wstring> FilePath(std::string_view path);

}  // namespace onesetup::platform

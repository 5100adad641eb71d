// Libraries of the system folder that the installer loads at run time, never from the folder it
// was started from (a download folder may hold a planted library of the same name).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace onesetup::platform {

// How a library is found where the system refuses to restrict the search to its own folder:
// Windows Vista and 7 without the update that added that search refuse the flag with
// ERROR_INVALID_PARAMETER.
enum class LibraryFallback {
  kSystemFolderPath,  // by its full path in the system folder
  kManifestName,      // by name: the program's manifest asks for a side-by-side version of it,
                      // which the system finds before it searches any folder
};

// The library `name` (such as "uxtheme.dll") from the system folder, or null.
HMODULE LoadSystemLibrary(const wchar_t* name, LibraryFallback fallback);

// What LoadSystemLibrary loads after the restricted load failed with `error`; empty when it gives
// up. `systemFolder` is the system folder as GetSystemDirectory gives it.
std::wstring FallbackLibraryName(std::wstring_view name, LibraryFallback fallback, DWORD error,
                                 std::wstring_view systemFolder);

}  // namespace onesetup::platform

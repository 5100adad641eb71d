#include "platform/system_library_win.h"

namespace onesetup::platform {

std::wstring FallbackLibraryName(std::wstring_view name, LibraryFallback fallback, DWORD error,
                                 std::wstring_view systemFolder) {
  // Any other failure (the library is missing, say) is no refused search: searching elsewhere would
  // only find a library that is not the system's.
  if (error != ERROR_INVALID_PARAMETER) return {};
  if (fallback == LibraryFallback::kManifestName) return std::wstring(name);
  if (systemFolder.empty()) return {};
  std::wstring path(systemFolder);
  if (path.back() != L'\\') path += L'\\';
  return path + std::wstring(name);
}

HMODULE LoadSystemLibrary(const wchar_t* name, LibraryFallback fallback) {
  if (HMODULE library = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) return library;
  DWORD error = GetLastError();
  wchar_t folder[MAX_PATH] = {};
  UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  std::wstring_view systemFolder(folder, length < MAX_PATH ? length : 0);
  std::wstring fallbackName = FallbackLibraryName(name, fallback, error, systemFolder);
  return fallbackName.empty() ? nullptr : LoadLibraryW(fallbackName.c_str());
}

}  // namespace onesetup::platform

// Loading libraries of the system folder. Wine knows the restricted search, so the path taken where
// a system refuses it (Windows Vista and 7 without the update that added it) is shown on the rule
// that chooses what to load then.
#include <gtest/gtest.h>

#include "platform/system_library_win.h"

namespace onesetup {
namespace {

using platform::LibraryFallback;

TEST(SystemLibrary, LoadsFromTheSystemFolder) {
  HMODULE uxtheme = platform::LoadSystemLibrary(L"uxtheme.dll", LibraryFallback::kSystemFolderPath);
  ASSERT_TRUE(uxtheme);
  EXPECT_TRUE(GetProcAddress(uxtheme, "SetWindowTheme"));
  EXPECT_FALSE(platform::LoadSystemLibrary(L"onesetup-no-such-library.dll", LibraryFallback::kSystemFolderPath));
}

TEST(SystemLibrary, WhatIsLoadedWhereTheRestrictedSearchIsRefused) {
  struct {
    const char* why;
    LibraryFallback fallback;
    DWORD error;
    const wchar_t* systemFolder;
    const wchar_t* loaded;
  } cases[] = {
      {"refused: the full path", LibraryFallback::kSystemFolderPath, ERROR_INVALID_PARAMETER, L"C:\\Windows\\system32",
       L"C:\\Windows\\system32\\uxtheme.dll"},
      {"a folder ending in a backslash", LibraryFallback::kSystemFolderPath, ERROR_INVALID_PARAMETER, L"C:\\sys\\",
       L"C:\\sys\\uxtheme.dll"},
      {"no system folder: nothing", LibraryFallback::kSystemFolderPath, ERROR_INVALID_PARAMETER, L"", L""},
      {"refused, side by side: the name", LibraryFallback::kManifestName, ERROR_INVALID_PARAMETER,
       L"C:\\Windows\\system32", L"uxtheme.dll"},
      {"missing, not refused: nothing", LibraryFallback::kSystemFolderPath, ERROR_MOD_NOT_FOUND,
       L"C:\\Windows\\system32", L""},
      {"missing, side by side: nothing", LibraryFallback::kManifestName, ERROR_MOD_NOT_FOUND, L"C:\\Windows\\system32",
       L""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::FallbackLibraryName(L"uxtheme.dll", c.fallback, c.error, c.systemFolder), c.loaded) << c.why;
}

}  // namespace
}  // namespace onesetup

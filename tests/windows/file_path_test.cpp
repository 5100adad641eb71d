// The extended-length form of the paths handed to the file functions, and the resolution of
// separators, "." and ".." that Windows leaves undone for such a path.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/file_path.h"

namespace onesetup {
namespace {

TEST(ExtendedPath, TableOfPaths) {
  // clang-format off
  struct Case {
    const wchar_t* path;
    const wchar_t* extended;
  } cases[] = {
      // Drive paths.
      {L"C:\\Program Files\\软件\\a.exe", L"\\\\?\\C:\\Program Files\\软件\\a.exe"},
      {L"C:\\",                          L"\\\\?\\C:\\"},
      {L"d:\\folder\\",                  L"\\\\?\\d:\\folder\\"},
      {L"C:/a/b/c.txt",                  L"\\\\?\\C:\\a\\b\\c.txt"},
      {L"C:\\a\\\\\\b//c",               L"\\\\?\\C:\\a\\b\\c"},
      // "." and "..", never above the drive.
      {L"C:\\a\\.\\b\\..\\c",            L"\\\\?\\C:\\a\\c"},
      {L"C:\\a\\b\\..",                  L"\\\\?\\C:\\a"},
      {L"C:\\a\\b\\..\\",                L"\\\\?\\C:\\a\\"},
      {L"C:\\a\\.",                      L"\\\\?\\C:\\a"},
      {L"C:\\a\\.\\",                    L"\\\\?\\C:\\a\\"},
      {L"C:\\..\\..\\a",                 L"\\\\?\\C:\\a"},
      {L"C:\\a\\..\\..\\",               L"\\\\?\\C:\\"},
      // Dots and blanks that the plain form drops; a name of dots only is a name.
      {L"C:\\a.\\b",                     L"\\\\?\\C:\\a\\b"},
      {L"C:\\a\\b. .",                   L"\\\\?\\C:\\a\\b"},
      {L"C:\\a\\ .",                     L"\\\\?\\C:\\a\\"},
      {L"C:\\a \\b",                     L"\\\\?\\C:\\a \\b"},
      {L"C:\\...\\b",                    L"\\\\?\\C:\\...\\b"},
      {L"C:\\a..b\\.c",                  L"\\\\?\\C:\\a..b\\.c"},
      // UNC paths: the server and the share are the root.
      {L"\\\\server\\share\\dir\\file",  L"\\\\?\\UNC\\server\\share\\dir\\file"},
      {L"\\\\server\\share\\",           L"\\\\?\\UNC\\server\\share\\"},
      {L"\\\\server\\share",             L"\\\\?\\UNC\\server\\share"},
      {L"//server/share/a/../b",         L"\\\\?\\UNC\\server\\share\\b"},
      {L"\\\\server\\share\\..\\..\\x",  L"\\\\?\\UNC\\server\\share\\x"},
      {L"\\\\server",                    L"\\\\server"},
      {L"\\\\server\\",                  L"\\\\server\\"},
      // Already extended, device paths: as they are.
      {L"\\\\?\\C:\\a\\..\\b",           L"\\\\?\\C:\\a\\..\\b"},
      {L"\\\\?\\UNC\\server\\share\\x",  L"\\\\?\\UNC\\server\\share\\x"},
      {L"\\\\.\\COM1",                   L"\\\\.\\COM1"},
      {L"//./pipe/x",                    L"//./pipe/x"},
      // Relative to the current folder, drive or drive's folder: as they are.
      {L"a\\b",                          L"a\\b"},
      {L"..\\a",                         L"..\\a"},
      {L"\\a\\b",                        L"\\a\\b"},
      {L"C:a\\b",                        L"C:a\\b"},
      {L"",                              L""},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(platform::ExtendedPath(c.path), c.extended) << c.path;
}

// The system's own resolution of the plain form names the same file: GetFullPathNameW's result
// in the extended form is the extended form.
TEST(ExtendedPath, NamesWhatGetFullPathNameNames) {
  for (const wchar_t* path :
       {L"C:\\a\\.\\b\\..\\c", L"C:/a//b/./", L"C:\\..\\a\\..\\..\\b", L"C:\\a.\\b. .", L"C:\\a\\ .", L"C:\\a \\b\\c",
        L"\\\\server\\share\\..\\x\\.\\y", L"//server/share/a/b/..", L"C:\\...\\b"}) {
    // Wine takes a dot off "..." as off any name that ends in a dot before a separator; Windows
    // keeps a name of three or more dots as it is.
    if (std::wstring_view(path) == L"C:\\...\\b" && GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
      continue;
    wchar_t full[1024] = {};
    DWORD length = GetFullPathNameW(path, 1024, full, nullptr);
    ASSERT_GT(length, 0u) << path;
    std::wstring expected = full[1] == L':' ? L"\\\\?\\" + std::wstring(full, length)
                                            : L"\\\\?\\UNC\\" + std::wstring(full + 2, length - 2);
    EXPECT_EQ(platform::ExtendedPath(path), expected) << path;
  }
}

TEST(ExtendedPath, LongPathsKeepEveryCharacter) {
  std::wstring folder = L"C:";
  while (folder.size() < 272) folder += L"\\level-abcdefghijklmnopqrstuvwxyz-0123456789";
  EXPECT_EQ(platform::ExtendedPath(folder + L"\\file.txt"), L"\\\\?\\" + folder + L"\\file.txt");
}

// Code-page-936 paths are converted before anything is resolved: the trail byte 0x5C of 淺
// (9C 5C) is part of its character, never a separator, so ".." after it takes the whole of it.
TEST(FilePath, ConvertsCodePage936FirstAndRefusesWhatItCannotName) {
  EXPECT_EQ(platform::FilePath("C:\\淺\\..\\安装\\x.txt").value_or(L"?"), L"\\\\?\\C:\\安装\\x.txt");
  EXPECT_EQ(platform::FilePath("C:\\安装\\淺").value_or(L"?"), L"\\\\?\\C:\\安装\\淺");
  EXPECT_EQ(platform::FilePath("C:\\淺\\").value_or(L"?"), L"\\\\?\\C:\\淺\\");
  EXPECT_EQ(platform::FilePath("软件\\淺").value_or(L"?"), L"软件\\淺");
  EXPECT_FALSE(platform::FilePath(""));
  EXPECT_FALSE(platform::FilePath(std::string("C:\\a\0b", 6)));
  EXPECT_FALSE(platform::FilePath("C:\\a\x81"));  // a lead byte without its trail byte
}

}  // namespace
}  // namespace onesetup

// Files and folders for the install tests: a fresh folder per test, removed afterwards, and
// reading and writing through code-page-936 paths.
#pragma once

#include <windows.h>

#include <string>

#include "core/text.h"

namespace onesetup::testing {

std::wstring Wide(std::string_view text);
Text Narrow(std::wstring_view text);

// A new empty folder below the temporary folder; removed with everything in it on destruction.
class TempFolder {
 public:
  explicit TempFolder(std::string_view name);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const Text& path() const { return path_; }  // ends in "\"
  Text operator/(std::string_view name) const { return path_ + Text(name); }

 private:
  Text path_;
};

void RemoveTree(const std::wstring& path);
bool WriteWholeFile(std::string_view path, std::string_view bytes);
bool ReadWholeFile(std::string_view path, std::string& bytes);
DWORD AttributesOf(std::string_view path);
bool Exists(std::string_view path);
// The folder of the running test executable, ending in "\".
std::wstring ExecutableFolder();
bool CopyInto(const std::wstring& from, std::string_view to);
// Last-write time of a file, or zero.
ULONGLONG LastWriteTime(std::string_view path);
ULONGLONG ToTicks(const FILETIME& time);

}  // namespace onesetup::testing

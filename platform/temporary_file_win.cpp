#include "platform/temporary_file.h"

#include <windows.h>

#include <optional>
#include <string>

#include "platform/file_path.h"
#include "platform/handles_win.h"

namespace onesetup::platform {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Through a handle of our own the file is deleted when the last handle to it closes. The open
// asks for delete access, so it fails exactly where the holders do not share deletion.
bool DeleteWhenClosed(const wchar_t* path) {
  FileHandle file(CreateFileW(path, DELETE, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  return static_cast<bool>(file);
}

// A file that keeps its name keeps none of the package's bytes: the holders have let writing be
// shared, as readers that scan a file usually do.
void CutToNothing(const wchar_t* path) {
  FileHandle file(CreateFileW(path, GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file) SetEndOfFile(file.Get());  // a new handle writes from the start of the file
}

}  // namespace

int32_t RemoveTemporaryFileAt(const wchar_t* path) {
  if (DeleteFileW(path)) return 1;
  DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return 0;
  if (DeleteWhenClosed(path)) return 1;
  CutToNothing(path);
  // Only an administrator may register it; for anyone else the empty file stays.
  MoveFileExW(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  return 0;
}

int32_t RemoveTemporaryFile(std::string_view path) {
  std::optional<std::wstring> wide = FilePath(path);
  return wide ? RemoveTemporaryFileAt(wide->c_str()) : 0;
}

}  // namespace onesetup::platform

#include "platform/file_basic_info_win.h"

#include <cstring>

namespace onesetup::platform {

bool SetTimesAndAttributes(HANDLE file, const FILETIME& created, const FILETIME& accessed, const FILETIME& modified,
                           DWORD attributes) {
  using SetInformationByHandle = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
  // Looked up once. Plain statics: a guarded initialisation would pull the thread-safe static
  // machinery into the installer.
  static bool lookedUp = false;
  static SetInformationByHandle setInformation = nullptr;
  if (!lookedUp) {
    if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll"))
      setInformation = reinterpret_cast<SetInformationByHandle>(
          reinterpret_cast<void*>(GetProcAddress(kernel, "SetFileInformationByHandle")));
    lookedUp = true;
  }
  if (!setInformation) return false;
  // A FILETIME and a LARGE_INTEGER hold the same 64-bit count; the change time stays zero (left
  // to the file system).
  FILE_BASIC_INFO info{};
  std::memcpy(&info.CreationTime, &created, sizeof created);
  std::memcpy(&info.LastAccessTime, &accessed, sizeof accessed);
  std::memcpy(&info.LastWriteTime, &modified, sizeof modified);
  info.FileAttributes = attributes;
  return setInformation(file, FileBasicInfo, &info, sizeof info) != FALSE;
}

}  // namespace onesetup::platform

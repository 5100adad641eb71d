#include "tests/windows/install/test_files.h"

#include "platform/wide_text.h"

namespace onesetup::testing {

std::wstring Wide(std::string_view text) { return platform::WideFromCp936(text).value_or(L"<not cp936>"); }
Text Narrow(std::wstring_view text) { return platform::Cp936FromWide(text).value_or("<no cp936 form>"); }

TempFolder::TempFolder(std::string_view name) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  std::wstring base = std::wstring(temp) + L"onesetup-install-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                      std::to_wstring(GetTickCount()) + L"-" + Wide(name);
  RemoveTree(base);
  CreateDirectoryW(base.c_str(), nullptr);
  path_ = Narrow(base) + "\\";
}

TempFolder::~TempFolder() {
  std::wstring wide = Wide(path_);
  wide.pop_back();
  RemoveTree(wide);
}

void RemoveTree(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileW(path.c_str());
    return;
  }
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") RemoveTree(path + L"\\" + name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(path.c_str());
}

bool WriteWholeFile(std::string_view path, std::string_view bytes) {
  HANDLE file =
      CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
  CloseHandle(file);
  return ok;
}

bool ReadWholeFile(std::string_view path, std::string& bytes) {
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  GetFileSizeEx(file, &size);
  bytes.assign(static_cast<size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  bool ok = bytes.empty() ||
            (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size());
  CloseHandle(file);
  return ok;
}

DWORD AttributesOf(std::string_view path) { return GetFileAttributesW(Wide(path).c_str()); }
bool Exists(std::string_view path) { return AttributesOf(path) != INVALID_FILE_ATTRIBUTES; }

std::wstring ExecutableFolder() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path = self;
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

bool CopyInto(const std::wstring& from, std::string_view to) {
  return CopyFileW(from.c_str(), Wide(to).c_str(), FALSE);
}

ULONGLONG ToTicks(const FILETIME& time) {
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

ULONGLONG LastWriteTime(std::string_view path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) return 0;
  return ToTicks(data.ftLastWriteTime);
}

}  // namespace onesetup::testing

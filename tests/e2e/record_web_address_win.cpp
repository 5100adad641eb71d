// A stand-in web browser for the end-to-end scripts: appends the command line it was started with,
// as one UTF-8 line, to opened-addresses.txt beside itself, and the file name of the program that
// started it and its own current folder ("PARENT|FOLDER") to opened-by.txt; then ends at once.
#include <windows.h>

#include <tlhelp32.h>

#include <string>

namespace {

std::string Utf8(const std::wstring& text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
  return utf8;
}

// The file name of the process that started this one; empty when it cannot be seen.
std::wstring ParentProgramName() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return L"";
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  DWORD parent = 0;
  std::wstring name;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    if (entry.th32ProcessID == GetCurrentProcessId()) parent = entry.th32ParentProcessID;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && parent != 0; more = Process32NextW(snapshot, &entry))
    if (entry.th32ProcessID == parent) name = entry.szExeFile;
  CloseHandle(snapshot);
  return name;
}

bool AppendLine(const std::wstring& file, const std::string& line) {
  HANDLE handle = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  std::string withBreak = line + "\n";
  WriteFile(handle, withBreak.data(), static_cast<DWORD>(withBreak.size()), &written, nullptr);
  CloseHandle(handle);
  return true;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  folder.resize(folder.find_last_of(L'\\'));
  wchar_t current[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, current);

  // The record of who started it first: a script that sees the address may read both at once.
  if (!AppendLine(folder + L"\\opened-by.txt", Utf8(ParentProgramName() + L"|" + current))) return 1;
  if (!AppendLine(folder + L"\\opened-addresses.txt", Utf8(GetCommandLineW()))) return 1;
  return 0;
}

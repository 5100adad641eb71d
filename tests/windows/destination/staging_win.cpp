#include "tests/windows/destination/staging.h"

#include <windows.h>

#include "platform/wide_text.h"

namespace onesetup::testing {

namespace {
template <typename Char>
std::basic_string<Char> ReplaceMarks(std::basic_string_view<Char> pattern) {
  std::basic_string<Char> result;
  std::string suffix = "-" + std::to_string(GetCurrentProcessId());
  for (Char c : pattern) {
    if (c == Char('@'))
      result.append(suffix.begin(), suffix.end());
    else
      result += c;
  }
  return result;
}
}  // namespace

Text Unique(std::string_view pattern) { return ReplaceMarks(pattern); }
std::wstring Unique(std::wstring_view pattern) { return ReplaceMarks(pattern); }

int RunReg(const std::wstring& arguments) {
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  std::wstring program = std::wstring(system) + L"\\reg.exe";
  std::wstring commandLine = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &process))
    return -1;
  CloseHandle(process.hThread);
  DWORD exitCode = static_cast<DWORD>(-1);
  if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hProcess);
  return static_cast<int>(exitCode);
}

StagedRegistry::StagedRegistry(std::vector<RegistryLocation> locations) : locations_(std::move(locations)) {
  RemoveAll();
}

StagedRegistry::~StagedRegistry() { RemoveAll(); }

bool StagedRegistry::Add(const std::wstring& arguments) { return RunReg(L"add " + arguments + L" /f") == 0; }

bool StagedRegistry::AddKeyWithoutValues(const std::wstring& pathUnderLocalMachine) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, pathUnderLocalMachine.c_str(), 0, nullptr, 0, KEY_READ | KEY_WOW64_64KEY,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

void StagedRegistry::RemoveAll() {
  for (const RegistryLocation& location : locations_) {
    REGSAM view = location.view32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
    HKEY key = nullptr;
    if (RegOpenKeyExW(location.root, location.key.c_str(), 0, KEY_ALL_ACCESS | view, &key) != ERROR_SUCCESS) continue;
    if (!location.value.empty()) {
      RegDeleteValueW(key, location.value.c_str());
      RegCloseKey(key);
      continue;
    }
    RegDeleteTreeW(key, nullptr);
    RegCloseKey(key);
    RegDeleteKeyExW(location.root, location.key.c_str(), view, 0);
  }
}

StagedFolder::StagedFolder(std::string_view path) {
  std::wstring wide = platform::WideFromCp936(path).value_or(L"");
  if (wide.empty()) return;
  // Every prefix that ends before a separator is a folder to make, from the top down.
  for (size_t end = wide.find(L'\\', 3);; end = wide.find(L'\\', end + 1)) {
    std::wstring folder = wide.substr(0, end);
    if (CreateDirectoryW(folder.c_str(), nullptr))
      created_.push_back(folder);
    else if (GetLastError() != ERROR_ALREADY_EXISTS)
      return;
    if (end == std::wstring::npos) break;
  }
  ok_ = true;
}

StagedFolder::~StagedFolder() { Remove(); }

void StagedFolder::Remove() {
  for (auto folder = created_.rbegin(); folder != created_.rend(); ++folder) RemoveDirectoryW(folder->c_str());
  created_.clear();
}

CurrentFolderSetting::CurrentFolderSetting(const std::wstring& folder) {
  wchar_t current[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, current);
  previous_ = current;
  SetCurrentDirectoryW(folder.c_str());
}

CurrentFolderSetting::~CurrentFolderSetting() { SetCurrentDirectoryW(previous_.c_str()); }

std::string Utf8FromCp936(std::string_view text) {
  std::wstring wide = platform::WideForDisplay(text);
  int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(length > 0 ? length : 0), '\0');
  if (length > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr, nullptr);
  return utf8;
}

}  // namespace onesetup::testing

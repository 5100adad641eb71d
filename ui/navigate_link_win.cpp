// Opening the hidden hyperlink's address: the shell's "open", and when that fails, the command
// that the system registers for opening ".htm" files, with the address appended in quotes. Only
// web addresses are opened: anything else would be opened as a file or program name, resolved in
// the installer's own folder (often the download folder).
#include <windows.h>
#include <shellapi.h>

#include <cwctype>
#include <optional>
#include <string>
#include <string_view>

#include "platform/wide_text.h"
#include "ui/installer_window.h"
#include "ui/win_handles.h"

namespace onesetup::ui {
namespace {

constexpr DWORD kMaxValueCharacters = 260;

// The default value of a key under HKEY_CLASSES_ROOT.
std::optional<std::wstring> ClassesRootDefault(const std::wstring& keyName) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, keyName.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS)
    return std::nullopt;
  UniqueRegistryKey key(opened);
  wchar_t value[kMaxValueCharacters + 1] = {};
  DWORD type = 0;
  DWORD size = kMaxValueCharacters * sizeof(wchar_t);
  if (RegQueryValueExW(key.Get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return std::nullopt;
  value[std::min<DWORD>(size / sizeof(wchar_t), kMaxValueCharacters)] = L'\0';
  return std::wstring(value);
}

// "http://" or "https://" in any case, and nothing that could end the quotes around the address on
// the ".htm" command line or split it.
bool IsWebAddress(std::wstring_view address) {
  auto startsWithIgnoringCase = [&](std::wstring_view prefix) {
    if (address.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
      if (towlower(address[i]) != prefix[i]) return false;
    return true;
  };
  if (!startsWithIgnoringCase(L"http://") && !startsWithIgnoringCase(L"https://")) return false;
  for (wchar_t c : address)
    if (c < 0x20 || c == L'"' || c == 0x7F) return false;
  return true;
}

bool RunCommandLine(std::wstring commandLine) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOW;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace

bool NavigateLink() {
  Text address = LinkAddress();
  if (address.empty()) return false;
  std::optional<std::wstring> target = platform::WideFromCp936(address);
  if (!target || !IsWebAddress(*target)) return false;
  auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", target->c_str(), nullptr, nullptr, SW_SHOW));
  if (result > 32) return true;

  std::optional<std::wstring> fileType = ClassesRootDefault(L".htm");
  if (!fileType) return false;
  std::optional<std::wstring> command = ClassesRootDefault(*fileType + L"\\shell\\open\\command");
  if (!command) return false;
  size_t cut = command->find(L"\"%1\"");
  if (cut == std::wstring::npos) cut = command->find(L"%1");
  if (cut != std::wstring::npos) command->resize(cut);
  return RunCommandLine(*command + L" \"" + *target + L"\"");
}

}  // namespace onesetup::ui

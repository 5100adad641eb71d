// Opening the hidden hyperlink's address: the shell's "open", and when that fails, the command
// that the system registers for opening ".htm" files, with the address appended in quotes. Only
// web addresses are opened: anything else would be opened as a file or program name, resolved in
// the installer's own folder (often the download folder).
#include <windows.h>

#include <cwctype>
#include <optional>
#include <string>
#include <string_view>

#include "platform/launch.h"
#include "platform/registry_keys_win.h"
#include "platform/wide_text.h"
#include "ui/installer_window.h"

namespace onesetup::ui {
namespace {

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

}  // namespace

bool NavigateLink() {
  Text address = LinkAddress();
  if (address.empty()) return false;
  std::optional<std::wstring> target = platform::WideFromCp936(address);
  if (!target || !IsWebAddress(*target)) return false;
  if (platform::ShellOpen(*target, SW_SHOW)) return true;

  std::optional<std::wstring> fileType = platform::ReadDefaultString(HKEY_CLASSES_ROOT, L".htm");
  if (!fileType) return false;
  std::optional<std::wstring> command =
      platform::ReadDefaultString(HKEY_CLASSES_ROOT, *fileType + L"\\shell\\open\\command");
  if (!command) return false;
  size_t cut = command->find(L"\"%1\"");
  if (cut == std::wstring::npos) cut = command->find(L"%1");
  if (cut != std::wstring::npos) command->resize(cut);
  return platform::StartCommandLine(*command + L" \"" + *target + L"\"", SW_SHOW);
}

}  // namespace onesetup::ui

// Opening the hidden hyperlink's address: the shell's "open", and when that fails, the command
// that the system registers for opening ".htm" files, with the address appended in quotes. Only
// web addresses are opened: anything else would be opened as a file or program name, resolved in
// the installer's own folder (often the download folder); the rule is the one the builder applies
// to the address it writes.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "install/web_address.h"
#include "platform/launch.h"
#include "platform/registry_keys_win.h"
#include "platform/wide_text.h"
#include "ui/installer_window.h"

namespace onesetup::ui {

bool NavigateLink() {
  Text address = LinkAddress();
  if (!IsWebAddress(address)) return false;
  std::optional<std::wstring> target = platform::WideFromCp936(address);
  if (!target) return false;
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

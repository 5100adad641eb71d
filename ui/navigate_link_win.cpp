// Opening the hidden hyperlink's address: the shell's "open", and when that fails, the command
// that the system registers for opening ".htm" files, with the address appended in quotes. Only
// web addresses are opened: anything else would be opened as a file or program name, resolved in
// the installer's own folder (often the download folder); the rule is the one the builder applies
// to the address it writes. An installer elevated through a split token has the desktop's shell
// open the page (platform::OpenThroughDesktopShell), so that the browser runs as the user.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "install/program_path.h"
#include "install/web_address.h"
#include "platform/launch.h"
#include "platform/registry_keys_win.h"
#include "platform/wide_text.h"
#include "ui/installer_window.h"

namespace onesetup::ui {
namespace {

bool IsFile(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The browser command's program and the rest, for the desktop's shell, which takes them apart: a
// program in quotes ends at the closing quote; an unquoted one where CreateProcess would end it.
// Only an existing ".exe" file is handed to the shell.
bool StartBrowserThroughDesktopShell(const std::wstring& commandLine) {
  std::wstring_view line = commandLine;
  std::wstring program;
  std::wstring_view rest;
  if (line.starts_with(L'"')) {
    size_t closing = line.find(L'"', 1);
    if (closing == line.npos) return false;
    program = line.substr(1, closing - 1);
    rest = line.substr(closing + 1);
    if (!IsFile(program)) return false;
  } else {
    ProgramSplit<wchar_t> split = SplitAtProgram(line, 0, IsFile);
    program = split.file;
    rest = line.substr(split.end);
  }
  while (rest.starts_with(L' ')) rest.remove_prefix(1);
  if (!IsExeFile(std::wstring_view(program))) return false;
  return platform::OpenThroughDesktopShell(program, std::wstring(rest), SW_SHOW);
}

bool StartBrowser(const std::wstring& commandLine) {
  return StartBrowserThroughDesktopShell(commandLine) || platform::StartCommandLine(commandLine, SW_SHOW);
}

}  // namespace

bool NavigateLink() {
  Text address = LinkAddress();
  if (!IsWebAddress(address)) return false;
  std::optional<std::wstring> target = platform::WideFromCp936(address);
  if (!target) return false;
  if (platform::OpenThroughDesktopShell(*target, L"", SW_SHOW) || platform::ShellOpen(*target, SW_SHOW)) return true;

  std::optional<std::wstring> fileType = platform::ReadDefaultString(HKEY_CLASSES_ROOT, L".htm");
  if (!fileType) return false;
  std::optional<std::wstring> command =
      platform::ReadDefaultString(HKEY_CLASSES_ROOT, *fileType + L"\\shell\\open\\command");
  if (!command) return false;
  size_t cut = command->find(L"\"%1\"");
  if (cut == std::wstring::npos) cut = command->find(L"%1");
  if (cut != std::wstring::npos) command->resize(cut);
  return StartBrowser(*command + L" \"" + *target + L"\"");
}

}  // namespace onesetup::ui

#include <windows.h>

#include <optional>
#include <string>

#include "core/lifecycle.h"
#include "install/finish_rules.h"
#include "install/install_sequence.h"
#include "install/install_window.h"
#include "install/program_path.h"
#include "platform/files.h"
#include "platform/launch.h"
#include "platform/shell_link.h"
#include "platform/wide_text.h"

namespace onesetup {
namespace {

bool IsFile(std::string_view path) { return platform::IsExistingFile(path) == 1; }

// The shortcut goes into the desktop folder as the shell gives it, in UTF-16 all the way to the
// link's file: the folder of a user named outside code page 936 has no code-page-936 form. When
// the shell gives no desktop folder there is nowhere for the shortcut, and nothing is written: a
// link path without its folder would land in the installer's own folder.
void CreateDesktopShortcut(const ShortcutFields& shortcut, std::string_view installFolder) {
  std::wstring desktopFolder = platform::GetSpecialFolder(platform::kDesktopFolder);
  if (desktopFolder.empty()) return;
  std::optional<std::wstring> linkName = platform::WideFromCp936(ConcatText(shortcut.name, ".lnk"));
  if (!linkName) return;
  Text targetPath = ConcatText(installFolder, shortcut.target);
  platform::CreateShortcut(desktopFolder + *linkName, targetPath, shortcut.description);
}

// Elevated through a split token, the installer asks the desktop's shell to start the program, so
// that it runs as the user; otherwise, or when the shell cannot, it starts the program itself. The
// shell is asked only for an existing ".exe" file, which it starts as CreateProcess would: its
// "open" on a folder (an empty runAfterInstall) or a document would show them instead.
bool StartThroughDesktopShell(const LaunchCommand& command) {
  if (!IsExeFile(std::string_view(command.programFile))) return false;
  std::optional<std::wstring> file = platform::WideFromCp936(command.programFile);
  std::optional<std::wstring> arguments = platform::WideFromCp936(command.arguments);
  return file && arguments && platform::OpenThroughDesktopShell(*file, *arguments, SW_SHOWNORMAL);
}

void StartInstalledProgram(const InstallerState& state) {
  LaunchCommand command = LaunchCommandFor(state.installFolder, state.runAfterInstall, IsFile);
  if (StartThroughDesktopShell(command)) return;
  platform::RunProgram(CommandLineOf(command), false);
}

}  // namespace

void FinishInstall(const InstallerState& state) {
  AppendLog("正在创建桌面快捷方式图标！");
  CreateDesktopShortcut(ShortcutFieldsFrom(state.shortcutSpec, state.softwareName), state.installFolder);
  AppendLog("安装成功！正在打开软件主程序！");
  SetInstallWindowVisible(false);
  StartInstalledProgram(state);
  PauseWithEvents(1000);
  ExitProgram(0);
}

}  // namespace onesetup

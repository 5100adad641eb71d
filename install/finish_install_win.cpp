#include <optional>
#include <string>

#include "core/installer_state.h"
#include "core/lifecycle.h"
#include "install/finish_rules.h"
#include "install/install_sequence.h"
#include "install/install_window.h"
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
void CreateDesktopShortcut(const ShortcutFields& shortcut) {
  std::wstring desktopFolder = platform::GetSpecialFolder(platform::kDesktopFolder);
  if (desktopFolder.empty()) return;
  std::optional<std::wstring> linkName = platform::WideFromCp936(ConcatText(shortcut.name, ".lnk"));
  if (!linkName) return;
  Text targetPath = ConcatText(installerState.installFolder, shortcut.target);
  platform::CreateShortcut(desktopFolder + *linkName, targetPath, shortcut.description);
}

}  // namespace

void FinishInstall() {
  AppendLog("正在创建桌面快捷方式图标！");
  CreateDesktopShortcut(ShortcutFieldsFrom(installerState.shortcutSpec, installerState.softwareName));
  AppendLog("安装成功！正在打开软件主程序！");
  SetInstallWindowVisible(false);
  platform::RunProgram(LaunchCommandLine(installerState.installFolder, installerState.runAfterInstall, IsFile), false);
  PauseWithEvents(1000);
  ExitProgram(0);
}

}  // namespace onesetup

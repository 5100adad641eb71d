#include "core/installer_state.h"
#include "core/lifecycle.h"
#include "install/finish_rules.h"
#include "install/install_sequence.h"
#include "install/install_window.h"
#include "platform/files.h"
#include "platform/launch.h"
#include "platform/shell_link.h"

namespace onesetup {
namespace {

bool IsFile(std::string_view path) { return platform::IsExistingFile(path) == 1; }

}  // namespace

void FinishInstall() {
  AppendLog("正在创建桌面快捷方式图标！");
  ShortcutFields shortcut = ShortcutFieldsFrom(installerState.shortcutSpec, installerState.softwareName);
  Text desktopFolder = platform::GetSpecialFolder(platform::kDesktopFolder);
  Text linkPath = ConcatText(desktopFolder, shortcut.name, ".lnk");
  Text targetPath = ConcatText(installerState.installFolder, shortcut.target);
  platform::CreateShortcut(linkPath, targetPath, shortcut.description);
  AppendLog("安装成功！正在打开软件主程序！");
  SetInstallWindowVisible(false);
  platform::RunProgram(LaunchCommandLine(installerState.installFolder, installerState.runAfterInstall, IsFile), false);
  PauseWithEvents(1000);
  ExitProgram(0);
}

}  // namespace onesetup

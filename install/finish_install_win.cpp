#include <windows.h>

#include "core/installer_state.h"
#include "core/lifecycle.h"
#include "install/finish_rules.h"
#include "install/install_sequence.h"
#include "platform/files.h"
#include "platform/launch.h"
#include "platform/shell_link.h"
#include "ui/installer_window.h"
#include "ui/progress_log.h"

namespace onesetup {
namespace {

bool IsFile(std::string_view path) { return platform::IsExistingFile(path) == 1; }

// While the extraction blocks the thread: paint what is waiting to be painted (the bar after its
// position changed) and look at the queue, so that Windows does not mark the window as not
// responding. No message is removed, so no input is dispatched.
void KeepWindowResponsive() {
  if (HWND window = ui::InstallerWindow()) RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  MSG message;
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_NOYIELD);
}

void ProgressAndRepaint(int32_t percent) {
  OnExtractionProgress(percent);
  KeepWindowResponsive();
}

}  // namespace

const ZipComponent& InstallerZipComponent() {
  static const ZipComponent component{ProgressAndRepaint, KeepWindowResponsive};
  return component;
}

void FinishInstall() {
  AppendLog("正在创建桌面快捷方式图标！");
  ShortcutFields shortcut = ShortcutFieldsFrom(installerState.shortcutSpec, installerState.softwareName);
  Text desktopFolder = platform::GetSpecialFolder(platform::kDesktopFolder);
  Text linkPath = ConcatText(desktopFolder, shortcut.name, ".lnk");
  Text targetPath = ConcatText(installerState.installFolder, shortcut.target);
  platform::CreateShortcut(linkPath, targetPath, shortcut.description);
  AppendLog("安装成功！正在打开软件主程序！");
  ui::SetWindowVisible(false);
  platform::RunProgram(LaunchCommandLine(installerState.installFolder, installerState.runAfterInstall, IsFile), false);
  PauseWithEvents(1000);
  ExitProgram(0);
}

}  // namespace onesetup

#include "core/installer_state.h"
#include "install/extract_paths.h"
#include "install/install_sequence.h"
#include "install/install_window.h"
#include "platform/files.h"

namespace onesetup {
namespace {

void LogFailureHints() {
  AppendLog("可能没有相应系统权限！");
  AppendLog(ConcatText("请尝试 [以管理员身份运行] 安装：", installerState.helpPageUrl));
  AppendLog("点击 [取消] 退出本次安装。");
  OpenHelpPage(installerState.helpPageUrl);
}

}  // namespace

void UnpackArchive(std::string_view folder) {
  installerState.installFolder = InstallFolderFrom(folder);
  Text archivePath = ConcatText(installerState.installFolder, installerState.softwareName, "安装包文件.zip");
  installerState.installOk = 0;
  installerState.installOk = platform::WriteBytesToFile(archivePath, installerState.installerArchive);
  if (installerState.installOk != 1) {
    AppendLog("正在提取文件失败！");
    LogFailureHints();
    return;
  }
  AppendLog("正在提取文件。。。");
  AppendLog("正在解压文件。。。");
  installerState.installOk = 0;
  int32_t code = ExtractZipToFolder(InstallerZipComponent(), archivePath, installerState.installFolder);
  installerState.installOk = code == 1 ? 1 : 0;
  if (installerState.installOk == 1) {
    AppendLog("正在解压完毕！");
  } else {
    AppendLog(ConcatText("正在解压文件失败！错误代码：", ToText(code)));
    LogFailureHints();
  }
  platform::RemoveFile(archivePath);
}

}  // namespace onesetup

#include "ui/pages.h"

#include "core/installer_state.h"
#include "core/lifecycle.h"
#include "install/install_sequence.h"
#include "platform/folder_dialog.h"
#include "ui/installer_window.h"
#include "ui/progress_log.h"

namespace onesetup::ui {
namespace {

constexpr std::string_view kAcceptCaption = "接 受";
constexpr std::string_view kInstallCaption = "安 装";
constexpr std::string_view kCancelCaption = "取 消";
constexpr std::string_view kFolderDialogTitle = "请选择要安装到目录文件夹";
constexpr int32_t kInstallPageTextHeight = 216;

void ShowInstallPage() {
  MoveControl(Control::TextArea, std::nullopt, std::nullopt, std::nullopt, kInstallPageTextHeight);
  int32_t top = ControlTop(Control::TextArea);
  int32_t height = ControlHeight(Control::TextArea);
  int32_t left = ControlLeft(Control::TextArea);
  MoveControl(Control::FolderPanel, left, top + height);
  SetControlVisible(Control::FolderPanel, true);
  SetControlText(Control::AcceptButton, kInstallCaption);
  SetControlText(Control::RejectButton, kCancelCaption);
  SetWindowCaption(installerState.agreementTitle);
  SetControlText(Control::TextArea, installerState.agreementText);
}

void Install() {
  SetControlDisabled(Control::AcceptButton, true);
  SetControlText(Control::TextArea, "");
  Text folder = ControlText(Control::FolderBox);
  RunInstall(folder);
  if (installerState.installOk == 1) FinishInstall();
  // A failed installation leaves its lines in the log; the user leaves with cancel or the close box.
}

}  // namespace

const char* const kCoverAddress = ONESETUP_COVER_ADDRESS;

void FillLicencePage() {
  SetWindowCaption(installerState.licenseTitle);
  SetControlText(Control::TextArea, installerState.licenseText);
  SetWindowIcon(installerState.iconBytes);
  SetCoverPicture(installerState.coverBytes);
}

void AcceptCommand() {
  if (TextEquals(ControlText(Control::AcceptButton), kAcceptCaption)) {
    ShowInstallPage();
  } else if (TextEquals(ControlText(Control::AcceptButton), kInstallCaption)) {
    Install();
  }
}

void RejectCommand() { ExitProgram(0); }

void BrowseCommand() {
  Text path = platform::BrowseForFolder(kFolderDialogTitle);
  if (!TextEquals(path, "")) SetControlText(Control::FolderBox, path);
}

void CoverClicked(int32_t, int32_t, int32_t) { OpenHelpPage(kCoverAddress); }

}  // namespace onesetup::ui

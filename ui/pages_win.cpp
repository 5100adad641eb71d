#include "ui/pages.h"

#include "core/lifecycle.h"
#include "install/install_sequence.h"
#include "platform/folder_dialog.h"
#include "ui/installer_window.h"
#include "ui/progress_log.h"

namespace onesetup::ui {
namespace {

constexpr std::string_view kInstallCaption = "安 装";
constexpr std::string_view kCancelCaption = "取 消";
constexpr std::string_view kFolderDialogTitle = "请选择要安装到目录文件夹";
constexpr int32_t kInstallPageTextHeight = 216;

// The window's pages in the order the user meets them.
enum class Page { kLicence, kInstall };

// The state the pages show and the installation fills; given with the first page.
InstallerState* state = nullptr;
Page currentPage = Page::kLicence;

void EnterPage(Page page);

// The licence page is the window as it was made, with the package's texts and pictures.
void FillLicencePage(InstallerState& s) {
  SetWindowCaption(s.licenseTitle);
  SetControlText(Control::TextArea, s.licenseText);
  SetWindowIcon(s.iconBytes);
  SetCoverPicture(s.coverBytes);
}

void ShowInstallPage(InstallerState& s) {
  MoveControl(Control::TextArea, std::nullopt, std::nullopt, std::nullopt, kInstallPageTextHeight);
  int32_t top = ControlTop(Control::TextArea);
  int32_t height = ControlHeight(Control::TextArea);
  int32_t left = ControlLeft(Control::TextArea);
  MoveControl(Control::FolderPanel, left, top + height);
  SetControlVisible(Control::FolderPanel, true);
  SetControlText(Control::AcceptButton, kInstallCaption);
  SetControlText(Control::RejectButton, kCancelCaption);
  SetWindowCaption(s.agreementTitle);
  SetControlText(Control::TextArea, s.agreementText);
}

void GoToInstallPage(InstallerState&) { EnterPage(Page::kInstall); }

// The button stays disabled for the rest of the run: there is one installation at most. A failed
// one leaves its lines in the log; the user leaves with cancel or the close box.
void Install(InstallerState& s) {
  SetControlDisabled(Control::AcceptButton, true);
  SetControlText(Control::TextArea, "");
  Text folder = ControlText(Control::FolderBox);
  RunInstall(s, folder);
  if (s.installOk == 1) FinishInstall(s);
}

// Each page: what entering it shows and what its accept button does.
struct PageSteps {
  Page page;
  void (*enter)(InstallerState&);
  void (*accept)(InstallerState&);
};
// clang-format off
constexpr PageSteps kPages[] = {
  {Page::kLicence, FillLicencePage, GoToInstallPage},
  {Page::kInstall, ShowInstallPage, Install},
};
// clang-format on

const PageSteps& StepsOf(Page page) {
  for (const PageSteps& steps : kPages)
    if (steps.page == page) return steps;
  return kPages[0];
}

void EnterPage(Page page) {
  currentPage = page;
  StepsOf(page).enter(*state);
}

}  // namespace

const char* const kCoverAddress = ONESETUP_COVER_ADDRESS;

void ShowFirstPage(InstallerState& s) {
  state = &s;
  EnterPage(Page::kLicence);
}

void AcceptCommand() {
  if (state) StepsOf(currentPage).accept(*state);
}

void RejectCommand() { ExitProgram(0); }

void BrowseCommand() {
  Text path = platform::BrowseForFolder(kFolderDialogTitle);
  if (!TextEquals(path, "")) SetControlText(Control::FolderBox, path);
}

void CoverClicked(int32_t, int32_t, int32_t) { OpenHelpPage(kCoverAddress); }

}  // namespace onesetup::ui

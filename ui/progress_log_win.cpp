// The progress log in the text area, the progress bar during the extraction, and the help page.
#include "ui/progress_log.h"

#include "install/install_window.h"
#include "ui/installer_window.h"
#include "ui/message_pump.h"

namespace onesetup::ui {

void AppendLog(std::string_view line) {
  // Read back from the box each time: the box is the log's only storage.
  Text current = ControlText(Control::TextArea);
  SetControlText(Control::TextArea, ConcatText(current, line, "\r\n\r\n"));
  PauseWithEvents(10);
}

void OnExtractionProgress(int32_t percent) {
  SetProgressPosition(percent);
  // The extraction dispatches nothing, so the bar is painted now or not before it ends.
  if (HWND bar = ControlHandle(Control::ProgressBar)) UpdateWindow(bar);
}

void OpenHelpPage(std::string_view address) {
  SetLinkAddress(address);
  NavigateLink();
}

void KeepWindowResponsive() {
  if (HWND window = InstallerWindow()) RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  MSG message;
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_NOYIELD);
}

void ConnectInstallWindow() {
  static const InstallWindow window{AppendLog,    PauseWithEvents, OnExtractionProgress, KeepWindowResponsive,
                                    OpenHelpPage, SetWindowVisible};
  onesetup::ConnectInstallWindow(window);
}

}  // namespace onesetup::ui

// The progress log in the text area, the progress bar during the extraction, and the help page.
// PauseWithEvents lives with the message pump.
#include "ui/progress_log.h"

#include "ui/installer_window.h"

namespace onesetup {

void AppendLog(std::string_view line) {
  // Read back from the box each time: the box is the log's only storage.
  Text current = ui::ControlText(ui::Control::TextArea);
  ui::SetControlText(ui::Control::TextArea, ConcatText(current, line, "\r\n\r\n"));
  PauseWithEvents(10);
}

void OnExtractionProgress(int32_t percent) {
  ui::SetProgressPosition(percent);
  // The extraction dispatches nothing, so the bar is painted now or not before it ends.
  if (HWND bar = ui::ControlHandle(ui::Control::ProgressBar)) UpdateWindow(bar);
}

void OpenHelpPage(std::string_view address) {
  ui::SetLinkAddress(address);
  ui::NavigateLink();
}

}  // namespace onesetup

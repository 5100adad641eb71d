#include <windows.h>

#include "tests/windows/install/recording_window.h"
#include "ui/installer_window.h"
#include "ui/progress_log.h"

namespace onesetup {

namespace testing {
WindowRecord& Recorded() {
  static WindowRecord record;
  return record;
}
void ClearRecorded() { Recorded() = WindowRecord(); }
}  // namespace testing

void AppendLog(std::string_view line) { testing::Recorded().logLines.emplace_back(line); }
void OnExtractionProgress(int32_t percent) { testing::Recorded().progress.push_back(percent); }
void PauseWithEvents(int32_t milliseconds) { testing::Recorded().pauses.push_back(milliseconds); }
void OpenHelpPage(std::string_view address) { testing::Recorded().openedPages.emplace_back(address); }

namespace ui {
HWND InstallerWindow() { return nullptr; }
}  // namespace ui

}  // namespace onesetup

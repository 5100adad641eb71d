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

void AppendLog(std::string_view line) {
  testing::Recorded().logLines.emplace_back(line);
  testing::Recorded().sequence.push_back("log " + std::string(line));
}
void OnExtractionProgress(int32_t percent) { testing::Recorded().progress.push_back(percent); }
void PauseWithEvents(int32_t milliseconds) {
  testing::Recorded().pauses.push_back(milliseconds);
  testing::Recorded().sequence.push_back("pause " + std::to_string(milliseconds));
}
void OpenHelpPage(std::string_view address) {
  testing::Recorded().openedPages.emplace_back(address);
  testing::Recorded().sequence.push_back("page " + std::string(address));
}

namespace ui {
HWND InstallerWindow() { return nullptr; }
void SetWindowVisible(bool visible) { testing::Recorded().sequence.push_back(visible ? "show" : "hide"); }
}  // namespace ui

}  // namespace onesetup

#include "install/install_window.h"

namespace onesetup {
namespace {
// The connected window, kept by address: the connection is made once, from a table that lives as
// long as the program.
const InstallWindow* connected = nullptr;
}  // namespace

void ConnectInstallWindow(const InstallWindow& window) { connected = &window; }

void AppendLog(std::string_view line) {
  if (connected && connected->appendLog) connected->appendLog(line);
}
void PauseWithEvents(int32_t milliseconds) {
  if (connected && connected->pauseWithEvents) connected->pauseWithEvents(milliseconds);
}
void OnExtractionProgress(int32_t percent) {
  if (connected && connected->extractionProgress) connected->extractionProgress(percent);
}
void KeepInstallWindowResponsive() {
  if (connected && connected->keepResponsive) connected->keepResponsive();
}
void OpenHelpPage(std::string_view address) {
  if (connected && connected->openHelpPage) connected->openHelpPage(address);
}
void SetInstallWindowVisible(bool visible) {
  if (connected && connected->setVisible) connected->setVisible(visible);
}

}  // namespace onesetup

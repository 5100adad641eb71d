// What the installation shows and asks of the window while it runs: log lines, pauses in which the
// window keeps answering the user, the progress bar, the help page and hiding the window. The
// installer connects these to its window (ui::ConnectInstallWindow); the install tests connect a
// recorder. Until something is connected every call does nothing.
#pragma once

#include <cstdint>
#include <string_view>

namespace onesetup {

struct InstallWindow {
  void (*appendLog)(std::string_view line) = nullptr;
  void (*pauseWithEvents)(int32_t milliseconds) = nullptr;
  void (*extractionProgress)(int32_t percent) = nullptr;  // 0..100
  void (*keepResponsive)() = nullptr;                     // while the extraction blocks the thread
  void (*openHelpPage)(std::string_view address) = nullptr;
  void (*setVisible)(bool visible) = nullptr;
};
// Keeps `window` by address: it must outlive the installation (a static table).
void ConnectInstallWindow(const InstallWindow& window);

// The install code's calls, each through the connected window.
void AppendLog(std::string_view line);
void PauseWithEvents(int32_t milliseconds);
void OnExtractionProgress(int32_t percent);
void KeepInstallWindowResponsive();
void OpenHelpPage(std::string_view address);
void SetInstallWindowVisible(bool visible);

}  // namespace onesetup

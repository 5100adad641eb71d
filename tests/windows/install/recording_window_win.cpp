// The install tests' window: a recorder connected through the install code's own window interface,
// once at start-up, so every test program that links this file sees the recorder.
#include "install/install_window.h"
#include "tests/windows/install/recording_window.h"

namespace onesetup::testing {
namespace {

void RecordLog(std::string_view line) {
  Recorded().logLines.emplace_back(line);
  Recorded().sequence.push_back("log " + std::string(line));
  if (Recorded().afterLog) Recorded().afterLog(line);
}
void RecordProgress(int32_t percent) { Recorded().progress.push_back(percent); }
void RecordPause(int32_t milliseconds) {
  Recorded().pauses.push_back(milliseconds);
  Recorded().sequence.push_back("pause " + std::to_string(milliseconds));
}
void RecordPage(std::string_view address) {
  Recorded().openedPages.emplace_back(address);
  Recorded().sequence.push_back("page " + std::string(address));
}
void RecordVisible(bool visible) { Recorded().sequence.push_back(visible ? "show" : "hide"); }

const InstallWindow kRecorder{RecordLog, RecordPause, RecordProgress, nullptr, RecordPage, RecordVisible};
const bool connected = (ConnectInstallWindow(kRecorder), true);

}  // namespace

WindowRecord& Recorded() {
  static WindowRecord record;
  return record;
}
void ClearRecorded() { Recorded() = WindowRecord(); }

}  // namespace onesetup::testing

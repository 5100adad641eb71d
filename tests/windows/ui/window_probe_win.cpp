// A test program around the real installer window: it creates the window with the installer's
// own code and then runs the scenario named on its command line, so that the tests can watch and
// drive the window from outside. Results the tests cannot see directly are written into the
// window's caption ("done", "pass", or "fail: why").
//
// Without arguments it only writes "probe-ran.txt" into its current folder (the help page test
// opens it as its "web page").
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/lifecycle.h"
#include "ui/installer_window.h"
#include "ui/message_pump.h"
#include "ui/progress_log.h"

namespace onesetup {
namespace {

std::vector<std::string> arguments;
constexpr UINT kProbeMessage = WM_APP + 17;

void Report(const std::string& caption) { ui::SetWindowCaption(caption); }

bool ProbeMessageQueued() {
  MSG message;
  return PeekMessageW(&message, nullptr, kProbeMessage, kProbeMessage, PM_NOREMOVE) != FALSE;
}

void ShowInstallPage() {
  ui::MoveControl(ui::Control::TextArea, std::nullopt, std::nullopt, std::nullopt, 216);
  int32_t top = ui::ControlTop(ui::Control::TextArea) + ui::ControlHeight(ui::Control::TextArea);
  ui::MoveControl(ui::Control::FolderPanel, ui::ControlLeft(ui::Control::TextArea), top);
  ui::SetControlVisible(ui::Control::FolderPanel, true);
}

// A tick source near the end of the 32-bit range that counts its readings.
int tickReadings = 0;
uint32_t TicksNearWrap() { return 0xFFFFFF00u + static_cast<uint32_t>(tickReadings++); }

void RunScenario() {
  const std::string& name = arguments.at(0);
  if (name == "install-page") {
    ShowInstallPage();
    Report("done");
  } else if (name == "move-keeps") {
    // Only a height, then only left and top: everything else stays.
    ui::MoveControl(ui::Control::TextArea, std::nullopt, std::nullopt, std::nullopt, 216);
    ui::MoveControl(ui::Control::FolderPanel, 107, 224);
    ui::MoveControl(ui::Control::AcceptButton, std::nullopt, std::nullopt, -1, -1);
    Report("done");
  } else if (name == "progress") {
    ShowInstallPage();
    for (size_t i = 1; i < arguments.size(); ++i) OnExtractionProgress(std::stoi(arguments[i]));
    Report("done " + std::to_string(ui::ProgressPosition()));
  } else if (name == "log") {
    ui::SetControlText(ui::Control::TextArea, "");
    for (size_t i = 1; i < arguments.size(); ++i) AppendLog(arguments[i] == "-" ? "" : arguments[i]);
    Report("done");
  } else if (name == "pause-nothing") {
    PostThreadMessageW(GetCurrentThreadId(), kProbeMessage, 0, 0);
    PauseWithEvents(0);
    PauseWithEvents(-5);
    Report(ProbeMessageQueued() ? "pass" : "fail: a pause of 0 or -5 ms dispatched");
  } else if (name == "pause-length") {
    DWORD start = GetTickCount();
    PostThreadMessageW(GetCurrentThreadId(), kProbeMessage, 0, 0);
    PauseWithEvents(40);
    DWORD elapsed = GetTickCount() - start;
    if (elapsed <= 40) Report("fail: returned after " + std::to_string(elapsed) + " ms");
    else if (ProbeMessageQueued()) Report("fail: nothing dispatched");
    else Report("pass");
  } else if (name == "pause-wrap") {
    ui::SetPauseTickSource(TicksNearWrap);
    PostThreadMessageW(GetCurrentThreadId(), kProbeMessage, 0, 0);
    PauseWithEvents(1000);  // the deadline wraps to 0xE8, below every tick that follows
    ui::SetPauseTickSource(nullptr);
    if (tickReadings != 2) Report("fail: " + std::to_string(tickReadings) + " tick readings");
    else if (ProbeMessageQueued()) Report("fail: nothing dispatched");
    else Report("pass");
  } else if (name == "pause-long") {
    // The tests act on the window during this pause; an ordinary return ends with code 7.
    Report("pausing");
    PauseWithEvents(std::stoi(arguments.at(1)));
    ExitProgram(7);
  } else if (name == "navigate-empty") {
    ui::SetLinkAddress("");
    Report(ui::NavigateLink() ? "fail: an empty address opened something" : "pass");
  } else if (name == "help") {
    OpenHelpPage(arguments.at(1));
    Report("done");
  } else if (name == "idle") {
  } else {
    Report("fail: unknown scenario");
  }
}

void CALLBACK OnTimer(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  RunScenario();
}

void OnCreated(HWND) {
  ui::SetWindowCaption("probe");
  ui::SetControlText(ui::Control::TextArea, "许可协议内容");
  ui::SetControlText(ui::Control::FolderBox, "C:\\Program Files (x86)\\演示软件\\");
}

void OnReject() { ExitProgram(0); }

}  // namespace
}  // namespace onesetup

int wmain(int argc, wchar_t** argv) {
  using namespace onesetup;
  if (argc < 2) {
    if (FILE* marker = _wfopen(L"probe-ran.txt", L"w")) fclose(marker);
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    int length = WideCharToMultiByte(936, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(length > 0 ? length - 1 : 0), '\0');
    WideCharToMultiByte(936, 0, argv[i], -1, text.data(), length, nullptr, nullptr);
    arguments.push_back(text);
  }
  SetWindowTeardown(ui::DestroyInstallerWindow);
  ui::WindowEvents events;
  events.created = OnCreated;
  events.rejectClicked = OnReject;
  if (!ui::CreateInstallerWindow(events)) return 3;
  // The scenario runs from the message loop once the window is on the screen.
  SetTimer(nullptr, 0, 100, OnTimer);
  ui::RunMessageLoop();
  return 0;
}

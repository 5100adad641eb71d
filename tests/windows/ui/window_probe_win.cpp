// A test program around the real installer window: it creates the window with the installer's
// own code and then runs the scenario named on its command line, so that the tests can watch and
// drive the window from outside. Results the tests cannot see directly are written into the
// window's caption ("done", "pass", or "fail: why").
//
// Without arguments it only writes "probe-ran.txt" into its current folder. With one argument that
// holds "://" or ".page" it is the browser that the help page tests open: it writes "<the part of
// the argument from the last "/" before ".page" to ".page">.ran", or nothing without ".page".
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/lifecycle.h"
#include "platform/launch.h"
#include "platform/launch_way.h"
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

std::string ReadFileBytes(const std::string& path) {
  std::string bytes;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, got);
    std::fclose(file);
  }
  return bytes;
}

// "WIDTHxHEIGHT/RRGGBB" of the window's icon, or "none".
std::string DescribeIcon(WPARAM which) {
  auto icon = reinterpret_cast<HICON>(SendMessageW(ui::InstallerWindow(), WM_GETICON, which, 0));
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon, &info)) return "none";
  BITMAP size{};
  GetObjectW(info.hbmColor, sizeof size, &size);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, info.hbmColor);
  COLORREF centre = GetPixel(dc, size.bmWidth / 2, size.bmHeight / 2);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  char text[64];
  std::snprintf(text, sizeof text, "%ldx%ld/%02X%02X%02X", size.bmWidth, size.bmHeight, GetRValue(centre),
                GetGValue(centre), GetBValue(centre));
  return text;
}

LOGFONTW FontOf(HWND window) {
  LOGFONTW font{};
  auto handle = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
  if (!handle || !GetObjectW(handle, sizeof font, &font)) font.lfHeight = 9999;
  return font;
}

bool SameFont(const LOGFONTW& a, const LOGFONTW& b) {
  return a.lfHeight == b.lfHeight && a.lfWidth == b.lfWidth && a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic &&
         a.lfUnderline == b.lfUnderline && a.lfStrikeOut == b.lfStrikeOut && a.lfCharSet == b.lfCharSet &&
         std::wstring(a.lfFaceName) == b.lfFaceName;
}

// "fonts TEXT-AREA SMALL": the height of the text area's font and of the one font of the labels, the
// folder box and the buttons. The window's own font is the text area's; the smaller one is of
// normal weight, upright, neither underlined nor struck out.
std::string CheckFonts() {
  LOGFONTW textArea = FontOf(ui::ControlHandle(ui::Control::TextArea));
  if (!SameFont(FontOf(ui::InstallerWindow()), textArea)) return "fail: the window's font is not the text area's";
  LOGFONTW small = FontOf(ui::ControlHandle(ui::Control::FolderLabel));
  for (ui::Control control : {ui::Control::FolderLabel, ui::Control::FolderBox, ui::Control::BrowseButton,
                              ui::Control::ProgressLabel, ui::Control::AcceptButton, ui::Control::RejectButton}) {
    LOGFONTW font = FontOf(ui::ControlHandle(control));
    if (!SameFont(font, small) || font.lfWeight != FW_NORMAL || font.lfItalic || font.lfUnderline || font.lfStrikeOut)
      return "fail: control " + std::to_string(static_cast<int>(control)) + " has height " +
             std::to_string(font.lfHeight);
  }
  return "fonts " + std::to_string(textArea.lfHeight) + " " + std::to_string(small.lfHeight);
}

// "faces TEXT-AREA-FACE|CHARSET|SMALL-FACE|CHARSET": what the two fonts ask for.
std::string DescribeFontFaces() {
  auto describe = [](const LOGFONTW& font) {
    int length = WideCharToMultiByte(936, 0, font.lfFaceName, -1, nullptr, 0, nullptr, nullptr);
    std::string face(static_cast<size_t>(length > 0 ? length - 1 : 0), '\0');
    WideCharToMultiByte(936, 0, font.lfFaceName, -1, face.data(), length, nullptr, nullptr);
    return face + "|" + std::to_string(font.lfCharSet);
  };
  return "faces " + describe(FontOf(ui::ControlHandle(ui::Control::TextArea))) + "|" +
         describe(FontOf(ui::ControlHandle(ui::Control::FolderLabel)));
}

// The system's message for a window moved to a screen of `dpi`, with the rectangle it suggests:
// the window's place kept, its size from the layout's rule.
void MoveToScreenOfDpi(uint32_t dpi) {
  RECT now;
  GetWindowRect(ui::InstallerWindow(), &now);
  RECT suggested{now.left, now.top, now.left + MulDiv(520, static_cast<int>(dpi), 96),
                 now.top + MulDiv(380, static_cast<int>(dpi), 96)};
  SendMessageW(ui::InstallerWindow(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
}

// Points this process's HKEY_CLASSES_ROOT at a volatile key in which ".htm" files open with
// `probe` and the address as its argument.
std::wstring ProbeClassesKey() { return L"Software\\onesetup-probe-classes-" + std::to_wstring(GetCurrentProcessId()); }

// The probe as the browser of this process's HKEY_CLASSES_ROOT: for ".htm" files, and with
// `webProtocols` for http and https addresses too. With `expandable` the ".htm" command is a
// REG_EXPAND_SZ value that names the probe's folder through a variable of this process's
// environment, as such commands name "%ProgramFiles%".
bool RegisterProbeAsBrowser(const std::string& probe, bool webProtocols, bool expandable = false) {
  std::wstring root = ProbeClassesKey();
  auto setDefault = [&](const std::wstring& subkey, const std::wstring& value, DWORD type = REG_SZ) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, (root + subkey).c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
      return false;
    bool set = RegSetValueExW(key, nullptr, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    RegCloseKey(key);
    return set;
  };
  std::wstring probePath(probe.begin(), probe.end());
  std::wstring command = L"\"" + probePath + L"\" \"%1\"";
  std::wstring htmCommand = command;
  if (expandable) {
    size_t slash = probePath.find_last_of(L'\\');
    SetEnvironmentVariableW(L"ONESETUP_PROBE_FOLDER", probePath.substr(0, slash).c_str());
    htmCommand = L"\"%ONESETUP_PROBE_FOLDER%" + probePath.substr(slash) + L"\" \"%1\"";
  }
  if (!setDefault(L"", L"") || !setDefault(L"\\.htm", L"onesetupprobepage") ||
      !setDefault(L"\\onesetupprobepage\\shell\\open\\command", htmCommand, expandable ? REG_EXPAND_SZ : REG_SZ))
    return false;
  if (webProtocols &&
      (!setDefault(L"\\http\\shell\\open\\command", command) || !setDefault(L"\\https\\shell\\open\\command", command)))
    return false;
  HKEY classes = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, root.c_str(), 0, KEY_ALL_ACCESS, &classes) != ERROR_SUCCESS) return false;
  bool overridden = RegOverridePredefKey(HKEY_CLASSES_ROOT, classes) == ERROR_SUCCESS;
  RegCloseKey(classes);
  return overridden;
}

[[noreturn]] DWORD WINAPI FailOnWorker(void*) { FatalError(6, "worker"); }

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
    for (size_t i = 1; i < arguments.size(); ++i) ui::OnExtractionProgress(std::stoi(arguments[i]));
    Report("done " + std::to_string(ui::ProgressPosition()));
  } else if (name == "log") {
    ui::SetControlText(ui::Control::TextArea, "");
    for (size_t i = 1; i < arguments.size(); ++i) ui::AppendLog(arguments[i] == "-" ? "" : arguments[i]);
    Report("done");
  } else if (name == "pause-nothing") {
    PostThreadMessageW(GetCurrentThreadId(), kProbeMessage, 0, 0);
    ui::PauseWithEvents(0);
    ui::PauseWithEvents(-5);
    Report(ProbeMessageQueued() ? "pass" : "fail: a pause of 0 or -5 ms dispatched");
  } else if (name == "pause-length") {
    DWORD start = GetTickCount();
    PostThreadMessageW(GetCurrentThreadId(), kProbeMessage, 0, 0);
    ui::PauseWithEvents(40);
    DWORD elapsed = GetTickCount() - start;
    if (elapsed <= 40)
      Report("fail: returned after " + std::to_string(elapsed) + " ms");
    else if (ProbeMessageQueued())
      Report("fail: nothing dispatched");
    else
      Report("pass");
  } else if (name == "pause-wrap") {
    ui::SetPauseTickSource(TicksNearWrap);
    PostThreadMessageW(GetCurrentThreadId(), kProbeMessage, 0, 0);
    ui::PauseWithEvents(1000);  // the deadline wraps to 0xE8, below every tick that follows
    ui::SetPauseTickSource(nullptr);
    if (tickReadings != 2)
      Report("fail: " + std::to_string(tickReadings) + " tick readings");
    else if (ProbeMessageQueued())
      Report("fail: nothing dispatched");
    else
      Report("pass");
  } else if (name == "pause-long") {
    // The tests act on the window during this pause; an ordinary return ends with code 7.
    Report("pausing");
    ui::PauseWithEvents(std::stoi(arguments.at(1)));
    ExitProgram(7);
  } else if (name == "navigate-empty") {
    ui::SetLinkAddress("");
    Report(ui::NavigateLink() ? "fail: an empty address opened something" : "pass");
  } else if (name == "navigate") {
    // A browser for web addresses and ".htm" files is registered; reports whether the link's
    // address was handed on ("opened") or refused.
    bool registered = RegisterProbeAsBrowser(arguments.at(2), true);
    ui::SetLinkAddress(arguments.at(1));
    bool opened = registered && ui::NavigateLink();
    RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    RegDeleteTreeW(HKEY_CURRENT_USER, ProbeClassesKey().c_str());
    Report(!registered ? "fail: no registry" : opened ? "opened" : "refused");
  } else if (name == "fonts") {
    Report(CheckFonts());
  } else if (name == "font-faces") {
    std::string checked = CheckFonts();
    Report(checked.starts_with("fail") ? checked : DescribeFontFaces());
  } else if (name == "dpi-changed") {
    // The install page, then the message of a move to a screen of another scale; reports the fonts.
    ShowInstallPage();
    MoveToScreenOfDpi(static_cast<uint32_t>(std::stoul(arguments.at(1))));
    Report(CheckFonts());
  } else if (name == "icon") {
    // The icon bytes of a file, or none ("-"); reports the big and small icon's widths and the
    // big one's centre colour.
    ui::SetWindowIcon(arguments.at(1) == "-" ? std::string() : ReadFileBytes(arguments.at(1)));
    Report("icon " + DescribeIcon(ICON_BIG) + " " + DescribeIcon(ICON_SMALL));
  } else if (name == "help-fallback" || name == "help-fallback-expandable") {
    // ".htm" opens with this probe, in this process's view of HKEY_CLASSES_ROOT only; no handler
    // for web addresses is there, so the shell's "open" fails and the registered command is used.
    bool registered = RegisterProbeAsBrowser(arguments.at(2), false, name == "help-fallback-expandable");
    if (registered) ui::OpenHelpPage(arguments.at(1));
    RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    RegDeleteTreeW(HKEY_CURRENT_USER, ProbeClassesKey().c_str());
    Report(registered ? "done" : "fail: no registry");
  } else if (name == "fatal") {
    // A fatal error while the window is on the screen, as exhausted memory would raise it.
    ShowInstallPage();
    FatalError(5, "probe");
  } else if (name == "fatal-worker") {
    // The same on a second thread while the window's thread waits for it, as a worker that runs
    // out of memory would raise it.
    ShowInstallPage();
    HANDLE worker = CreateThread(nullptr, 0, FailOnWorker, nullptr, 0, nullptr);
    WaitForSingleObject(worker, INFINITE);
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
  // Started as the browser of an address or a ".page" file: leave "<page>.ran" behind for a page.
  std::wstring_view address = argc == 2 ? argv[1] : L"";
  size_t page = address.find(L".page");
  if (page != std::wstring_view::npos || address.find(L"://") != std::wstring_view::npos) {
    if (page != std::wstring_view::npos) {
      size_t start = address.find_last_of(L'/', page) + 1, end = page + 5;
      std::wstring name(address.substr(start, end - start));
      if (FILE* marker = _wfopen((name + L".ran").c_str(), L"w")) fclose(marker);
    }
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    int length = WideCharToMultiByte(936, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(length > 0 ? length - 1 : 0), '\0');
    WideCharToMultiByte(936, 0, argv[i], -1, text.data(), length, nullptr, nullptr);
    arguments.push_back(text);
  }
  // The probe's browser is registered in its own view of the registry, which the desktop's shell
  // does not see: whatever the token, the probe opens pages itself.
  platform::SetTokenElevationSource([] { return platform::kTokenElevationDefault; });
  SetWindowTeardown(ui::DestroyInstallerWindow);
  ui::ConnectInstallWindow();
  ui::WindowEvents events;
  events.created = OnCreated;
  events.rejectClicked = OnReject;
  if (!ui::CreateInstallerWindow(events)) return 3;
  // The scenario runs from the message loop once the window is on the screen.
  SetTimer(nullptr, 0, 100, OnTimer);
  ui::RunMessageLoop();
  return 0;
}

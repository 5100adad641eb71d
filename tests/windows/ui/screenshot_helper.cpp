// Shows the licence page of a real installer for a screenshot taken from outside Wine:
//   ui_screenshot_helper HANDSHAKE-FOLDER
// Builds an installer whose cover is smaller than the canvas, starts it, checks the captions
// (they must read right whatever the code page), writes "ready.txt" with the window's screen
// rectangle, waits for "shot.txt", closes the installer and checks its exit code. Exit code 0 when
// every check passed.
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>

#include "tests/driver/driver.h"
#include "tests/windows/ui/test_support.h"

using namespace onesetup;

namespace {

int failures = 0;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "screenshot helper: %s\n", what);
    ++failures;
  }
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Programs shown for the screenshots, copied under names of their own for Wine's per-program
// settings below.
constexpr wchar_t kInstallerName[] = L"onesetup-licence-page.exe";
constexpr wchar_t kProbeName[] = L"onesetup-install-page.exe";

// Under Xvfb there is no window manager to draw title bars: Wine draws the frame and the caption
// itself for windows it does not hand to one. Asked for our programs only (Wine's per-program
// settings), so that the screenshots show the window's caption.
void DrawOwnFrame(const wchar_t* program) {
  std::wstring key = std::wstring(L"Software\\Wine\\AppDefaults\\") + program + L"\\X11 Driver";
  HKEY opened = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr) !=
      ERROR_SUCCESS)
    return;
  RegSetValueExW(opened, L"Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"N"), 2 * sizeof(wchar_t));
  RegCloseKey(opened);
}

// The real installer on its licence page, with a cover smaller than the canvas.
std::optional<driver::Process> StartLicencePage(const std::wstring& folder, HWND& window) {
  std::wstring setup = folder + L"\\" + kInstallerName;
  DrawOwnFrame(kInstallerName);
  std::string error;
  std::string cover = uitest::ReadTestPicture("screenshot-cover.bmp");
  std::string icon = uitest::ReadTestPicture("cover.ico");
  const char* title = "演示软件 许可协议";
  const char* text =
      "演示软件最终用户许可协议\r\n\r\n"
      "请仔细阅读以下条款。安装、复制或使用本软件，即表示您同意接受本协议各项条款的约束。\r\n\r\n"
      "一、本软件仅供演示与测试之用。\r\n"
      "二、不得对本软件进行反向工程。\r\n"
      "三、本软件按“原样”提供，不附带任何担保。";
  if (!uitest::WriteTestInstaller(setup, uitest::LicencePageFields(title, text, icon, cover), error)) {
    std::fprintf(stderr, "screenshot helper: %s\n", error.c_str());
    return std::nullopt;
  }
  auto process = driver::Process::Start(setup, L"", folder);
  Check(process.has_value(), "the installer did not start");
  if (!process) return process;
  window = driver::WaitForMainWindow(process->Id(), 20000);
  Check(window != nullptr, "no window");
  if (!window) return process;
  // Shown is not yet answering: wait until the window's thread handles messages.
  for (int i = 0; i < 100; ++i) {
    DWORD_PTR result = 0;
    if (SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result)) break;
    Sleep(100);
  }
  Check(driver::TextOf(window) == uitest::Wide(title), "window caption differs");
  Check(driver::FindDescendantByText(window, uitest::Wide("拒 绝")) != nullptr, "no button \"拒 绝\"");
  Check(driver::FindDescendantByText(window, uitest::Wide(text)) != nullptr, "licence text differs");
  return process;
}

// The probe showing the folder panel with the progress bar at 45 (the install page's layout).
std::optional<driver::Process> StartInstallPage(const std::wstring& folder, const std::wstring& probe, HWND& window) {
  std::wstring copy = folder + L"\\" + kProbeName;
  DrawOwnFrame(kProbeName);
  Check(CopyFileW(probe.c_str(), copy.c_str(), FALSE) != FALSE, "cannot copy the probe");
  auto process = driver::Process::Start(copy, L"progress 45", folder);
  Check(process.has_value(), "the probe did not start");
  if (!process) return process;
  window = driver::WaitForMainWindow(process->Id(), 20000);
  Check(window != nullptr, "no window");
  for (int i = 0; window && i < 200 && driver::TextOf(window) != L"done 45"; ++i) Sleep(100);
  Check(window && driver::TextOf(window) == L"done 45", "the probe did not reach its install page");
  Check(window && driver::FindDescendantByText(window, uitest::Wide("安装进度")) != nullptr, "no label \"安装进度\"");
  return process;
}

}  // namespace

// HANDSHAKE-FOLDER [install-page PROBE.exe]
int wmain(int argc, wchar_t** argv) {
  if (argc != 2 && !(argc == 4 && std::wstring(argv[2]) == L"install-page")) return 2;
  std::wstring handshake = argv[1];
  std::wstring folder = uitest::MakeTestFolder(argc == 2 ? L"screenshot-licence" : L"screenshot-install");
  HWND window = nullptr;
  auto process = argc == 2 ? StartLicencePage(folder, window) : StartInstallPage(folder, argv[3], window);
  if (!process || !window) return 1;
  // Every test's window opens centred on the same display: this one moves to a corner of its own
  // and stays above the others while it is photographed.
  SetForegroundWindow(window);
  SetWindowPos(window, HWND_TOPMOST, 16, 16, 0, 0, SWP_NOSIZE);
  Sleep(800);  // painted, and the focus shown on "拒 绝"

  RECT rect = driver::Describe(window).screenRect;
  if (FILE* ready = _wfopen((handshake + L"\\ready.txt").c_str(), L"w")) {
    std::fprintf(ready, "%ld %ld %ld %ld %u\n", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 GetACP());
    std::fclose(ready);
  }
  for (int i = 0; i < 600 && !Exists(handshake + L"\\shot.txt"); ++i) Sleep(100);
  driver::RequestClose(window);
  auto code = process->WaitForExit(10000);
  Check(code && *code == 0, "the program did not end with exit code 0");
  uitest::RemoveTestFolder(folder);
  return failures == 0 ? 0 : 1;
}

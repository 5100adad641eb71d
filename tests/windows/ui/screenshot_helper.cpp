// Shows the licence page of a real installer for a screenshot taken from outside Wine:
//   ui_screenshot_helper HANDSHAKE-FOLDER
// Builds an installer whose cover is smaller than the canvas, starts it, checks the captions
// (they must read right whatever the code page), writes "ready.txt" with the window's screen
// rectangle, waits for "shot.txt", closes the installer and checks its exit code. Exit code 0 when
// every check passed.
#include <windows.h>

#include <cstdio>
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

constexpr wchar_t kInstallerName[] = L"onesetup-licence-page.exe";

// Under Xvfb there is no window manager to draw title bars: Wine draws the frame and the caption
// itself for windows it does not hand to one. Asked for this one program only (Wine's per-program
// settings), so that the screenshot shows the window's caption.
void DrawOwnFrame() {
  std::wstring key = std::wstring(L"Software\\Wine\\AppDefaults\\") + kInstallerName + L"\\X11 Driver";
  HKEY opened = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr) !=
      ERROR_SUCCESS)
    return;
  RegSetValueExW(opened, L"Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"N"), 2 * sizeof(wchar_t));
  RegCloseKey(opened);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  std::wstring handshake = argv[1];
  std::wstring folder = uitest::MakeTestFolder(L"screenshot");
  std::wstring setup = folder + L"\\" + kInstallerName;
  DrawOwnFrame();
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
    return 1;
  }
  auto process = driver::Process::Start(setup, L"", folder);
  Check(process.has_value(), "the installer did not start");
  if (!process) return 1;
  HWND window = driver::WaitForMainWindow(process->Id(), 20000);
  Check(window != nullptr, "no window");
  if (!window) return 1;
  // Shown is not yet answering: wait until the window's thread handles messages.
  for (int i = 0; i < 100; ++i) {
    DWORD_PTR result = 0;
    if (SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result)) break;
    Sleep(100);
  }
  Check(driver::TextOf(window) == uitest::Wide(title), "window caption differs");
  Check(driver::FindDescendantByText(window, uitest::Wide("拒 绝")) != nullptr, "no button \"拒 绝\"");
  Check(driver::FindDescendantByText(window, uitest::Wide(text)) != nullptr, "licence text differs");
  SetForegroundWindow(window);
  SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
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
  Check(code && *code == 0, "the installer did not end with exit code 0");
  uitest::RemoveTestFolder(folder);
  return failures == 0 ? 0 : 1;
}

#include "ui/installer_window.h"

#include "platform/wide_text.h"

namespace onesetup::ui {
namespace {

constexpr wchar_t kWindowClass[] = L"OnesetupInstallerWindow";
constexpr int kWindowWidth = 520;
constexpr int kWindowHeight = 380;

HWND installerWindow = nullptr;
CreatedHandler createdHandler = nullptr;

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      installerWindow = window;
      if (createdHandler) createdHandler(window);
      return 0;
    case WM_DESTROY:
      installerWindow = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

bool CreateInstallerWindow(CreatedHandler onCreated) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProcedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&windowClass)) return false;

  createdHandler = onCreated;
  HWND window = CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                CW_USEDEFAULT, CW_USEDEFAULT, kWindowWidth, kWindowHeight, nullptr, nullptr,
                                instance, nullptr);
  if (!window) return false;
  int left = (GetSystemMetrics(SM_CXSCREEN) - kWindowWidth) / 2;
  int top = (GetSystemMetrics(SM_CYSCREEN) - kWindowHeight) / 2;
  SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  return true;
}

void RunMessageLoop() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void DestroyInstallerWindow() {
  if (installerWindow) DestroyWindow(installerWindow);
  installerWindow = nullptr;
}

HWND InstallerWindow() { return installerWindow; }

void SetWindowCaption(std::string_view caption) {
  if (installerWindow) SetWindowTextW(installerWindow, platform::WideForDisplay(caption).c_str());
}

}  // namespace onesetup::ui

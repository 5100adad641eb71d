// Drives a program's windows from outside its process: start it, find its windows and message
// boxes, read texts and rectangles, click, type keys, close, and read its exit code.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace onesetup::driver {

class Process {
 public:
  // Starts `executable` with `arguments` (appended after the quoted program path) in `workingFolder`
  // (the driver's own when empty).
  static std::optional<Process> Start(const std::wstring& executable, const std::wstring& arguments = L"",
                                      const std::wstring& workingFolder = L"");
  // The process that owns `window`, opened to wait for it and read its exit code. Unlike a started
  // process, an attached one is left running when this object goes.
  static std::optional<Process> Attach(HWND window);
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // Ends the process if it still runs: a test never leaves one behind.
  ~Process();

  DWORD Id() const { return id_; }
  HANDLE Handle() const { return handle_; }
  // The exit code, or nothing when the process still runs after `timeoutMs`.
  std::optional<DWORD> WaitForExit(DWORD timeoutMs) const;
  bool IsRunning() const;
  // The process's current folder, read from its process parameters.
  std::optional<std::wstring> CurrentFolder() const;

 private:
  Process(HANDLE handle, DWORD id, bool owned) : handle_(handle), id_(id), owned_(owned) {}
  HANDLE handle_ = nullptr;
  DWORD id_ = 0;
  bool owned_ = true;
};

struct WindowInfo {
  HWND handle = nullptr;
  std::wstring className;
  std::wstring text;
  RECT screenRect{};    // window rectangle on the screen
  RECT rectInParent{};  // position and size relative to the parent's client area (top-level: screen)
  HWND parent = nullptr;
  int id = 0;
  bool visible = false;
  bool enabled = false;
  LONG style = 0;
};

WindowInfo Describe(HWND window);
// The text of any window, also of controls in another process (WM_GETTEXT is marshalled). Empty
// when the window's thread has not taken messages for some seconds (the system calls it hung).
std::wstring TextOf(HWND window);
// The caption that the system keeps for a window, read without sending it a message: found also
// while its thread is busy.
std::wstring CaptionOf(HWND window);
// Whether the window's thread takes a message within `timeoutMs`, waiting for it however long it
// was busy before.
bool WaitUntilAnswering(HWND window, DWORD timeoutMs);

// Top-level windows of a process. Message boxes ("#32770") are included.
std::vector<HWND> TopLevelWindows(DWORD processId, bool visibleOnly = true);
// The first visible top-level window of the process that is not a dialog box, once its thread
// answers, within `timeoutMs`.
HWND WaitForMainWindow(DWORD processId, DWORD timeoutMs);
// A visible top-level window of any process whose caption is exactly `title`, within `timeoutMs`.
HWND WaitForWindowTitled(std::wstring_view title, DWORD timeoutMs);
// All descendants of `parent` in creation (Z) order, depth first.
std::vector<WindowInfo> Descendants(HWND parent);
// A descendant whose text is `text` (exact), or null.
HWND FindDescendantByText(HWND parent, std::wstring_view text);

struct MessageBoxInfo {
  HWND handle = nullptr;
  std::wstring title;
  std::wstring text;
  std::vector<std::wstring> buttons;
};
// A message box of the process (a dialog box with its text control), once its thread answers.
std::optional<MessageBoxInfo> WaitForMessageBox(DWORD processId, DWORD timeoutMs);
// Any dialog box of the process (a message box, the folder dialog, ...), once its thread answers.
HWND WaitForDialog(DWORD processId, DWORD timeoutMs);
// Presses the box's first button (OK for an MB_OK box).
bool ConfirmMessageBox(const MessageBoxInfo& box);

// Presses a button the way a click does (BM_CLICK, sent).
bool ClickButton(HWND button);
// Posts a key press and release to `window` (the target's message loop sees WM_KEYDOWN/WM_KEYUP).
bool PostKey(HWND window, UINT virtualKey);
// The window that has the keyboard focus in the thread that owns `window`.
HWND FocusedWindow(HWND window);
// Asks the window to close like its close box does.
bool RequestClose(HWND window);

// A file of the Linux host as Windows programs under Wine see it (Wine shows "/" as drive Z:).
std::wstring WindowsPathOfHostFile(std::string_view hostPath);

// UTF-8 for printing.
std::string Utf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);

}  // namespace onesetup::driver

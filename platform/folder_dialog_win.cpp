#include <windows.h>
// windows.h first: the shell headers need its types.
#include <shlobj.h>

#include <vector>

#include "platform/folder_dialog.h"
#include "platform/handles_win.h"
#include "platform/wide_text.h"

namespace onesetup::platform {
namespace {

struct TopLevelWindow {
  HWND handle;
  bool wasEnabled;
};

BOOL CALLBACK CollectThreadWindow(HWND window, LPARAM lParam) {
  reinterpret_cast<std::vector<TopLevelWindow>*>(lParam)->push_back({window, IsWindowEnabled(window) != FALSE});
  return TRUE;
}

// Every top-level window of this thread disabled while the dialog is up, and given back its
// enabled state afterwards: the dialog is modal to the whole program.
class ProgramWindowsDisabled {
 public:
  ProgramWindowsDisabled() {
    EnumThreadWindows(GetCurrentThreadId(), CollectThreadWindow, reinterpret_cast<LPARAM>(&windows_));
    for (const TopLevelWindow& w : windows_) EnableWindow(w.handle, FALSE);
  }
  ~ProgramWindowsDisabled() {
    for (const TopLevelWindow& w : windows_)
      if (IsWindow(w.handle)) EnableWindow(w.handle, w.wasEnabled);
  }
  ProgramWindowsDisabled(const ProgramWindowsDisabled&) = delete;
  ProgramWindowsDisabled& operator=(const ProgramWindowsDisabled&) = delete;

 private:
  std::vector<TopLevelWindow> windows_;
};

}  // namespace

Text BrowseForFolder(std::string_view title) {
  HWND active = GetActiveWindow();
  if (active && !IsWindow(active)) active = nullptr;
  HWND foreground = GetForegroundWindow();
  std::wstring wideTitle = WideForDisplay(title);
  wchar_t displayName[MAX_PATH] = {};

  PIDLIST_ABSOLUTE chosen = nullptr;
  {
    ProgramWindowsDisabled modal;
    BROWSEINFOW info{};
    info.hwndOwner = active;
    info.pidlRoot = nullptr;
    info.pszDisplayName = displayName;
    info.lpszTitle = wideTitle.c_str();
    info.ulFlags = BIF_EDITBOX;
    chosen = SHBrowseForFolderW(&info);
  }
  if (foreground && IsWindow(foreground)) SetForegroundWindow(foreground);
  if (active && IsWindow(active)) SetActiveWindow(active);

  CoTaskMemory<PIDLIST_ABSOLUTE> item(chosen);
  if (!item) return Text();
  wchar_t path[MAX_PATH] = {};
  if (!SHGetPathFromIDListW(item.Get(), path)) return Text();
  // A folder whose name has no code-page-936 form cannot be installed into: treat it as no choice.
  return Cp936FromWide(path).value_or(Text());
}

}  // namespace onesetup::platform

// onesetup-driver: runs a program and acts on its windows from outside, printing what it sees.
//
//   onesetup-driver run PROGRAM [--cwd FOLDER] [--args TEXT] ACTION...
//   onesetup-driver window TITLE [--timeout MS] ACTION...   (a window already on the screen, any process)
//
// Actions run in order; each prints "key: value" lines in UTF-8 (line breaks in values as \r \n):
//   wait-window [MS]   wait for the main window; prints "window: CAPTION" and "rect: X,Y,W,H"
//   controls           every control of the main window, once it answers:
//                      "control: CLASS|ID|TEXT|X,Y,W,H|VISIBLE|ENABLED"
//   screen-rect [TEXT] "screen-rect: X,Y,W,H" on the screen of the control whose text is TEXT (or of the window)
//   screen-rect-id ID  "screen-rect: X,Y,W,H" on the screen of the main window's control with id ID
//   messagebox [MS]    wait for a message box; prints "messagebox-title:", "messagebox-text:", then presses
//                      its first button
//   click TEXT         press the main window's button whose text is TEXT
//   set-text ID TEXT   set the text of the main window's control with id ID (as a program would)
//   dialog [MS]        wait for a dialog box ("#32770") of the program; prints "dialog: CAPTION",
//                      "dialog-rect: X,Y,W,H" and "dialog-control: CLASS|ID|TEXT|X,Y,W,H" (screen)
//                      for each of its controls, and presses nothing
//   watch-text ID [MS] follow the text of the main window's control with id ID, also while the window is
//                      hidden, until the window is gone or MS passed (default 120000): prints "text: TEXT"
//                      at the start and at every change, and "visible: true|false" when the window's
//                      visibility changes
//   key esc|tab|space|enter|shift-tab   post a key to the focused control
//   focus              "focus: CLASS|TEXT" of the focused control
//   responding         for every top-level window of the program, shown or hidden:
//                      "responding: CLASS|CAPTION|yes" or "...|no" when the system reports it hung
//   close              close the main window like its close box
//   cwd                "cwd: FOLDER" of the program
//   sleep MS
//   exit [MS]          wait for the end; prints "exit: CODE" (signed)
// Exit code 0 when every action worked, 3 when one failed (after "error: ..."), 2 for usage.
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/driver/driver.h"

using namespace onesetup::driver;

namespace {

void Print(const std::string& key, std::wstring_view value) {
  std::string line = key + ": ";
  for (char c : Utf8(value)) {
    if (c == '\r')
      line += "\\r";
    else if (c == '\n')
      line += "\\n";
    else
      line += c;
  }
  line += "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

int Fail(const std::string& message) {
  std::printf("error: %s\n", message.c_str());
  std::fflush(stdout);
  return 3;
}

DWORD NumberOr(const std::vector<std::wstring>& args, size_t& i, DWORD fallback) {
  if (i + 1 < args.size() && !args[i + 1].empty() && iswdigit(args[i + 1][0])) return std::stoul(args[++i]);
  return fallback;
}

std::wstring RectText(const RECT& r) {
  return std::to_wstring(r.left) + L"," + std::to_wstring(r.top) + L"," + std::to_wstring(r.right - r.left) + L"," +
         std::to_wstring(r.bottom - r.top);
}

// The installer is DPI-aware, and so is its driver: a driver that is not would be given coordinates
// scaled to 96 DPI by a system that virtualises them (Windows, and Wine from 10 on), and its
// positions would miss the installer's controls on a screen of another scale. Per-monitor v2 where
// the system has it (Windows 10 1703 and later), else the whole-process form of Vista.
void BecomeDpiAware() {
  using SetContext = BOOL(WINAPI*)(HANDLE);
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  auto setContext = reinterpret_cast<SetContext>(
      reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, which older SDK headers lack.
  if (setContext && setContext(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4)))) return;
  SetProcessDPIAware();
}

}  // namespace

int main() {
  BecomeDpiAware();
  int count = 0;
  LPWSTR* raw = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> args(raw, raw + count);
  LocalFree(raw);
  if (args.size() < 3 || (args[1] != L"run" && args[1] != L"window")) {
    std::fprintf(stderr,
                 "usage: onesetup-driver run PROGRAM [--cwd FOLDER] [--args TEXT] ACTION...\n"
                 "       onesetup-driver window TITLE [--timeout MS] ACTION...\n");
    return 2;
  }
  std::wstring program = args[2], folder, arguments;
  DWORD timeout = 10000;
  size_t i = 3;
  for (; i + 1 < args.size(); i += 2) {
    if (args[i] == L"--cwd")
      folder = args[i + 1];
    else if (args[i] == L"--args")
      arguments = args[i + 1];
    else if (args[i] == L"--timeout")
      timeout = std::stoul(args[i + 1]);
    else
      break;
  }
  std::optional<Process> process;
  HWND main = nullptr;
  if (args[1] == L"window") {
    main = WaitForWindowTitled(program, timeout);
    if (!main) return Fail("no window titled " + Utf8(program));
    process = Process::Attach(main);
    if (!process) return Fail("cannot open the process of the window");
  } else {
    process = Process::Start(program, arguments, folder);
    if (!process) return Fail("cannot start " + Utf8(program) + " (error " + std::to_string(GetLastError()) + ")");
  }
  auto mainWindow = [&]() {
    if (!main || !IsWindow(main)) main = WaitForMainWindow(process->Id(), 10000);
    return main;
  };

  for (; i < args.size(); ++i) {
    const std::wstring& action = args[i];
    if (action == L"wait-window") {
      DWORD timeout = NumberOr(args, i, 10000);
      main = WaitForMainWindow(process->Id(), timeout);
      if (!main) return Fail("no window");
      Print("window", TextOf(main));
      RECT r;
      GetWindowRect(main, &r);
      Print("rect", RectText(r));
    } else if (action == L"controls") {
      if (!mainWindow()) return Fail("no window");
      // A window busy for a while (starting a program for its help page, on a loaded machine) is
      // waited for: its controls would otherwise be read as hung, with empty texts.
      if (!WaitUntilAnswering(main, 30000)) return Fail("the window does not answer");
      for (const WindowInfo& c : Descendants(main)) {
        Print("control", c.className + L"|" + std::to_wstring(c.id) + L"|" + c.text + L"|" + RectText(c.rectInParent) +
                             L"|" + (c.visible ? L"visible" : L"hidden") + L"|" +
                             (c.enabled ? L"enabled" : L"disabled"));
      }
    } else if (action == L"messagebox") {
      DWORD timeout = NumberOr(args, i, 10000);
      auto box = WaitForMessageBox(process->Id(), timeout);
      if (!box) return Fail("no message box");
      Print("messagebox-title", box->title);
      Print("messagebox-text", box->text);
      if (!ConfirmMessageBox(*box)) return Fail("cannot press the message box button");
    } else if (action == L"screen-rect") {
      if (!mainWindow()) return Fail("no window");
      HWND target = main;
      if (i + 1 < args.size()) {
        target = FindDescendantByText(main, args[++i]);
        if (!target) return Fail("no control " + Utf8(args[i]));
      }
      RECT r;
      GetWindowRect(target, &r);
      Print("screen-rect", RectText(r));
    } else if (action == L"screen-rect-id" && i + 1 < args.size()) {
      int id = std::stoi(args[++i]);
      if (!mainWindow()) return Fail("no window");
      HWND target = nullptr;
      for (const WindowInfo& c : Descendants(main))
        if (c.id == id) target = c.handle;
      if (!target) return Fail("no control with id " + std::to_string(id));
      RECT r;
      GetWindowRect(target, &r);
      Print("screen-rect", RectText(r));
    } else if (action == L"click" && i + 1 < args.size()) {
      const std::wstring& text = args[++i];
      if (!mainWindow()) return Fail("no window");
      HWND button = FindDescendantByText(main, text);
      if (!button) return Fail("no button " + Utf8(text));
      ClickButton(button);
    } else if (action == L"set-text" && i + 2 < args.size()) {
      int id = std::stoi(args[++i]);
      const std::wstring& text = args[++i];
      if (!mainWindow()) return Fail("no window");
      HWND target = nullptr;
      for (const WindowInfo& c : Descendants(main))
        if (c.id == id) target = c.handle;
      if (!target) return Fail("no control with id " + std::to_string(id));
      SendMessageW(target, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    } else if (action == L"watch-text" && i + 1 < args.size()) {
      int id = std::stoi(args[++i]);
      DWORD timeout = NumberOr(args, i, 120000);
      if (!mainWindow()) return Fail("no window");
      HWND window = main;
      HWND target = nullptr;
      for (const WindowInfo& c : Descendants(window))
        if (c.id == id) target = c.handle;
      if (!target) return Fail("no control with id " + std::to_string(id));
      std::optional<std::wstring> last;
      std::optional<bool> lastVisible;
      DWORD start = GetTickCount();
      while (IsWindow(window) && GetTickCount() - start < timeout) {
        // The text is read twice and taken only when both reads agree: a text replaced while it is
        // read comes back cut. Read before the checks below: a window that ends between them
        // gives an empty text.
        std::wstring text = TextOf(target);
        if (TextOf(target) != text) continue;
        bool visible = IsWindowVisible(window) != FALSE;
        if (!IsWindow(window) || !IsWindow(target)) break;
        if (!last || *last != text) Print("text", text);
        if (!lastVisible || *lastVisible != visible) Print("visible", visible ? L"true" : L"false");
        last = text;
        lastVisible = visible;
        Sleep(5);
      }
    } else if (action == L"dialog") {
      DWORD timeout = NumberOr(args, i, 10000);
      HWND dialog = WaitForDialog(process->Id(), timeout);
      if (!dialog) return Fail("no dialog box");
      Print("dialog", TextOf(dialog));
      RECT r;
      GetWindowRect(dialog, &r);
      Print("dialog-rect", RectText(r));
      for (const WindowInfo& c : Descendants(dialog))
        Print("dialog-control",
              c.className + L"|" + std::to_wstring(c.id) + L"|" + c.text + L"|" + RectText(c.screenRect));
    } else if (action == L"key" && i + 1 < args.size()) {
      const std::wstring& name = args[++i];
      if (!mainWindow()) return Fail("no window");
      HWND focus = FocusedWindow(main);
      HWND target = focus ? focus : main;
      if (name == L"esc")
        PostKey(target, VK_ESCAPE);
      else if (name == L"tab")
        PostKey(target, VK_TAB);
      else if (name == L"space")
        PostKey(target, VK_SPACE);
      else if (name == L"enter")
        PostKey(target, VK_RETURN);
      else
        return Fail("unknown key " + Utf8(name));
    } else if (action == L"focus") {
      if (!mainWindow()) return Fail("no window");
      HWND focus = FocusedWindow(main);
      Print("focus", focus ? Describe(focus).className + L"|" + TextOf(focus) : L"");
    } else if (action == L"responding") {
      for (HWND window : TopLevelWindows(process->Id(), false))
        Print("responding",
              Describe(window).className + L"|" + TextOf(window) + L"|" + (IsHungAppWindow(window) ? L"no" : L"yes"));
    } else if (action == L"close") {
      if (!mainWindow()) return Fail("no window");
      RequestClose(main);
    } else if (action == L"cwd") {
      auto current = process->CurrentFolder();
      if (!current) return Fail("cannot read the current folder");
      Print("cwd", *current);
    } else if (action == L"sleep") {
      Sleep(NumberOr(args, i, 100));
    } else if (action == L"exit") {
      DWORD timeout = NumberOr(args, i, 10000);
      auto code = process->WaitForExit(timeout);
      if (!code) return Fail("still running");
      Print("exit", std::to_wstring(static_cast<int32_t>(*code)));
    } else {
      return Fail("unknown action " + Utf8(action));
    }
  }
  return 0;
}

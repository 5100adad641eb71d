// The installer window seen from outside its process: the real installer (the stub with a package
// of ours) for the layout, the keyboard and the cover, and the probe program (the real window code
// with one scenario a run) for the operations that only the later pages and the install sequence
// call: MoveControl, the progress bar, the log, the pauses and the help page.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/driver/driver.h"
#include "ui/control_ids.h"
#include "tests/windows/ui/test_support.h"

namespace onesetup::uitest {
namespace {

using driver::Process;

constexpr DWORD kStartTimeoutMs = 20000;
constexpr DWORD kExitTimeoutMs = 10000;

// Control ids, from the window's own table.
constexpr int kCover = ui::kCoverId;
constexpr int kTextArea = ui::kTextAreaId;
constexpr int kFolderPanel = ui::kFolderPanelId;
constexpr int kFolderLabel = ui::kFolderLabelId;
constexpr int kFolderBox = ui::kFolderBoxId;
constexpr int kBrowseButton = ui::kBrowseButtonId;
constexpr int kProgressLabel = ui::kProgressLabelId;
constexpr int kProgressBar = ui::kProgressBarId;
constexpr int kAcceptButton = ui::kAcceptButtonId;
constexpr int kRejectButton = ui::kRejectButtonId;

std::wstring ProbePath() { return WindowsPath(ONESETUP_PROBE_PATH); }

HWND ChildById(HWND window, int id) {
  for (const driver::WindowInfo& info : driver::Descendants(window))
    if (info.id == id) return info.handle;
  return nullptr;
}

struct Running {
  std::optional<Process> process;
  HWND window = nullptr;
  HWND Control(int id) const { return ChildById(window, id); }
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = MakeTestFolder(driver::FromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  }
  void TearDown() override { RemoveTestFolder(folder_); }

  // The real installer with a licence page of our making.
  Running StartInstaller(std::string_view cover = {}, std::string_view icon = {}) {
    std::wstring path = folder_ + L"\\setup" + std::to_wstring(++count_) + L".exe";
    std::string error;
    EXPECT_TRUE(WriteTestInstaller(path, LicencePageFields("演示软件许可协议", kLicenceText, icon, cover), error))
        << error;
    return Start(path, L"");
  }

  // The probe running `scenario`, once its caption says `ready` (empty: as soon as it shows).
  Running StartProbe(const std::wstring& scenario, std::wstring_view ready = L"") {
    Running running = Start(ProbePath(), scenario);
    if (running.window && !ready.empty()) {
      bool reached = WaitFor([&] { return driver::TextOf(running.window).starts_with(ready); });
      EXPECT_TRUE(reached) << driver::Utf8(scenario) << ": caption " << driver::Utf8(driver::TextOf(running.window));
    }
    return running;
  }

  Running Start(const std::wstring& path, const std::wstring& arguments) {
    Running running;
    running.process = Process::Start(path, arguments, folder_);
    EXPECT_TRUE(running.process);
    if (!running.process) return running;
    running.window = driver::WaitForMainWindow(running.process->Id(), kStartTimeoutMs);
    EXPECT_NE(running.window, nullptr);
    // Shown is not yet answering: wait until the window's thread handles messages.
    if (running.window) {
      bool answers = WaitFor(
          [&] {
            DWORD_PTR result = 0;
            return SendMessageTimeoutW(running.window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result) != 0;
          },
          kStartTimeoutMs);
      EXPECT_TRUE(answers);
    }
    return running;
  }

  static constexpr std::string_view kLicenceText = "第一条 本软件仅供测试。\r\n第二条 无。";
  std::wstring folder_;
  int count_ = 0;
};

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// The control of `window` that has the keyboard focus. Other tests' windows may take the activation
// meanwhile (a thread has no focus while none of its windows is active): the window is activated
// again first, and then shows the focus it had, or its first control.
HWND FocusIn(HWND window) {
  if (GetForegroundWindow() != window) SetForegroundWindow(window);
  return driver::FocusedWindow(window);
}

// Presses `key` with `modifier` held, as real keyboard input, once `window` is the foreground window
// (real input goes to whichever window is in front, possibly another test's).
void PressWith(HWND window, WORD modifier, WORD key) {
  bool inFront = WaitFor(
      [&] {
        SetForegroundWindow(window);
        return GetForegroundWindow() == window;
      },
      3000);
  ASSERT_TRUE(inFront) << "the window does not come to the front";
  INPUT keys[4] = {};
  WORD codes[4] = {modifier, key, key, modifier};
  for (int i = 0; i < 4; ++i) {
    keys[i].type = INPUT_KEYBOARD;
    keys[i].ki.wVk = codes[i];
    keys[i].ki.dwFlags = i >= 2 ? KEYEVENTF_KEYUP : 0;
  }
  SendInput(4, keys, sizeof(INPUT));
}

void PressShiftTab(HWND window) { PressWith(window, VK_SHIFT, VK_TAB); }

TEST_F(WindowTest, LicencePageControlsAtStart) {
  Running installer = StartInstaller();
  ASSERT_TRUE(installer.window);
  struct Expected {
    int id;
    const wchar_t* className;
    int parentId;  // 0: the window itself
    RECT rect;     // left, top, width, height
    bool visibleItself;
    std::wstring text;
  } expected[] = {
      {kCover, L"OnesetupCanvas", 0, {8, 8, 94, 300}, true, L""},
      {kTextArea, L"Edit", 0, {107, 8, 400, 300}, true, Wide(kLicenceText)},
      {kFolderPanel, L"OnesetupPanel", 0, {115, 80, 400, 84}, false, L""},
      {kFolderLabel, L"Static", kFolderPanel, {5, 2, 80, 16}, true, Wide("目标文件夹")},
      {kFolderBox, L"Edit", kFolderPanel, {5, 20, 312, 20}, true, L"*"},  // the proposed folder
      {kBrowseButton, L"Button", kFolderPanel, {320, 18, 72, 24}, true, Wide("浏 览")},
      {kProgressLabel, L"Static", kFolderPanel, {5, 42, 80, 16}, true, Wide("安装进度")},
      {kProgressBar, L"msctls_progress32", kFolderPanel, {5, 61, 384, 16}, true, L""},
      {kAcceptButton, L"Button", 0, {327, 319, 72, 24}, true, Wide("接 受")},
      {kRejectButton, L"Button", 0, {431, 319, 72, 24}, true, Wide("拒 绝")},
  };
  std::vector<driver::WindowInfo> controls = driver::Descendants(installer.window);
  // The hyperlink and the ZIP component are no windows.
  EXPECT_EQ(controls.size(), std::size(expected));
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.id);
    HWND handle = installer.Control(e.id);
    ASSERT_NE(handle, nullptr);
    driver::WindowInfo info = driver::Describe(handle);
    EXPECT_EQ(_wcsicmp(info.className.c_str(), e.className), 0) << driver::Utf8(info.className);
    EXPECT_EQ(info.parent, e.parentId ? installer.Control(e.parentId) : installer.window);
    EXPECT_EQ(info.rectInParent.left, e.rect.left);
    EXPECT_EQ(info.rectInParent.top, e.rect.top);
    EXPECT_EQ(Width(info.rectInParent), e.rect.right);
    EXPECT_EQ(Height(info.rectInParent), e.rect.bottom);
    EXPECT_EQ((info.style & WS_VISIBLE) != 0, e.visibleItself);
    EXPECT_TRUE(info.enabled);
    if (e.text == L"*") {
      EXPECT_FALSE(info.text.empty());
    } else {
      EXPECT_EQ(info.text, e.text);
    }
  }
  // The panel hides its five controls; everything else of the licence page shows.
  EXPECT_FALSE(IsWindowVisible(installer.Control(kFolderBox)));
  EXPECT_TRUE(IsWindowVisible(installer.Control(kRejectButton)));

  // The look of the kinds.
  auto style = [&](int id) { return GetWindowLongPtrW(installer.Control(id), GWL_STYLE); };
  auto exStyle = [&](int id) { return GetWindowLongPtrW(installer.Control(id), GWL_EXSTYLE); };
  const LONG_PTR textArea = style(kTextArea);
  EXPECT_TRUE(textArea & ES_MULTILINE);
  EXPECT_TRUE(textArea & ES_READONLY);
  EXPECT_TRUE(textArea & WS_VSCROLL);
  EXPECT_FALSE(textArea & (WS_HSCROLL | ES_AUTOHSCROLL));
  EXPECT_TRUE(exStyle(kTextArea) & WS_EX_CLIENTEDGE);
  const LONG_PTR folderBox = style(kFolderBox);
  EXPECT_TRUE(folderBox & ES_READONLY);
  EXPECT_TRUE(folderBox & ES_AUTOHSCROLL);
  EXPECT_FALSE(folderBox & ES_MULTILINE);
  EXPECT_TRUE(exStyle(kFolderBox) & WS_EX_CLIENTEDGE);
  for (int button : {kAcceptButton, kRejectButton, kBrowseButton})
    EXPECT_EQ(style(button) & BS_TYPEMASK, BS_PUSHBUTTON) << button;  // no default button
  EXPECT_FALSE(style(kProgressBar) & PBS_SMOOTH);
  EXPECT_TRUE(exStyle(kProgressBar) & WS_EX_STATICEDGE);
  HWND bar = installer.Control(kProgressBar);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 0);
  EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, TRUE, 0), 0);
  EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 100);
}

TEST_F(WindowTest, ControlsUseTheGuiFontOrThe12PixelFont) {
  // Fonts are GDI objects of the window's process: the probe reads them there. At the system's DPI
  // the text area's font is as high as the stock GUI font.
  LOGFONTW gui{};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof gui, &gui);
  Running probe = StartProbe(L"fonts");
  ASSERT_TRUE(probe.window);
  EXPECT_TRUE(WaitFor([&] { return driver::TextOf(probe.window) != L"probe"; }));
  EXPECT_EQ(driver::TextOf(probe.window), L"fonts " + std::to_wstring(gui.lfHeight) + L" -12");
}

// What the fonts ask for, read in the window's process. Run in the test locale (code page 936) and
// in an English one (code page 1252, ONESETUP_TEST_CODE_PAGE says so). Wine draws Chinese in any
// face through its own font linking, so the test holds the rule, not the drawing: on code page 936
// the text area has the stock GUI font and the smaller font an empty face and the default character
// set; elsewhere both ask for GB2312, the text area keeping the stock font's face.
TEST_F(WindowTest, FontsAskForGb2312WhereTheCodePageIsNot936) {
  wchar_t expectedCodePage[16] = {};
  if (GetEnvironmentVariableW(L"ONESETUP_TEST_CODE_PAGE", expectedCodePage, 16) > 0) {
    ASSERT_EQ(std::to_wstring(GetACP()), expectedCodePage);
  }
  LOGFONTW gui{};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof gui, &gui);
  const bool chineseSystem = GetACP() == 936;
  std::wstring textArea =
      std::wstring(gui.lfFaceName) + L"|" + std::to_wstring(chineseSystem ? gui.lfCharSet : GB2312_CHARSET);
  std::wstring small = L"|" + std::to_wstring(chineseSystem ? DEFAULT_CHARSET : GB2312_CHARSET);
  Running probe = StartProbe(L"font-faces");
  ASSERT_TRUE(probe.window);
  EXPECT_TRUE(WaitFor([&] { return driver::TextOf(probe.window) != L"probe"; }));
  EXPECT_EQ(driver::TextOf(probe.window), L"faces " + textArea + L"|" + small);
}

TEST_F(WindowTest, WindowIsCentredWithAFixedFrameAndTheLicenceCaption) {
  Running installer = StartInstaller();
  ASSERT_TRUE(installer.window);
  driver::WindowInfo info = driver::Describe(installer.window);
  EXPECT_EQ(info.screenRect.left, (GetSystemMetrics(SM_CXSCREEN) - 520) / 2);
  EXPECT_EQ(info.screenRect.top, (GetSystemMetrics(SM_CYSCREEN) - 380) / 2);
  EXPECT_EQ(Width(info.screenRect), 520);
  EXPECT_EQ(Height(info.screenRect), 380);
  EXPECT_EQ(info.text, Wide("演示软件许可协议"));
  EXPECT_TRUE(info.style & WS_CAPTION);
  EXPECT_TRUE(info.style & WS_SYSMENU);
  EXPECT_TRUE(info.style & WS_MINIMIZEBOX);
  EXPECT_FALSE(info.style & (WS_MAXIMIZEBOX | WS_THICKFRAME));
  EXPECT_FALSE(GetWindowLongPtrW(installer.window, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(GetWindow(installer.window, GW_OWNER), nullptr);  // its own taskbar button
}

TEST_F(WindowTest, FirstFocusOnRejectAndSpacePressesIt) {
  Running installer = StartInstaller();
  ASSERT_TRUE(installer.window);
  HWND reject = installer.Control(kRejectButton);
  EXPECT_TRUE(WaitFor([&] { return FocusIn(installer.window) == reject; }));
  driver::PostKey(reject, VK_SPACE);
  EXPECT_EQ(installer.process->WaitForExit(kExitTimeoutMs), 0u);
}

TEST_F(WindowTest, EscTheCloseBoxAndAltF4EndTheProgramWithZero) {
  struct Case {
    const char* name;
    std::function<void(const Running&)> act;
  } cases[] = {
      {"Esc on the focused button", [](const Running& r) { driver::PostKey(r.Control(kRejectButton), VK_ESCAPE); }},
      {"Esc on the text area", [](const Running& r) { driver::PostKey(r.Control(kTextArea), VK_ESCAPE); }},
      {"close box", [](const Running& r) { driver::RequestClose(r.window); }},
      {"Alt+F4", [](const Running& r) { PressWith(r.window, VK_MENU, VK_F4); }},
  };
  for (const Case& c : cases) {
    Running installer = StartInstaller();
    ASSERT_TRUE(installer.window) << c.name;
    c.act(installer);
    EXPECT_EQ(installer.process->WaitForExit(kExitTimeoutMs), 0u) << c.name;
  }
}

TEST_F(WindowTest, EnterDoesNothing) {
  Running installer = StartInstaller();
  ASSERT_TRUE(installer.window);
  HWND reject = installer.Control(kRejectButton);
  ASSERT_TRUE(WaitFor([&] { return FocusIn(installer.window) == reject; }));
  driver::PostKey(reject, VK_RETURN);
  driver::PostKey(installer.Control(kTextArea), VK_RETURN);
  Sleep(500);
  EXPECT_TRUE(installer.process->IsRunning());
  EXPECT_TRUE(WaitFor([&] { return FocusIn(installer.window) == reject; }, 2000));
  EXPECT_EQ(driver::TextOf(installer.Control(kTextArea)), Wide(kLicenceText));
  driver::RequestClose(installer.window);
  EXPECT_EQ(installer.process->WaitForExit(kExitTimeoutMs), 0u);
}

// Tab from the first focus round the whole order, then Shift+Tab back.
void CheckTabOrder(const Running& running, const std::vector<int>& order) {
  HWND window = running.window;
  ASSERT_TRUE(WaitFor([&] { return FocusIn(window) == running.Control(order.front()); }));
  for (size_t i = 1; i <= order.size(); ++i) {
    int next = order[i % order.size()];
    driver::PostKey(running.Control(order[i - 1]), VK_TAB);
    EXPECT_TRUE(WaitFor([&] { return FocusIn(window) == running.Control(next); }, 3000))
        << "Tab " << i << " should reach " << next;
  }
  for (size_t i = order.size(); i-- > 0;) {
    FocusIn(window);
    PressShiftTab(window);
    EXPECT_TRUE(WaitFor([&] { return FocusIn(window) == running.Control(order[i]); }, 3000))
        << "Shift+Tab should reach " << order[i];
  }
}

TEST_F(WindowTest, TabOrderOnTheLicencePage) {
  Running installer = StartInstaller();
  ASSERT_TRUE(installer.window);
  CheckTabOrder(installer, {kRejectButton, kAcceptButton, kTextArea});
}

TEST_F(WindowTest, TabOrderWithTheFolderPanelShown) {
  Running probe = StartProbe(L"install-page", L"done");
  ASSERT_TRUE(probe.window);
  CheckTabOrder(probe, {kRejectButton, kAcceptButton, kTextArea, kFolderBox, kBrowseButton});
}

TEST_F(WindowTest, MoveControlKeepsWhatIsOmitted) {
  Running probe = StartProbe(L"move-keeps", L"done");
  ASSERT_TRUE(probe.window);
  struct Case {
    int id;
    RECT rect;  // left, top, width, height
  } cases[] = {
      {kTextArea, {107, 8, 400, 216}},      // only the height given
      {kFolderPanel, {107, 224, 400, 84}},  // only left and top given
      {kAcceptButton, {327, 319, 72, 24}},  // width and height -1
  };
  for (const Case& c : cases) {
    driver::WindowInfo info = driver::Describe(probe.Control(c.id));
    EXPECT_EQ(info.rectInParent.left, c.rect.left) << c.id;
    EXPECT_EQ(info.rectInParent.top, c.rect.top) << c.id;
    EXPECT_EQ(Width(info.rectInParent), c.rect.right) << c.id;
    EXPECT_EQ(Height(info.rectInParent), c.rect.bottom) << c.id;
  }
}

TEST_F(WindowTest, ProgressWritesAreClamped) {
  std::wstring everyPercent;
  for (int i = 0; i <= 100; ++i) everyPercent += L" " + std::to_wstring(i);
  struct Case {
    std::wstring values;
    LRESULT shown;
    const wchar_t* stored;
  } cases[] = {
      {L" 150", 100, L"done 150"},     {L" -5", 0, L"done 0"},           {L" 37", 37, L"done 37"},
      {L" 40000", 100, L"done 32767"}, {everyPercent, 100, L"done 100"},
  };
  for (const Case& c : cases) {
    Running probe = StartProbe(L"progress" + c.values, L"done");
    ASSERT_TRUE(probe.window);
    EXPECT_EQ(SendMessageW(probe.Control(kProgressBar), PBM_GETPOS, 0, 0), c.shown) << driver::Utf8(c.values);
    EXPECT_EQ(driver::TextOf(probe.window), c.stored);
  }
}

TEST_F(WindowTest, AppendLogAddsEachLineAndAnEmptyLine) {
  Running probe = StartProbe(L"log " + Wide("正在准备安装。。。") + L" - " + Wide("正在解压完毕！"), L"done");
  ASSERT_TRUE(probe.window);
  EXPECT_EQ(driver::TextOf(probe.Control(kTextArea)),
            Wide("正在准备安装。。。") + L"\r\n\r\n" + L"\r\n\r\n" + Wide("正在解压完毕！") + L"\r\n\r\n");
}

TEST_F(WindowTest, PausesDispatchAndKeepTheirDeadlineRule) {
  // 0 and -5 ms dispatch nothing; 40 ms lasts longer than 40 ticks and dispatches; a deadline
  // that wraps past 2^32 ends the pause after its first dispatching.
  for (const wchar_t* scenario : {L"pause-nothing", L"pause-length", L"pause-wrap"}) {
    Running probe = StartProbe(scenario);
    ASSERT_TRUE(probe.window);
    EXPECT_TRUE(WaitFor([&] { return driver::TextOf(probe.window) != L"probe"; }));
    EXPECT_EQ(driver::TextOf(probe.window), L"pass") << driver::Utf8(scenario);
  }
}

TEST_F(WindowTest, RejectInsideAPauseEndsTheProgramAtOnce) {
  Running probe = StartProbe(L"pause-long 8000", L"pausing");
  ASSERT_TRUE(probe.window);
  driver::ClickButton(probe.Control(kRejectButton));
  // Well before the pause's end; an ordinary return from the pause would end with 7.
  EXPECT_EQ(probe.process->WaitForExit(4000), 0u);
}

TEST_F(WindowTest, ClosingTheWindowDuringAPauseEndsTheProgramWhenThePauseReturns) {
  struct Case {
    const char* name;
    std::function<void(const Running&)> close;
  } cases[] = {
      {"Esc", [](const Running& r) { driver::PostKey(r.Control(kRejectButton), VK_ESCAPE); }},
      {"close box", [](const Running& r) { driver::RequestClose(r.window); }},
  };
  for (const Case& c : cases) {
    Running probe = StartProbe(L"pause-long 3000", L"pausing");
    ASSERT_TRUE(probe.window) << c.name;
    c.close(probe);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(probe.window); }, kExitTimeoutMs)) << c.name;
    // 0, not the 7 of a sequence that went on after the pause with a closed window.
    EXPECT_EQ(probe.process->WaitForExit(20000), 0u) << c.name;
  }
}

// A click with the mouse, as real input, at the middle of `window` on the screen.
void ClickAtMiddle(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  INPUT clicks[2] = {};
  clicks[0].type = clicks[1].type = INPUT_MOUSE;
  clicks[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  clicks[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, clicks, sizeof(INPUT));
}

// A fatal error while the window exists: the "错误" box is owned by the window, which stays disabled
// behind it, so that its reject / cancel button cannot end the program with 0; whichever way the
// box is closed, the exit code is -1.
TEST_F(WindowTest, FatalErrorBoxIsOwnedByTheWindowAndEndsWithMinusOne) {
  struct Case {
    const char* name;
    std::function<void(HWND box)> close;
  } cases[] = {
      {"OK button",
       [](HWND box) {
         driver::MessageBoxInfo info;
         info.handle = box;
         driver::ConfirmMessageBox(info);
       }},
      {"close box", [](HWND box) { driver::RequestClose(box); }},
      {"Esc", [](HWND box) { driver::PostKey(box, VK_ESCAPE); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Running probe = StartProbe(L"fatal");
    ASSERT_TRUE(probe.window);
    auto box = driver::WaitForMessageBox(probe.process->Id(), kStartTimeoutMs);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->title, Wide("错误"));
    EXPECT_EQ(GetWindow(box->handle, GW_OWNER), probe.window);
    EXPECT_FALSE(IsWindowEnabled(probe.window));
    // The reject / cancel button behind the box, clicked with the mouse: nothing ends.
    ClickAtMiddle(probe.Control(kRejectButton));
    EXPECT_FALSE(probe.process->WaitForExit(1500).has_value()) << "the button behind the box ended the program";
    EXPECT_TRUE(IsWindow(box->handle));
    c.close(box->handle);
    EXPECT_EQ(probe.process->WaitForExit(kExitTimeoutMs), static_cast<DWORD>(-1));
  }
}

// On another thread than the window's, while the window's thread waits for that thread: a box
// owned by the window would wait for the window's thread in turn, so it has no owner.
// The scenario blocks the window's thread for good, from 100 ms after the window shows: nothing
// here may wait for that thread to answer (as StartProbe does), or the case would depend on how
// soon the driver reads the window. It reads the windows without sending them messages; only the
// box, which runs on the worker's thread, is asked for its texts.
TEST_F(WindowTest, FatalErrorOnAnotherThreadShowsAnUnownedBoxAndEndsWithMinusOne) {
  std::optional<Process> probe = Process::Start(ProbePath(), L"fatal-worker", folder_);
  ASSERT_TRUE(probe);
  auto box = driver::WaitForMessageBox(probe->Id(), kStartTimeoutMs);
  ASSERT_TRUE(box) << "no box: it waits for the window's thread";
  EXPECT_EQ(box->title, Wide("错误"));
  EXPECT_EQ(GetWindow(box->handle, GW_OWNER), nullptr);
  // The window whose thread is blocked is still on the screen beside the box.
  bool windowShown = false;
  for (HWND window : driver::TopLevelWindows(probe->Id())) {
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    windowShown = windowShown || (window != box->handle && std::wstring_view(className) != L"#32770");
  }
  EXPECT_TRUE(windowShown);
  driver::ConfirmMessageBox(*box);
  EXPECT_EQ(probe->WaitForExit(kExitTimeoutMs), static_cast<DWORD>(-1));
}

TEST_F(WindowTest, NavigateLinkWithAnEmptyAddressOpensNothing) {
  Running probe = StartProbe(L"navigate-empty", L"pass");
  ASSERT_TRUE(probe.window);
}

// Only http and https addresses (the scheme in any case) go to the browser. Anything else would be
// opened by the shell as a file or program name, resolved in the installer's own folder. Nothing
// that could leave the quotes around the address on the ".htm" command line goes either.
TEST_F(WindowTest, NavigateLinkOpensOnlyWebAddresses) {
  struct Case {
    std::wstring address;  // as written on the probe's command line
    std::wstring_view result;
    std::wstring marker;  // left by the probe when it is started as browser or as the "page"
  } cases[] = {
      {L"https://onesetup.example/help/web-secure.page", L"opened", L"web-secure.page.ran"},
      {L"HTTP://onesetup.example/help/web-upper.page", L"opened", L"web-upper.page.ran"},
      // Ends in the trail byte 0x5C of "乗", which is no backslash.
      {L"https://onesetup.example/help/web-trail.page/乗", L"opened", L"web-trail.page.ran"},
      {ProbePath(), L"refused", L"probe-ran.txt"},
      {L"onesetup-beside.page", L"refused", L"onesetup-beside.page.ran"},
      {L"ftp://onesetup.example/help/web-ftp.page", L"refused", L"web-ftp.page.ran"},
      {L"file:///C:/onesetup-file.page", L"refused", L"onesetup-file.page.ran"},
      {L"https://", L"refused", L""},
      {L"https://onesetup.example/help/web\\\"quote.page", L"refused", L"webquote.page.ran"},
      {L"\"https://onesetup.example/help/web-tab.page\t\"", L"refused", L"web-tab.page.ran"},
      {L"https://onesetup.example/help/web-backslash.page\\", L"refused", L"web-backslash.page.ran"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(driver::Utf8(c.address));
    Running probe = StartProbe(L"navigate " + c.address + L" " + ProbePath(), c.result);
    ASSERT_TRUE(probe.window);
    if (c.marker.empty()) continue;
    std::wstring marker = folder_ + L"\\" + c.marker;
    if (c.result == L"opened")
      EXPECT_TRUE(WaitFor([&] { return GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES; }, 15000));
    else
      EXPECT_EQ(GetFileAttributesW(marker.c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

TEST_F(WindowTest, WindowIconFromIcoBytesOrTheDefault) {
  // Icons belong to the window's process: the probe sets them and reports what the window shows
  // ("icon BIG SMALL", each WIDTHxHEIGHT/centre colour).
  std::wstring pictures = WindowsPath(ONESETUP_TEST_PICTURES);
  std::wstring defaultIcon = L"icon " + std::to_wstring(GetSystemMetrics(SM_CXICON)) + L"x";
  struct Case {
    const char* name;
    std::wstring file;
    std::wstring expectedStart;
  } cases[] = {
      {"no bytes: the executable's DEFAULT_ICON", L"-", defaultIcon},
      {"one 48-pixel true-colour image: the last entry for both", pictures + L"\\green48.ico",
       L"icon 48x48/20A040 48x48/20A040"},
      {"16-pixel image only", pictures + L"\\cover.ico", L"icon 16x16/0000FF 16x16/0000FF"},
      {"not an icon file: the default stays", pictures + L"\\tile.bmp", defaultIcon},
  };
  std::wstring defaultReport;
  for (const Case& c : cases) {
    Running probe = StartProbe(L"icon " + c.file, L"icon");
    ASSERT_TRUE(probe.window) << c.name;
    std::wstring report = driver::TextOf(probe.window);
    EXPECT_TRUE(report.starts_with(c.expectedStart)) << c.name << ": " << driver::Utf8(report);
    if (c.file == L"-") defaultReport = report;
    if (c.expectedStart == defaultIcon) {
      EXPECT_EQ(report, defaultReport) << c.name;
    }
  }
}

// The probe registers itself as the ".htm" command of its own process, and no handler for web
// addresses: the shell's "open" fails and the command runs with the address appended. Such a
// command is often a REG_EXPAND_SZ value ("%ProgramFiles%\..."), which runs once expanded.
TEST_F(WindowTest, OpenHelpPageFallsBackToTheHtmOpenCommand) {
  struct Case {
    const wchar_t* scenario;
    const wchar_t* page;
  } cases[] = {
      {L"help-fallback", L"onesetup-help.page"},
      {L"help-fallback-expandable", L"onesetup-expanded.page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(driver::Utf8(c.scenario));
    Running probe = StartProbe(
        std::wstring(c.scenario) + L" https://onesetup.example/help/" + c.page + L" " + ProbePath(), L"done");
    ASSERT_TRUE(probe.window);
    std::wstring marker = folder_ + L"\\" + c.page + L".ran";
    EXPECT_TRUE(WaitFor([&] { return GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES; }, 15000));
  }
}

TEST_F(WindowTest, CoverPictureIsTiledFromTheTopLeft) {
  constexpr COLORREF kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  struct Case {
    const char* name;
    std::string cover;
    std::function<COLORREF(int x, int y)> expected;
  } cases[] = {
      // 20 x 30, red left half: repeated right and down.
      {"smaller than the canvas", ReadTestPicture("tile.bmp"), [](int x, int) { return x % 20 < 10 ? kRed : kBlue; }},
      // 200 x 400, red left half of 100 columns: only its top-left part shows.
      {"larger than the canvas", ReadTestPicture("big.bmp"), [](int, int) { return kRed; }},
      {"damaged: the background colour", ReadTestPicture("tile.bmp").substr(0, 200), [&](int, int) { return face; }},
      {"no picture at all", "", [&](int, int) { return face; }},
  };
  for (const Case& c : cases) {
    Running installer = StartInstaller(c.cover);
    ASSERT_TRUE(installer.window) << c.name;
    HWND canvas = installer.Control(kCover);
    SetForegroundWindow(installer.window);
    Sleep(300);  // let it paint
    for (POINT p : {POINT{2, 2}, POINT{12, 2}, POINT{22, 5}, POINT{35, 40}, POINT{61, 299}, POINT{93, 150}})
      EXPECT_EQ(ScreenPixel(canvas, p.x, p.y), c.expected(p.x, p.y)) << c.name << " at " << p.x << "," << p.y;
    driver::RequestClose(installer.window);
    EXPECT_EQ(installer.process->WaitForExit(kExitTimeoutMs), 0u) << c.name;
  }
}

}  // namespace
}  // namespace onesetup::uitest

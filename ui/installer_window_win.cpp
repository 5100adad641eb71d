#include "ui/installer_window.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "ui/control_ids.h"
#include "core/fatal_error_owner_win.h"
#include "platform/handles_win.h"
#include "platform/wide_text.h"
#include "ui/cover_picture_win.h"
#include "ui/window_icon_win.h"

namespace onesetup::ui {
namespace {

constexpr wchar_t kWindowClass[] = L"OnesetupInstallerWindow";
constexpr wchar_t kCanvasClass[] = L"OnesetupCanvas";
constexpr wchar_t kPanelClass[] = L"OnesetupPanel";
constexpr int kWindowWidth = 520;
constexpr int kWindowHeight = 380;
constexpr int kNoTab = -1;

enum class FontKind { None, Gui, Small };

struct ControlLayout {
  Control control;
  int id;  // the window identifier, from ui/control_ids.h
  Control parent;
  const wchar_t* className;
  DWORD style;
  DWORD exStyle;
  int left, top, width, height;
  bool visibleAtStart;
  int tabOrder;           // kNoTab: takes no keyboard focus
  std::string_view text;  // code page 936
  FontKind font;
};

constexpr DWORD kChild = WS_CHILD | WS_CLIPSIBLINGS;
constexpr DWORD kPushButton = kChild | WS_TABSTOP | BS_PUSHBUTTON | BS_CENTER | BS_VCENTER;
constexpr DWORD kLabel = kChild | SS_LEFTNOWORDWRAP | SS_CENTERIMAGE | SS_NOPREFIX;

// Every control as it is created, in creation order. Positions are in the parent's client area.
// clang-format off
const std::array<ControlLayout, kControlCount - 1> kControls{{
    {Control::Cover, kCoverId, Control::Window, kCanvasClass, kChild, 0, 8, 8, 94, 300, true, kNoTab, {}, FontKind::None},
    {Control::TextArea, kTextAreaId, Control::Window, WC_EDITW,
     kChild | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY, WS_EX_CLIENTEDGE, 107, 8, 400,
     300, true, 100, {}, FontKind::Gui},
    {Control::FolderPanel, kFolderPanelId, Control::Window, kPanelClass, kChild | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, 115, 80,
     400, 84, false, kNoTab, {}, FontKind::None},
    {Control::FolderLabel, kFolderLabelId, Control::FolderPanel, WC_STATICW, kLabel, 0, 5, 2, 80, 16, true, kNoTab, "目标文件夹",
     FontKind::Small},
    {Control::FolderBox, kFolderBoxId, Control::FolderPanel, WC_EDITW, kChild | WS_TABSTOP | ES_AUTOHSCROLL | ES_READONLY,
     WS_EX_CLIENTEDGE, 5, 20, 312, 20, true, 0, {}, FontKind::Small},
    {Control::BrowseButton, kBrowseButtonId, Control::FolderPanel, WC_BUTTONW, kPushButton, 0, 320, 18, 72, 24, true, 0, "浏 览",
     FontKind::Small},
    {Control::ProgressLabel, kProgressLabelId, Control::FolderPanel, WC_STATICW, kLabel, 0, 5, 42, 80, 16, true, kNoTab, "安装进度",
     FontKind::Small},
    {Control::ProgressBar, kProgressBarId, Control::FolderPanel, PROGRESS_CLASSW, kChild, WS_EX_STATICEDGE, 5, 61, 384, 16, true,
     kNoTab, {}, FontKind::None},
    {Control::AcceptButton, kAcceptButtonId, Control::Window, WC_BUTTONW, kPushButton, 0, 327, 319, 72, 24, true, 1, "接 受",
     FontKind::Small},
    {Control::RejectButton, kRejectButtonId, Control::Window, WC_BUTTONW, kPushButton, 0, 431, 319, 72, 24, true, 0, "拒 绝",
     FontKind::Small},
}};
// clang-format on

struct WindowState {
  HWND window = nullptr;
  std::array<HWND, kControlCount> handles{};
  std::array<Text, kControlCount> captions;  // button captions as last written
  WindowEvents events;
  platform::FontHandle smallFont;
  platform::IconHandle defaultBigIcon, defaultSmallIcon, bigIcon, smallIcon;
  ByteSet coverBytes;
  platform::BitmapHandle coverBitmap;
  bool coverDecoded = false;
  int32_t progressPosition = 0;
  Text linkAddress;
  HWND lastFocus = nullptr;
  bool closedByUser = false;
  bool tearingDown = false;
};

WindowState state;

size_t IndexOf(Control control) { return static_cast<size_t>(control); }
HWND Handle(Control control) { return state.handles[IndexOf(control)]; }

std::optional<Control> ControlOfHandle(HWND handle) {
  if (!handle) return std::nullopt;
  for (size_t i = 0; i < state.handles.size(); ++i)
    if (state.handles[i] == handle) return static_cast<Control>(i);
  return std::nullopt;
}

bool IsEditBox(Control control) { return control == Control::TextArea || control == Control::FolderBox; }
bool IsButton(Control control) {
  return control == Control::AcceptButton || control == Control::RejectButton || control == Control::BrowseButton;
}

}  // namespace

// Equal tab orders keep creation order.
std::vector<HWND> FocusableControlsInTabOrder() {
  std::vector<const ControlLayout*> focusable;
  for (const ControlLayout& layout : kControls)
    if (layout.tabOrder != kNoTab) focusable.push_back(&layout);
  std::stable_sort(focusable.begin(), focusable.end(),
                   [](const ControlLayout* a, const ControlLayout* b) { return a->tabOrder < b->tabOrder; });
  std::vector<HWND> result;
  for (const ControlLayout* layout : focusable) {
    HWND handle = Handle(layout->control);
    if (handle && IsWindowVisible(handle) && IsWindowEnabled(handle)) result.push_back(handle);
  }
  return result;
}

namespace {

void RestoreFocus() {
  HWND target = state.lastFocus;
  if (!target || !IsWindow(target) || !IsWindowVisible(target) || !IsWindowEnabled(target)) {
    std::vector<HWND> focusable = FocusableControlsInTabOrder();
    target = focusable.empty() ? nullptr : focusable.front();
  }
  if (target) SetFocus(target);
}

void PaintCover(HWND canvas) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(canvas, &paint);
  RECT client;
  GetClientRect(canvas, &client);
  if (!state.coverDecoded && !state.coverBytes.empty()) {
    state.coverDecoded = true;
    state.coverBitmap = DecodeCoverPicture(state.coverBytes, GetSysColor(COLOR_BTNFACE));
    if (!state.coverBitmap) state.coverBytes.clear();  // an undecodable picture is dropped
  }
  if (state.coverBitmap) {
    // A pattern brush repeats the picture from the canvas's top-left corner.
    platform::BrushHandle tiles(CreatePatternBrush(state.coverBitmap.Get()));
    SetBrushOrgEx(dc, 0, 0, nullptr);
    FillRect(dc, &client, tiles ? tiles.Get() : GetSysColorBrush(COLOR_BTNFACE));
  } else {
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  }
  EndPaint(canvas, &paint);
}

LRESULT CALLBACK CanvasProcedure(HWND canvas, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: PaintCover(canvas); return 0;
    case WM_ERASEBKGND: return 1;  // the paint covers everything
    case WM_LBUTTONUP:
      if (state.events.coverReleased) {
        int32_t keys = (wParam & MK_CONTROL ? 1 : 0) + (wParam & MK_SHIFT ? 2 : 0) + (GetKeyState(VK_MENU) < 0 ? 4 : 0);
        state.events.coverReleased(static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam)), keys);
      }
      return 0;
    default: return DefWindowProcW(canvas, message, wParam, lParam);
  }
}

// Colours of the controls: edit boxes black on white (read-only ones too), labels black on the
// button face.
LRESULT ControlColours(HDC dc, HWND control) {
  auto which = ControlOfHandle(control);
  SetTextColor(dc, RGB(0, 0, 0));
  if (which && IsEditBox(*which)) {
    SetBkColor(dc, RGB(255, 255, 255));
    return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
  }
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

void OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) != BN_CLICKED) return;
  auto which = ControlOfHandle(reinterpret_cast<HWND>(lParam));
  if (!which) return;
  void (*handler)() = nullptr;
  if (*which == Control::AcceptButton) handler = state.events.acceptClicked;
  if (*which == Control::RejectButton) handler = state.events.rejectClicked;
  if (*which == Control::BrowseButton) handler = state.events.browseClicked;
  if (handler) handler();
}

// What the controls tell their parent, the same for the window and the panels that hold
// controls: button clicks and colours. Nothing for other messages.
std::optional<LRESULT> FromControls(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: OnCommand(wParam, lParam); return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT: return ControlColours(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    default: return std::nullopt;
  }
}

LRESULT CALLBACK PanelProcedure(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  if (std::optional<LRESULT> result = FromControls(message, wParam, lParam)) return *result;
  return DefWindowProcW(panel, message, wParam, lParam);
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (std::optional<LRESULT> result = FromControls(message, wParam, lParam)) return *result;
  switch (message) {
    case WM_SETCURSOR: {
      auto which = ControlOfHandle(reinterpret_cast<HWND>(wParam));
      if (which && IsButton(*which) && LOWORD(lParam) == HTCLIENT) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
      }
      break;
    }
    case WM_GETFONT: return reinterpret_cast<LRESULT>(GetStockObject(DEFAULT_GUI_FONT));
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(window, focus)) state.lastFocus = focus;
      } else if (!HIWORD(wParam)) {
        RestoreFocus();
      }
      return 0;
    case WM_SETFOCUS: RestoreFocus(); return 0;
    case WM_DESTROY:
      if (!state.tearingDown) state.closedByUser = true;
      state.window = nullptr;
      state.handles.fill(nullptr);
      PostQuitMessage(0);
      return 0;
    default: break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterClasses(HINSTANCE instance) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProcedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&windowClass)) return false;

  WNDCLASSEXW canvasClass = windowClass;
  canvasClass.lpfnWndProc = CanvasProcedure;
  canvasClass.hCursor = LoadCursorW(nullptr, IDC_HAND);
  canvasClass.lpszClassName = kCanvasClass;
  if (!RegisterClassExW(&canvasClass)) return false;

  WNDCLASSEXW panelClass = windowClass;
  panelClass.lpfnWndProc = PanelProcedure;
  panelClass.lpszClassName = kPanelClass;
  return RegisterClassExW(&panelClass) != 0;
}

// 12 pixels high, normal weight, default character set, in the face of the default GUI font. An
// empty face name would let the system pick one by the ANSI code page, and outside code page 936
// that face may lack the Chinese captions' characters.
platform::FontHandle CreateSmallFont() {
  LOGFONTW font{};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
  font.lfHeight = -12;
  font.lfWidth = 0;
  font.lfWeight = FW_NORMAL;
  font.lfItalic = FALSE;
  font.lfUnderline = FALSE;
  font.lfStrikeOut = FALSE;
  font.lfCharSet = DEFAULT_CHARSET;
  return platform::FontHandle(CreateFontIndirectW(&font));
}

void LoadDefaultIcons(HINSTANCE instance) {
  state.defaultBigIcon.Attach(
      static_cast<HICON>(LoadImageW(instance, L"DEFAULT_ICON", IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                    GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR)));
  state.defaultSmallIcon.Attach(
      static_cast<HICON>(LoadImageW(instance, L"DEFAULT_ICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                    GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR)));
}

void ShowIcons(HICON big, HICON small) {
  SendMessageW(state.window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  SendMessageW(state.window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

// A themed progress bar is drawn as one smooth band whatever its style; the bar is meant to show
// segments, so it keeps the classic look. The theme library is looked up in the system folder at
// run time rather than imported.
void ShowClassicLook(HWND control) {
  HMODULE uxtheme = LoadLibraryExW(L"uxtheme.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!uxtheme) return;
  using SetWindowThemeFunction = HRESULT(WINAPI*)(HWND, LPCWSTR, LPCWSTR);
  auto setWindowTheme =
      reinterpret_cast<SetWindowThemeFunction>(reinterpret_cast<void*>(GetProcAddress(uxtheme, "SetWindowTheme")));
  if (setWindowTheme) setWindowTheme(control, L"", L"");
  // The library stays loaded: the control keeps using it.
}

bool CreateControls(HINSTANCE instance) {
  HFONT guiFont = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  for (size_t i = 0; i < kControls.size(); ++i) {
    const ControlLayout& layout = kControls[i];
    std::wstring text = platform::WideForDisplay(layout.text);
    HWND handle = CreateWindowExW(layout.exStyle, layout.className, text.c_str(), layout.style, layout.left, layout.top,
                                  layout.width, layout.height, Handle(layout.parent),
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(layout.id)), instance, nullptr);
    if (!handle) return false;
    state.handles[IndexOf(layout.control)] = handle;
    state.captions[IndexOf(layout.control)] = Text(layout.text);
    HFONT font = layout.font == FontKind::Gui     ? guiFont
                 : layout.font == FontKind::Small ? state.smallFont.Get()
                                                  : nullptr;
    if (font) SendMessageW(handle, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  SendMessageW(Handle(Control::TextArea), EM_SETLIMITTEXT, 0, 0);
  SendMessageW(Handle(Control::FolderBox), EM_SETLIMITTEXT, 0, 0);
  ShowClassicLook(Handle(Control::ProgressBar));
  SendMessageW(Handle(Control::ProgressBar), PBM_SETRANGE32, 0, 100);
  SendMessageW(Handle(Control::ProgressBar), PBM_SETPOS, 0, 0);
  for (const ControlLayout& layout : kControls)
    if (layout.visibleAtStart) ShowWindow(Handle(layout.control), SW_SHOWNA);
  return true;
}

// The common controls library (the progress bar's) is loaded here, when the window is made, not
// with the program: loading it is a good part of the process's start, and here it overlaps the
// package check. Looked up in the system folder; where the system lacks that search (its result is
// then ERROR_INVALID_PARAMETER), by name: the program's manifest asks for the side-by-side common
// controls, and that request is resolved before any folder is searched.
void InitCommonControlsAtRunTime() {
  HMODULE library = LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!library && GetLastError() == ERROR_INVALID_PARAMETER) library = LoadLibraryW(L"comctl32.dll");
  if (!library) return;
  using InitFunction = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  auto init = reinterpret_cast<InitFunction>(reinterpret_cast<void*>(GetProcAddress(library, "InitCommonControlsEx")));
  INITCOMMONCONTROLSEX commonControls{sizeof commonControls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  if (init) init(&commonControls);
  // The library stays loaded: the window's progress bar belongs to it.
}

}  // namespace

bool CreateInstallerWindow(const WindowEvents& events) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  InitCommonControlsAtRunTime();
  if (!RegisterClasses(instance)) return false;
  state.events = events;
  // A fatal error from now on shows its box owned by the window, while the window exists.
  SetFatalErrorOwner(InstallerWindow);
  state.smallFont = CreateSmallFont();
  LoadDefaultIcons(instance);

  int left = (GetSystemMetrics(SM_CXSCREEN) - kWindowWidth) / 2;
  int top = (GetSystemMetrics(SM_CYSCREEN) - kWindowHeight) / 2;
  HWND window = CreateWindowExW(WS_EX_APPWINDOW, kWindowClass, L"",
                                WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN, left, top,
                                kWindowWidth, kWindowHeight, nullptr, nullptr, instance, nullptr);
  if (!window) return false;
  state.window = window;
  state.handles[IndexOf(Control::Window)] = window;
  RECT outer;
  GetWindowRect(window, &outer);
  if (outer.right - outer.left != kWindowWidth || outer.bottom - outer.top != kWindowHeight)
    SetWindowPos(window, nullptr, left, top, kWindowWidth, kWindowHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowIcons(state.defaultBigIcon.Get(), state.defaultSmallIcon.Get());
  if (!CreateControls(instance)) return false;

  if (state.events.created) state.events.created(window);
  if (!state.window) return true;  // closed inside the created event
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  return true;
}

void DestroyInstallerWindow() {
  if (state.window) {
    state.tearingDown = true;
    DestroyWindow(state.window);
  }
  state.window = nullptr;
  state.handles.fill(nullptr);
}

HWND InstallerWindow() { return state.window; }
HWND ControlHandle(Control control) { return Handle(control); }
bool InstallerWindowClosed() { return state.closedByUser; }

void SetWindowCaption(std::string_view caption) {
  if (state.window) SetWindowTextW(state.window, platform::WideForDisplay(caption).c_str());
}

void SetWindowIcon(std::string_view icoBytes) {
  if (!state.window) return;
  WindowIcons icons = MakeWindowIcons(icoBytes);
  if (!icons.big && !icons.small) {
    ShowIcons(state.defaultBigIcon.Get(), state.defaultSmallIcon.Get());
  } else {
    ShowIcons(icons.big.Get(), icons.small.Get());
  }
  // The icons shown before are released only after the window has let go of them.
  state.bigIcon = std::move(icons.big);
  state.smallIcon = std::move(icons.small);
}

void SetWindowVisible(bool visible) {
  if (state.window) ShowWindow(state.window, visible ? SW_SHOW : SW_HIDE);
}

Text ControlText(Control control) {
  if (!IsEditBox(control)) return state.captions[IndexOf(control)];
  HWND handle = Handle(control);
  if (!handle) return Text();
  int length = GetWindowTextLengthW(handle);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(handle, text.data(), length + 1)));
  // The box only ever holds texts that came from code page 936.
  return platform::Cp936FromWide(text).value_or(Text());
}

void SetControlText(Control control, std::string_view text) {
  if (!IsEditBox(control)) state.captions[IndexOf(control)] = Text(text);  // edit boxes are read back
  if (HWND handle = Handle(control)) SetWindowTextW(handle, platform::WideForDisplay(text).c_str());
}

namespace {
// A disabled control cannot keep the keyboard focus, and the system would leave the window with
// none: Esc and Tab would no longer reach the window's keyboard rules. Before a control that holds
// the focus (or would get it back on activation) is disabled, the focus goes to the reject / cancel
// button, which is never disabled, or else to the first control that can take it.
void MoveFocusOffControl(HWND control) {
  auto holds = [control](HWND focus) { return focus && (focus == control || IsChild(control, focus)); };
  HWND focus = GetFocus();
  if (!holds(focus) && !holds(state.lastFocus)) return;
  HWND refuge = Handle(Control::RejectButton);
  if (!refuge || holds(refuge) || !IsWindowVisible(refuge) || !IsWindowEnabled(refuge)) {
    refuge = nullptr;
    for (HWND candidate : FocusableControlsInTabOrder())
      if (!holds(candidate)) {
        refuge = candidate;
        break;
      }
  }
  if (holds(state.lastFocus)) state.lastFocus = refuge;
  if (holds(focus) && refuge) SetFocus(refuge);
}
}  // namespace

void SetControlDisabled(Control control, bool disabled) {
  HWND handle = Handle(control);
  if (!handle) return;
  if (disabled && control != Control::Window) MoveFocusOffControl(handle);
  EnableWindow(handle, !disabled);
}

void SetControlVisible(Control control, bool visible) {
  if (HWND handle = Handle(control)) ShowWindow(handle, visible ? SW_SHOWNA : SW_HIDE);
}

namespace {
RECT RectInParent(Control control) {
  RECT rect{};
  HWND handle = Handle(control);
  if (!handle) return rect;
  GetWindowRect(handle, &rect);
  if (control != Control::Window) MapWindowPoints(nullptr, GetParent(handle), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}
}  // namespace

int32_t ControlLeft(Control control) { return RectInParent(control).left; }
int32_t ControlTop(Control control) { return RectInParent(control).top; }
int32_t ControlHeight(Control control) {
  RECT rect = RectInParent(control);
  return rect.bottom - rect.top;
}

void MoveControl(Control control, std::optional<int32_t> left, std::optional<int32_t> top, std::optional<int32_t> width,
                 std::optional<int32_t> height) {
  HWND handle = Handle(control);
  if (!handle) return;
  RECT rect = RectInParent(control);
  int newLeft = left.value_or(rect.left);
  int newTop = top.value_or(rect.top);
  int newWidth = width && *width != -1 ? *width : rect.right - rect.left;
  int newHeight = height && *height != -1 ? *height : rect.bottom - rect.top;
  SetWindowPos(handle, nullptr, newLeft, newTop, newWidth, newHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

void SetCoverPicture(std::string_view bytes) {
  state.coverBytes.assign(bytes);
  state.coverBitmap.Close();
  state.coverDecoded = false;
  if (HWND canvas = Handle(Control::Cover)) InvalidateRect(canvas, nullptr, FALSE);
}

std::string_view CoverPictureBytes() { return state.coverBytes; }

void SetProgressPosition(int32_t position) {
  state.progressPosition = std::clamp<int32_t>(position, 0, 32767);
  if (HWND bar = Handle(Control::ProgressBar))
    SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(std::min<int32_t>(state.progressPosition, 100)), 0);
}

int32_t ProgressPosition() { return state.progressPosition; }

void SetLinkAddress(std::string_view address) { state.linkAddress.assign(address); }
Text LinkAddress() { return state.linkAddress; }

}  // namespace onesetup::ui

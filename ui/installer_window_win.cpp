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
#include "platform/system_library_win.h"
#include "platform/wide_text.h"
#include "ui/cover_picture_win.h"
#include "ui/dpi_scale.h"
#include "ui/window_icon_win.h"
#include "ui/window_scale_win.h"

namespace onesetup::ui {
namespace {

constexpr wchar_t kWindowClass[] = L"OnesetupInstallerWindow";
constexpr wchar_t kCanvasClass[] = L"OnesetupCanvas";
constexpr wchar_t kPanelClass[] = L"OnesetupPanel";
// The outer size, frame and title bar included; like every size of the layout, in pixels at the
// layout DPI.
constexpr int kWindowWidth = 520;
constexpr int kWindowHeight = 380;
constexpr int kNoTab = -1;
constexpr int32_t kSmallFontHeight = -12;
// The system's messages to a window whose screen changes its scale; the headers name them only for
// the Windows versions that send them.
constexpr UINT kDpiChangedMessage = 0x02E0;        // WM_DPICHANGED
constexpr UINT kGetDpiScaledSizeMessage = 0x02E4;  // WM_GETDPISCALEDSIZE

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

// Every control as it is created, in creation order. Positions are in the parent's client area, in
// pixels at the layout DPI.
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

// Where a control is, in pixels at the layout DPI: what MoveControl and the position reads deal in.
// On the screen it is this place scaled to the window's DPI.
struct Place {
  int32_t left = 0, top = 0, width = 0, height = 0;
};

struct WindowState {
  HWND window = nullptr;
  uint32_t dpi = kLayoutDpi;
  std::array<HWND, kControlCount> handles{};
  std::array<Place, kControlCount> places{};
  std::array<Text, kControlCount> captions;  // button captions as last written
  WindowEvents events;
  platform::FontHandle guiFont, smallFont;
  platform::IconHandle defaultBigIcon, defaultSmallIcon, bigIcon, smallIcon;
  ByteSet iconBytes;  // the package's icon, chosen from again when the DPI changes
  ByteSet coverBytes;
  platform::BitmapHandle coverBitmap;  // at the picture's own size
  platform::BitmapHandle coverScaled;  // as the window's DPI shows it, when that is not the layout DPI
  // The DPI and canvas size at which the picture could not be scaled: not tried again for them.
  struct CoverScale {
    uint32_t dpi = 0;
    int32_t width = 0, height = 0;
    bool operator==(const CoverScale&) const = default;
  };
  std::optional<CoverScale> coverScaleFailed;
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
  if (state.coverBitmap && state.dpi != kLayoutDpi && !state.coverScaled) {
    WindowState::CoverScale attempt{state.dpi, client.right, client.bottom};
    if (state.coverScaleFailed != attempt) {
      state.coverScaled = ScaleCoverPicture(state.coverBitmap.Get(), state.dpi, client.right, client.bottom);
      state.coverScaleFailed = state.coverScaled ? std::nullopt : std::optional(attempt);
    }
  }
  HBITMAP shown = state.dpi == kLayoutDpi ? state.coverBitmap.Get() : state.coverScaled.Get();
  if (shown) {
    // A pattern brush repeats the picture from the canvas's top-left corner.
    platform::BrushHandle tiles(CreatePatternBrush(shown));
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

void ShowIcons(HICON big, HICON small) {
  SendMessageW(state.window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  SendMessageW(state.window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

// A place at the window's DPI.
Place Scaled(const Place& place) {
  uint32_t dpi = state.dpi;
  return Place{ScaleForDpi(place.left, dpi), ScaleForDpi(place.top, dpi), ScaleForDpi(place.width, dpi),
               ScaleForDpi(place.height, dpi)};
}

void PlaceControl(Control control) {
  Place p = Scaled(state.places[IndexOf(control)]);
  SetWindowPos(Handle(control), nullptr, p.left, p.top, p.width, p.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

HFONT FontOf(FontKind kind) {
  return kind == FontKind::Gui ? state.guiFont.Get() : kind == FontKind::Small ? state.smallFont.Get() : nullptr;
}

void MakeFonts() {
  state.guiFont = CreateWindowFont(0, state.dpi);
  state.smallFont = CreateWindowFont(kSmallFontHeight, state.dpi);
}

// The default icon and the package's at the sizes the system asks for at the window's DPI; the
// icons shown before are released only after the window has let go of them.
void ShowWindowIcons() {
  int32_t big = SystemMetricForDpi(SM_CXICON, state.dpi), small = SystemMetricForDpi(SM_CXSMICON, state.dpi);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  platform::IconHandle defaultBig(
      static_cast<HICON>(LoadImageW(instance, L"DEFAULT_ICON", IMAGE_ICON, big, big, LR_DEFAULTCOLOR)));
  platform::IconHandle defaultSmall(
      static_cast<HICON>(LoadImageW(instance, L"DEFAULT_ICON", IMAGE_ICON, small, small, LR_DEFAULTCOLOR)));
  // At 96 DPI the package's icon is chosen exactly as by a window that knows no scale; at other
  // scales an icon file without the sizes asked for gives its nearest images.
  IconFallback fallback = state.dpi == kLayoutDpi ? IconFallback::kLastEntry : IconFallback::kNearestWidth;
  WindowIcons icons = MakeWindowIcons(state.iconBytes, big, small, fallback);
  if (!icons.big && !icons.small) {
    ShowIcons(defaultBig.Get(), defaultSmall.Get());
  } else {
    ShowIcons(icons.big.Get(), icons.small.Get());
  }
  state.defaultBigIcon = std::move(defaultBig);
  state.defaultSmallIcon = std::move(defaultSmall);
  state.bigIcon = std::move(icons.big);
  state.smallIcon = std::move(icons.small);
}

// The window moved to a screen of another scale: everything sized by the DPI is made again for
// the new one, and the window takes the rectangle the system suggests.
void OnDpiChanged(uint32_t dpi, const RECT& suggested) {
  if (dpi == 0) return;
  state.dpi = dpi;
  platform::FontHandle oldGui = std::move(state.guiFont), oldSmall = std::move(state.smallFont);
  MakeFonts();
  for (const ControlLayout& layout : kControls) {
    HWND handle = Handle(layout.control);
    if (!handle) continue;
    if (HFONT font = FontOf(layout.font)) SendMessageW(handle, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    PlaceControl(layout.control);
  }
  SetWindowPos(state.window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindowIcons();
  state.coverScaled.Close();
  if (HWND canvas = Handle(Control::Cover)) InvalidateRect(canvas, nullptr, FALSE);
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
    case WM_GETFONT: return reinterpret_cast<LRESULT>(state.guiFont.Get());
    case kGetDpiScaledSizeMessage: {
      // The outer size at the coming DPI follows the layout's rule, so that the rectangle the
      // system then suggests has it exactly.
      auto* size = reinterpret_cast<SIZE*>(lParam);
      size->cx = ScaleForDpi(kWindowWidth, static_cast<uint32_t>(wParam));
      size->cy = ScaleForDpi(kWindowHeight, static_cast<uint32_t>(wParam));
      return TRUE;
    }
    case kDpiChangedMessage: OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam)); return 0;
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

// A themed progress bar is drawn as one smooth band whatever its style; the bar is meant to show
// segments, so it keeps the classic look. The theme library is looked up in the system folder at
// run time rather than imported.
void ShowClassicLook(HWND control) {
  HMODULE uxtheme = platform::LoadSystemLibrary(L"uxtheme.dll", platform::LibraryFallback::kSystemFolderPath);
  if (!uxtheme) return;
  using SetWindowThemeFunction = HRESULT(WINAPI*)(HWND, LPCWSTR, LPCWSTR);
  auto setWindowTheme =
      reinterpret_cast<SetWindowThemeFunction>(reinterpret_cast<void*>(GetProcAddress(uxtheme, "SetWindowTheme")));
  if (setWindowTheme) setWindowTheme(control, L"", L"");
  // The library stays loaded: the control keeps using it.
}

bool CreateControls(HINSTANCE instance) {
  for (const ControlLayout& layout : kControls) {
    Place& place = state.places[IndexOf(layout.control)];
    place = Place{layout.left, layout.top, layout.width, layout.height};
    Place p = Scaled(place);
    std::wstring text = platform::WideForDisplay(layout.text);
    HWND handle = CreateWindowExW(layout.exStyle, layout.className, text.c_str(), layout.style, p.left, p.top, p.width,
                                  p.height, Handle(layout.parent),
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(layout.id)), instance, nullptr);
    if (!handle) return false;
    state.handles[IndexOf(layout.control)] = handle;
    state.captions[IndexOf(layout.control)] = Text(layout.text);
    if (HFONT font = FontOf(layout.font)) SendMessageW(handle, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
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
// package check. Where the system cannot restrict the search to its own folder, by name, so that
// the program's manifest, which asks for the side-by-side common controls, decides which are loaded.
void InitCommonControlsAtRunTime() {
  HMODULE library = platform::LoadSystemLibrary(L"comctl32.dll", platform::LibraryFallback::kManifestName);
  if (!library) return;
  using InitFunction = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  auto init = reinterpret_cast<InitFunction>(reinterpret_cast<void*>(GetProcAddress(library, "InitCommonControlsEx")));
  INITCOMMONCONTROLSEX commonControls{sizeof commonControls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  if (init) init(&commonControls);
  // The library stays loaded: the window's progress bar belongs to it.
}

// Centred on the primary screen by the outer size at the window's DPI.
RECT CentredOuterRect() {
  int width = ScaleForDpi(kWindowWidth, state.dpi), height = ScaleForDpi(kWindowHeight, state.dpi);
  int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2, top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  return RECT{left, top, left + width, top + height};
}

}  // namespace

bool CreateInstallerWindow(const WindowEvents& events) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  InitCommonControlsAtRunTime();
  if (!RegisterClasses(instance)) return false;
  state.events = events;
  // A fatal error from now on shows its box owned by the window, while the window exists.
  SetFatalErrorOwner(InstallerWindow);

  // Made at the system's DPI, then placed and sized for the DPI of the screen it is on.
  state.dpi = SystemDpi();
  RECT outer = CentredOuterRect();
  HWND window = CreateWindowExW(
      WS_EX_APPWINDOW, kWindowClass, L"", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN,
      outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr, instance, nullptr);
  if (!window) return false;
  state.window = window;
  state.handles[IndexOf(Control::Window)] = window;
  state.dpi = DpiOfWindow(window);
  outer = CentredOuterRect();
  RECT made;
  GetWindowRect(window, &made);
  if (!EqualRect(&made, &outer))
    SetWindowPos(window, nullptr, outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  MakeFonts();
  ShowWindowIcons();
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
  state.iconBytes.assign(icoBytes);
  ShowWindowIcons();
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
// The control's place at the layout DPI; the window's own in screen pixels, at the layout DPI too.
Place PlaceOf(Control control) {
  HWND handle = Handle(control);
  if (!handle) return {};
  if (control != Control::Window) return state.places[IndexOf(control)];
  RECT rect{};
  GetWindowRect(handle, &rect);
  return Place{ScaleBetweenDpis(rect.left, state.dpi, kLayoutDpi), ScaleBetweenDpis(rect.top, state.dpi, kLayoutDpi),
               ScaleBetweenDpis(rect.right - rect.left, state.dpi, kLayoutDpi),
               ScaleBetweenDpis(rect.bottom - rect.top, state.dpi, kLayoutDpi)};
}
}  // namespace

int32_t ControlLeft(Control control) { return PlaceOf(control).left; }
int32_t ControlTop(Control control) { return PlaceOf(control).top; }
int32_t ControlHeight(Control control) { return PlaceOf(control).height; }

void MoveControl(Control control, std::optional<int32_t> left, std::optional<int32_t> top, std::optional<int32_t> width,
                 std::optional<int32_t> height) {
  if (!Handle(control)) return;
  Place place = PlaceOf(control);
  place.left = left.value_or(place.left);
  place.top = top.value_or(place.top);
  if (width && *width != -1) place.width = *width;
  if (height && *height != -1) place.height = *height;
  state.places[IndexOf(control)] = place;
  PlaceControl(control);
}

void SetCoverPicture(std::string_view bytes) {
  state.coverBytes.assign(bytes);
  state.coverBitmap.Close();
  state.coverScaled.Close();
  state.coverScaleFailed.reset();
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

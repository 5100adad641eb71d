#include "ui/window_scale_win.h"

#include "ui/dpi_scale.h"

namespace onesetup::ui {
namespace {

// A function of user32.dll by name, or null where the system lacks it.
template <typename Function>
Function User32Function(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

// Before the DPI of windows and of the system could be asked for, the screen's device context
// told the one DPI there was.
uint32_t ScreenDpi() {
  platform::ScreenDcHandle screen(GetDC(nullptr));
  int dpi = screen ? GetDeviceCaps(screen.Get(), LOGPIXELSY) : 0;
  return dpi > 0 ? static_cast<uint32_t>(dpi) : kLayoutDpi;
}

// On code page 936 the system's default character set has Chinese faces. Elsewhere it gives a
// Western face that shows Chinese only through font linking, whose first fallback is on many
// systems a Japanese face: asking for GB2312 makes the system choose a Chinese face itself.
BYTE WindowFontCharSet(UINT ansiCodePage) { return ansiCodePage == 936 ? DEFAULT_CHARSET : GB2312_CHARSET; }

}  // namespace

uint32_t DpiOfWindow(HWND window) {
  auto getDpiForWindow = User32Function<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
  UINT dpi = getDpiForWindow && window ? getDpiForWindow(window) : 0;
  return dpi ? dpi : SystemDpi();
}

uint32_t SystemDpi() {
  auto getDpiForSystem = User32Function<UINT(WINAPI*)()>("GetDpiForSystem");
  UINT dpi = getDpiForSystem ? getDpiForSystem() : 0;
  return dpi ? dpi : ScreenDpi();
}

int32_t SystemMetricForDpi(int index, uint32_t dpi) {
  auto getMetricForDpi = User32Function<int(WINAPI*)(int, UINT)>("GetSystemMetricsForDpi");
  if (getMetricForDpi) return getMetricForDpi(index, dpi);
  return ScaleBetweenDpis(GetSystemMetrics(index), SystemDpi(), dpi);
}

// The stock GUI font is made once for the system's DPI and does not follow a window to a screen of
// another scale: the window's GUI font is the stock one's description with its height scaled from
// the system's DPI. The smaller font has no face of its own: the system chooses one for the
// character set asked for.
platform::FontHandle CreateWindowFont(int32_t layoutHeight, uint32_t dpi) {
  const UINT ansiCodePage = GetACP();
  LOGFONTW font{};
  if (layoutHeight == 0) {
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
    font.lfHeight = ScaleBetweenDpis(font.lfHeight, SystemDpi(), dpi);
    if (ansiCodePage != 936) font.lfCharSet = WindowFontCharSet(ansiCodePage);
  } else {
    font.lfHeight = ScaleForDpi(layoutHeight, dpi);
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = WindowFontCharSet(ansiCodePage);
  }
  return platform::FontHandle(CreateFontIndirectW(&font));
}

}  // namespace onesetup::ui

// What the window's look takes from the DPI of its screen: the DPI itself, the system's sizes at a
// DPI and the window's fonts. Functions that older systems lack are looked up at run time.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/handles_win.h"

namespace onesetup::ui {

// The DPI of the screen the window is on; where the system knows no DPI per window, the system's.
uint32_t DpiOfWindow(HWND window);
// The DPI the system's stock objects and metrics are made for.
uint32_t SystemDpi();
// GetSystemMetrics at `dpi` (the icon sizes, for example).
int32_t SystemMetricForDpi(int index, uint32_t dpi);

// The default GUI font at `dpi` when `layoutHeight` is 0; else a font of that height in pixels of
// the layout DPI with an empty face, normal weight, upright. On a system whose ANSI code page is
// not 936 both ask for the GB2312 character set; on code page 936 the GUI font keeps the stock
// one's and the smaller font asks for the default one.
platform::FontHandle CreateWindowFont(int32_t layoutHeight, uint32_t dpi);

}  // namespace onesetup::ui

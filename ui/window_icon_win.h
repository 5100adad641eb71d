// The window's icons from the bytes of an ICO file.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/handles_win.h"
#include "ui/icon_directory.h"

namespace onesetup::ui {

struct WindowIcons {
  platform::IconHandle big;    // the image nearest the size of the window's icon
  platform::IconHandle small;  // the image nearest the size of the title bar's icon
};

// Each icon from the image that SelectIconEntry picks for its size, at the image's own size. Either
// is empty when it could not be made; both are when the bytes are not an icon file.
WindowIcons MakeWindowIcons(std::string_view icoBytes, int32_t bigSize, int32_t smallSize, IconFallback fallback);

}  // namespace onesetup::ui

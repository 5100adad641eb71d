// The window's icons from the bytes of an ICO file.
#pragma once

#include <string_view>

#include "platform/handles_win.h"

namespace onesetup::ui {

struct WindowIcons {
  platform::IconHandle big;    // the first 32-pixel image of 16 or more colours, else the last image
  platform::IconHandle small;  // the same with 16 pixels
};

// Either icon is empty when it could not be made; both are when the bytes are not an icon file.
WindowIcons MakeWindowIcons(std::string_view icoBytes);

}  // namespace onesetup::ui

// Decoding the cover canvas's picture into a bitmap of the picture's own size.
#pragma once

#include <windows.h>

#include <string_view>

#include "platform/handles_win.h"

namespace onesetup::ui {

// A 32-bit top-down bitmap of the picture, transparent parts shown in `background`; empty when
// the bytes are not a recognised picture, are damaged, or the picture is too large.
platform::BitmapHandle DecodeCoverPicture(std::string_view bytes, COLORREF background);

}  // namespace onesetup::ui

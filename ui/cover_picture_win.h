// Decoding the cover canvas's picture into a bitmap of the picture's own size.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "platform/handles_win.h"

namespace onesetup::ui {

// A 32-bit top-down bitmap of the picture, transparent parts shown in `background`; empty when
// the bytes are not a recognised picture, are damaged, or the picture is too large.
platform::BitmapHandle DecodeCoverPicture(std::string_view bytes, COLORREF background);

// The picture of `picture` (a bitmap DecodeCoverPicture made) as a screen of `dpi` shows it: scaled
// by dpi ÷ 96 with a smooth filter, of which only the top-left `keepWidth` × `keepHeight` pixels
// are made. Empty when it cannot be made.
platform::BitmapHandle ScaleCoverPicture(HBITMAP picture, uint32_t dpi, int32_t keepWidth, int32_t keepHeight);

}  // namespace onesetup::ui

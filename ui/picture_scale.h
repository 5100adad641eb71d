// Pictures drawn larger or smaller for the screen's scale. Portable: no Windows header.
#pragma once

#include <cstdint>

#include "ui/picture_format.h"

namespace onesetup::ui {

// Pixels read where they are: `width` × `height` 32-bit pixels, row after row from the top.
struct PixelView {
  const uint32_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};

// The top-left `keepWidth` × `keepHeight` pixels (at most the whole) of `source` drawn at `width` ×
// `height` with a bilinear filter: each pixel centre samples the source at the same relative place,
// blending its four nearest pixels; the edges repeat the edge pixels. Only the kept part is made, so
// a large picture of which a small part shows costs no more than that part. Empty when a size is 0
// or negative.
// Only the source pixels that the kept part samples are read; none is copied.
Picture ScalePixels(PixelView source, int32_t width, int32_t height, int32_t keepWidth, int32_t keepHeight);
Picture ScalePicture(const Picture& source, int32_t width, int32_t height, int32_t keepWidth, int32_t keepHeight);

}  // namespace onesetup::ui

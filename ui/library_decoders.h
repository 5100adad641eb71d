// PNG and JPEG pictures through libpng and libjpeg. Transparent pixels are blended onto
// `background` (0x00RRGGBB), the colour behind the picture.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ui/picture_format.h"

namespace onesetup::ui {

std::optional<Picture> DecodePng(std::string_view bytes, uint32_t background);
std::optional<Picture> DecodeJpeg(std::string_view bytes);

}  // namespace onesetup::ui

// The PCX decoder on any bytes: a picture it returns has exactly width x height pixels.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ui/picture_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto picture = onesetup::ui::DecodePcx(std::string_view(reinterpret_cast<const char*>(data), size));
  if (picture && picture->pixels.size() != static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height))
    __builtin_trap();
  return 0;
}

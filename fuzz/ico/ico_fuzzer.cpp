// The icon directory reader and the choice of the window's icons, on any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ui/icon_directory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto directory = onesetup::ui::ReadIconDirectory(bytes);
  if (!directory) return 0;
  using onesetup::ui::IconFallback;
  for (int32_t width : {32, 16, 48, 24})
    for (IconFallback fallback : {IconFallback::kLastEntry, IconFallback::kNearestWidth}) {
      size_t chosen = onesetup::ui::SelectIconEntry(*directory, width, fallback);
      if (chosen >= directory->entries.size()) __builtin_trap();
      if (auto image = onesetup::ui::IconImageBytes(bytes, directory->entries[chosen])) {
        onesetup::ui::IconImageSizeAllowed(*image);
        onesetup::ui::IconImageBitCount(*image);
      }
    }
  return 0;
}

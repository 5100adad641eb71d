#include "ui/window_icon_win.h"

#include <vector>

#include "ui/icon_directory.h"

namespace onesetup::ui {
namespace {

constexpr DWORD kIconFormatVersion = 0x30000;

platform::IconHandle IconFromImage(std::string_view icoBytes, const IconEntry& entry) {
  auto image = IconImageBytes(icoBytes, entry);
  if (!image || !IconImageSizeAllowed(*image)) return {};
  // A private, aligned copy: the package bytes are read-only and may sit at any offset.
  std::vector<BYTE> data(image->begin(), image->end());
  auto size = static_cast<DWORD>(data.size());
  // Width and height 0: the image is made at its own size.
  HICON icon = CreateIconFromResourceEx(data.data(), size, TRUE, kIconFormatVersion, 0, 0, LR_DEFAULTCOLOR);
  if (!icon && IconImageBitCount(*image) != 16)
    icon = CreateIconFromResource(data.data(), size, TRUE, kIconFormatVersion);
  return platform::IconHandle(icon);
}

}  // namespace

WindowIcons MakeWindowIcons(std::string_view icoBytes, int32_t bigSize, int32_t smallSize, IconFallback fallback) {
  WindowIcons icons;
  auto directory = ReadIconDirectory(icoBytes);
  if (!directory) return icons;
  icons.big = IconFromImage(icoBytes, directory->entries[SelectIconEntry(*directory, bigSize, fallback)]);
  icons.small = IconFromImage(icoBytes, directory->entries[SelectIconEntry(*directory, smallSize, fallback)]);
  return icons;
}

}  // namespace onesetup::ui

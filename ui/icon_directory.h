// ICO and CUR files: the header, the directory and the choice of the window's icons.
// Portable: no Windows header.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace onesetup::ui {

struct IconEntry {
  uint8_t width = 0;  // 0 stands for 256
  uint8_t height = 0;
  uint8_t colourCount = 0;  // 0 for 256 colours or more
  uint16_t bitCount = 0;    // for cursors: the hot spot's y
  uint32_t size = 0;
  uint32_t offset = 0;
};

struct IconDirectory {
  uint16_t type = 0;  // 1 icon, 2 cursor
  std::vector<IconEntry> entries;
};

// Nothing unless the bytes start with a valid header (reserved 0, type 1 or 2, at least one
// image) followed by the whole directory.
std::optional<IconDirectory> ReadIconDirectory(std::string_view bytes);

// What is taken when no entry has the width asked for with 16 or more colours.
enum class IconFallback {
  kLastEntry,     // the last entry: the rule of a window at 96 DPI
  kNearestWidth,  // the entry whose width is nearest, the larger of two equally near, the first of one width
};

// The entry for an icon of `size` pixels, the size the system asks for at the window's DPI: the
// first of that width with 16 or more colours; else the fallback's.
size_t SelectIconEntry(const IconDirectory& directory, int32_t size, IconFallback fallback);

// The image bytes of an entry; nothing when they lie outside the file.
std::optional<std::string_view> IconImageBytes(std::string_view bytes, const IconEntry& entry);

// Whether the image's own width and height (bitmap header or PNG header) are within the picture
// limits; false when they cannot be read.
bool IconImageSizeAllowed(std::string_view image);

// Bits per pixel of an image (its bitmap header, or 32 for a PNG image); 0 when unknown.
int IconImageBitCount(std::string_view image);

}  // namespace onesetup::ui

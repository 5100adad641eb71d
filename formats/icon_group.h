// Icons as resources: the icon images (one resource each) and the group that lists them, which is
// what the system reads for a file's icon. Portable: no Windows header.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/resource_tree.h"

namespace onesetup::formats {

// One image of an icon file with its directory entry's description.
struct IconImage {
  uint8_t width = 0;  // 0 stands for 256
  uint8_t height = 0;
  uint8_t colourCount = 0;
  uint16_t planes = 1;
  uint16_t bitCount = 0;
  std::string_view bytes;
};

// An entry of a group: the image's description and the number of its icon resource.
struct IconGroupEntry {
  uint8_t width = 0;
  uint8_t height = 0;
  uint8_t colourCount = 0;
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  uint32_t size = 0;
  uint16_t iconId = 0;
};

// The group's resource bytes for images stored as icon resources `iconIds` (one each).
std::string WriteIconGroup(std::span<const IconImage> images, std::span<const uint16_t> iconIds);

// The entries of a group's resource bytes; nothing when they are damaged.
std::optional<std::vector<IconGroupEntry>> ReadIconGroup(std::string_view bytes);

// Makes `images` the executable's own icon: the first group (the one the file manager shows) keeps
// its name and language but lists the new images; the icon resources only it used are removed and
// the images added under the lowest free numbers. With no group, one is added as number 1. False
// with `error` when there are too many images for the free numbers.
bool ReplaceFirstIcon(ResourceTree& tree, std::span<const IconImage> images, std::string& error);

}  // namespace onesetup::formats

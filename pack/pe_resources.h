// The resources of a PE image: finding them, and giving the image new ones.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pack/pe_headers.h"

namespace onesetup::pe {

// The resource section: its bytes from the resource directory to the section's end, and the
// address they are loaded at. Nothing when the image has none (`error` empty) or it is damaged.
struct ResourceSection {
  std::string_view bytes;
  uint32_t address = 0;
};
std::optional<ResourceSection> FindResourceSection(std::string_view image, std::string& error);

// Where the same bytes lie in a file of `fileSize` bytes whose headers, read from `headers` (its
// first bytes), are `h`; nothing as for FindResourceSection.
struct ResourcePlace {
  uint64_t offset = 0;
  uint64_t size = 0;
  uint32_t address = 0;
};
std::optional<ResourcePlace> LocateResources(std::string_view headers, const ImageHeaders& h, uint64_t fileSize,
                                            std::string& error);

// The image with new resources: `write(address)` gives the section's bytes laid out for `address`.
// The image keeps one resource section. The old one takes them in place when it is the image's
// last section (which then grows or shrinks) or when they fit its room, and grows when only the
// relocations follow it, which move behind it. Otherwise they go into a new section at the end,
// the resource directory points there, and the old section is emptied and renamed. Image size,
// initialised-data size, the directories and the checksum are kept right.
using ResourceWriter = std::function<std::string(uint32_t address)>;
std::optional<std::string> ReplaceResourceSection(std::string_view image, const ResourceWriter& write,
                                                  std::string& error);

}  // namespace onesetup::pe

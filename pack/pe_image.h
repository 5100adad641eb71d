// Portable reading and extension of 32-bit PE images: the builder adds the package section to the
// stub, and inspection finds it again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace onesetup::pe {

struct SectionView {
  std::string_view name;     // up to 8 bytes, without trailing zeros
  std::string_view payload;  // the section's raw bytes, cut to its virtual size
};

// The image with one more initialised, read-only data section holding `payload`, and its headers
// fixed (section count, image size, initialised-data size, checksum). On failure returns nothing
// and sets `error` to one line saying why.
std::optional<std::string> AddSection(std::string_view image, std::string_view name, std::string_view payload,
                                      std::string& error);

// The first section called `name` in the file bytes of an image, or nothing (and `error`).
std::optional<SectionView> FindSection(std::string_view image, std::string_view name, std::string& error);

// The PE checksum of `image` as the loader computes it (the checksum field itself counts as zero).
uint32_t ComputeChecksum(std::string_view image);

}  // namespace onesetup::pe

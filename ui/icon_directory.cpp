/*
 * Reads the header and directory of an ICO or CUR file, chooses an entry for a wanted icon size,
 * and checks that entry's image before a system loader sees it. A directory from ReadIconDirectory
 * feeds SelectIconEntry, whose index picks the entry that IconImageBytes cuts out.
 * IconImageSizeAllowed and IconImageBitCount then read that image's own PNG or bitmap header.
 * Every read is bounds-checked, and a short or malformed input gives nothing, false or 0 rather
 * than a read past the end.
 */
#include "ui/icon_directory.h"

#include <cstdlib>

#include "formats/byte_reader.h"
#include "ui/picture_format.h"

namespace onesetup::ui {
namespace {
using formats::Byte;
using formats::FieldReader;
using formats::HasBytes;
using formats::ReadI32;
using formats::ReadU16;
using formats::ReadU32;

constexpr uint64_t kHeaderSize = 6;
constexpr uint64_t kEntrySize = 16;
}  // namespace

std::optional<IconDirectory> ReadIconDirectory(std::string_view bytes) {
  auto reserved = ReadU16(bytes, 0), type = ReadU16(bytes, 2), count = ReadU16(bytes, 4);
  if (!reserved || !type || !count || *reserved != 0 || (*type != 1 && *type != 2) || *count == 0) return std::nullopt;
  // The whole directory must be present. Three entries, for example, need 48 bytes from offset 6.
  if (!HasBytes(bytes, kHeaderSize, kEntrySize * *count)) return std::nullopt;
  IconDirectory directory;
  directory.type = *type;
  directory.entries.reserve(*count);
  // The single-byte fields lie inside the range checked above. The wider fields go through
  // `fields`, which is checked once after the loop.
  FieldReader fields(bytes);
  for (uint64_t i = 0; i < *count; ++i) {
    uint64_t at = kHeaderSize + i * kEntrySize;
    IconEntry entry;
    entry.width = Byte(bytes, at);
    entry.height = Byte(bytes, at + 1);
    entry.colourCount = Byte(bytes, at + 2);
    entry.bitCount = fields.U16(at + 6);
    entry.size = fields.U32(at + 8);
    entry.offset = fields.U32(at + 12);
    directory.entries.push_back(entry);
  }
  if (!fields.Ok()) return std::nullopt;
  return directory;
}

size_t SelectIconEntry(const IconDirectory& directory, int32_t size, IconFallback fallback) {
  auto widthOf = [](const IconEntry& entry) { return entry.width == 0 ? 256 : int32_t{entry.width}; };
  for (size_t i = 0; i < directory.entries.size(); ++i)
    if (widthOf(directory.entries[i]) == size && directory.entries[i].colourCount >= 16) return i;
  // A directory from ReadIconDirectory has at least one entry, so this index cannot wrap.
  if (fallback == IconFallback::kLastEntry) return directory.entries.size() - 1;
  // A picture shrinks better than it grows: of two equally near widths the larger wins.
  size_t best = 0;
  for (size_t i = 1; i < directory.entries.size(); ++i) {
    int32_t width = widthOf(directory.entries[i]), bestWidth = widthOf(directory.entries[best]);
    int32_t distance = std::abs(width - size), bestDistance = std::abs(bestWidth - size);
    // For a size of 40, widths 32 and 48 are both 8 away and 48 wins. Because the width test is
    // strict, the first of two equal widths is kept.
    if (distance < bestDistance || (distance == bestDistance && width > bestWidth)) best = i;
  }
  return best;
}

std::optional<std::string_view> IconImageBytes(std::string_view bytes, const IconEntry& entry) {
  // A zero-sized entry is refused as well as one that lies past the end.
  if (entry.size == 0 || !HasBytes(bytes, entry.offset, entry.size)) return std::nullopt;
  return bytes.substr(entry.offset, entry.size);
}

bool IconImageSizeAllowed(std::string_view image) {
  if (image.starts_with("\x89PNG")) {
    // In PNG the width and height are big-endian at offsets 16 and 20, after the 8-byte signature
    // and the IHDR chunk's length and type.
    auto width = formats::ReadU32BigEndian(image, 16), height = formats::ReadU32BigEndian(image, 20);
    return width && height && PictureSizeAllowed(*width, *height);
  }
  auto headerSize = ReadU32(image, 0);
  auto width = ReadI32(image, 4), height = ReadI32(image, 8);
  // The bitmap header must be at least 40 bytes and present in full before its fields count.
  if (!headerSize || *headerSize < 40 || !HasBytes(image, 0, *headerSize) || !width || !height) return false;
  // The height counts the colour rows and the mask rows.
  return PictureSizeAllowed(*width, *height / 2);
}

int IconImageBitCount(std::string_view image) {
  if (image.starts_with("\x89PNG")) return 32;
  auto headerSize = ReadU32(image, 0);
  // The bit count sits at offset 14 of the bitmap header.
  auto bitCount = ReadU16(image, 14);
  if (!headerSize || *headerSize < 40 || !bitCount) return 0;
  return *bitCount;
}

}  // namespace onesetup::ui

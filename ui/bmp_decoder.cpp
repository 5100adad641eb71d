// BMP: the Windows and OS/2 bitmap headers, 1/4/8-bit palettes, 16/24/32-bit pixels with or without
// bit-field masks, and 4- and 8-bit run-length encoding. Every read of the file is bounds-checked;
// sizes are checked against the limits before anything is allocated.
#include <bit>
#include <cstring>

#include "formats/byte_reader.h"
#include "ui/picture_format.h"

namespace onesetup::ui {
namespace {

using formats::Byte;
using formats::FieldReader;
using formats::HasBytes;
using formats::ReadU32;

constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;
constexpr uint64_t kFileHeaderSize = 14;

struct BmpLayout {
  int32_t width = 0;
  int32_t height = 0;  // rows, always positive
  bool topDown = false;
  uint16_t bitCount = 0;
  uint32_t compression = kRgb;
  uint32_t masks[3] = {};
  std::vector<uint32_t> palette;
};

// One colour channel of a bit-field pixel, scaled to 8 bits.
uint32_t Channel(uint32_t pixel, uint32_t mask) {
  if (mask == 0) return 0;
  int shift = std::countr_zero(mask);
  int bits = 32 - std::countl_zero(mask >> shift);
  uint32_t value = (pixel & mask) >> shift;
  if (bits >= 8) return (value >> (bits - 8)) & 0xFF;
  return value * 255 / ((1u << bits) - 1);
}

uint32_t FromMasks(uint32_t pixel, const uint32_t (&masks)[3]) {
  return Channel(pixel, masks[0]) << 16 | Channel(pixel, masks[1]) << 8 | Channel(pixel, masks[2]);
}

uint32_t PaletteColour(const BmpLayout& layout, uint32_t index) {
  // A hostile index past the palette draws black instead of reading beyond it.
  return index < layout.palette.size() ? layout.palette[index] : 0;
}

std::optional<BmpLayout> ReadLayout(std::string_view bytes) {
  auto headerSize = ReadU32(bytes, kFileHeaderSize);
  if (!headerSize || !HasBytes(bytes, kFileHeaderSize, *headerSize)) return std::nullopt;
  // Every field is read through one reader and checked once below, so a header field that the
  // file does not hold refuses the picture instead of being read past the end.
  FieldReader fields(bytes);
  BmpLayout layout;
  uint64_t header = kFileHeaderSize;
  uint64_t paletteEntrySize = 4;
  int64_t height = 0;
  if (*headerSize == 12) {  // OS/2 core header
    layout.width = fields.U16(header + 4);
    height = fields.U16(header + 6);
    layout.bitCount = fields.U16(header + 10);
    paletteEntrySize = 3;
  } else if (*headerSize >= 40) {
    layout.width = fields.I32(header + 4);
    height = fields.I32(header + 8);
    layout.bitCount = fields.U16(header + 14);
    layout.compression = fields.U32(header + 16);
  } else {
    return std::nullopt;
  }
  if (!fields.Ok()) return std::nullopt;
  if (height < 0) {
    layout.topDown = true;
    height = -height;
  }
  if (!PictureSizeAllowed(layout.width, height)) return std::nullopt;
  layout.height = static_cast<int32_t>(height);

  uint64_t afterHeader = header + *headerSize;
  switch (layout.compression) {
    case kRgb:
      if (layout.bitCount != 1 && layout.bitCount != 4 && layout.bitCount != 8 && layout.bitCount != 16 &&
          layout.bitCount != 24 && layout.bitCount != 32)
        return std::nullopt;
      break;
    case kRle8:
    case kRle4:
      if (layout.bitCount != (layout.compression == kRle8 ? 8 : 4) || layout.topDown) return std::nullopt;
      break;
    case kBitFields:
    case kAlphaBitFields: {
      if (layout.bitCount != 16 && layout.bitCount != 32) return std::nullopt;
      // The masks follow a 40-byte header and are part of every larger one.
      uint64_t at = *headerSize >= 52 ? header + 40 : afterHeader;
      for (int i = 0; i < 3; ++i) layout.masks[i] = fields.U32(at + 4 * i);
      if (!fields.Ok()) return std::nullopt;
      if (*headerSize < 52) afterHeader += layout.compression == kAlphaBitFields ? 16 : 12;
      break;
    }
    default: return std::nullopt;
  }
  if (layout.compression == kRgb && layout.bitCount == 16) {
    layout.masks[0] = 0x7C00, layout.masks[1] = 0x03E0, layout.masks[2] = 0x001F;
  } else if (layout.compression == kRgb && layout.bitCount == 32) {
    layout.masks[0] = 0xFF0000, layout.masks[1] = 0xFF00, layout.masks[2] = 0xFF;
  }

  if (layout.bitCount <= 8) {
    uint64_t colours = uint64_t{1} << layout.bitCount;
    if (*headerSize >= 40) {
      uint32_t used = fields.U32(header + 32);
      if (!fields.Ok()) return std::nullopt;
      if (used != 0 && used < colours) colours = used;
    }
    if (!HasBytes(bytes, afterHeader, colours * paletteEntrySize)) return std::nullopt;
    layout.palette.resize(colours);
    for (uint64_t i = 0; i < colours; ++i) {
      uint64_t at = afterHeader + i * paletteEntrySize;
      layout.palette[i] = static_cast<uint32_t>(Byte(bytes, at + 2)) << 16 |
                          static_cast<uint32_t>(Byte(bytes, at + 1)) << 8 | Byte(bytes, at);
    }
  }
  return layout;
}

void DecodeUncompressed(std::string_view bits, uint64_t stride, const BmpLayout& layout, Picture& picture) {
  for (int32_t row = 0; row < layout.height; ++row) {
    const auto* source = reinterpret_cast<const uint8_t*>(bits.data()) + stride * static_cast<uint64_t>(row);
    int32_t y = layout.topDown ? row : layout.height - 1 - row;
    uint32_t* target = picture.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(layout.width);
    for (int32_t x = 0; x < layout.width; ++x) {
      switch (layout.bitCount) {
        case 1: target[x] = PaletteColour(layout, (source[x / 8] >> (7 - x % 8)) & 1); break;
        case 4: target[x] = PaletteColour(layout, (source[x / 2] >> (x % 2 ? 0 : 4)) & 0xF); break;
        case 8: target[x] = PaletteColour(layout, source[x]); break;
        case 16: target[x] = FromMasks(source[2 * x] | source[2 * x + 1] << 8, layout.masks); break;
        case 24:
          target[x] = static_cast<uint32_t>(source[3 * x + 2]) << 16 | source[3 * x + 1] << 8 | source[3 * x];
          break;
        case 32: {
          uint32_t pixel;
          std::memcpy(&pixel, source + 4 * x, 4);
          target[x] = FromMasks(pixel, layout.masks);
          break;
        }
      }
    }
  }
}

// Run-length encoded 4- or 8-bit pixels, bottom-up. Runs that leave the picture are clipped;
// pixels never reached keep palette index 0.
bool DecodeRunLength(std::string_view bits, const BmpLayout& layout, Picture& picture) {
  const bool four = layout.compression == kRle4;
  std::vector<uint8_t> indexes(picture.pixels.size(), 0);
  int64_t x = 0, y = 0;  // y counts rows from the bottom
  size_t at = 0;
  auto put = [&](uint8_t index) {
    if (x < layout.width && y < layout.height)
      indexes[static_cast<size_t>(layout.height - 1 - y) * layout.width + static_cast<size_t>(x)] = index;
    ++x;
  };
  bool ended = false;
  while (!ended) {
    if (at + 2 > bits.size()) return false;  // no end-of-bitmap code: truncated
    uint8_t count = Byte(bits, at), value = Byte(bits, at + 1);
    at += 2;
    if (count > 0) {
      for (int i = 0; i < count; ++i) put(four ? (i % 2 ? value & 0xF : value >> 4) : value);
      continue;
    }
    switch (value) {
      case 0: x = 0, ++y; break;
      case 1: ended = true; break;
      case 2:
        if (at + 2 > bits.size()) return false;
        x += Byte(bits, at), y += Byte(bits, at + 1);
        at += 2;
        break;
      default: {
        size_t length = four ? (value + 1) / 2 : value;
        if (at + length > bits.size()) return false;
        for (int i = 0; i < value; ++i) {
          uint8_t byte = Byte(bits, at + (four ? i / 2 : i));
          put(four ? (i % 2 ? byte & 0xF : byte >> 4) : byte);
        }
        at += (length + 1) & ~size_t{1};  // absolute runs are padded to a word
        break;
      }
    }
    if (y > layout.height) break;  // past the top: nothing more can be drawn
  }
  for (size_t i = 0; i < indexes.size(); ++i) picture.pixels[i] = PaletteColour(layout, indexes[i]);
  return true;
}

}  // namespace

std::optional<Picture> DecodeBmp(std::string_view bytes) {
  if (!bytes.starts_with("BM")) return std::nullopt;
  auto bitsOffset = ReadU32(bytes, 10);
  if (!bitsOffset) return std::nullopt;
  auto layout = ReadLayout(bytes);
  if (!layout || *bitsOffset > bytes.size()) return std::nullopt;
  std::string_view bits = bytes.substr(*bitsOffset);

  Picture picture;
  picture.width = layout->width;
  picture.height = layout->height;
  if (layout->compression == kRle8 || layout->compression == kRle4) {
    picture.pixels.assign(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height), 0);
    if (!DecodeRunLength(bits, *layout, picture)) return std::nullopt;
    return picture;
  }
  uint64_t stride = ((static_cast<uint64_t>(layout->width) * layout->bitCount + 31) / 32) * 4;
  if (!HasBytes(bits, 0, stride * static_cast<uint64_t>(layout->height))) return std::nullopt;
  picture.pixels.assign(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height), 0);
  DecodeUncompressed(bits, stride, *layout, picture);
  return picture;
}

}  // namespace onesetup::ui

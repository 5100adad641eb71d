// PCX: run-length encoded scan lines of 1 to 4 planes. Supported: monochrome (1 bit, 1 plane),
// 8 or 16 colours from the header palette (1 bit, 3 or 4 planes; 4 bits, 1 plane), 256 colours
// with the palette at the end of the file (8 bits, 1 plane) and true colour (8 bits, 3 or 4
// planes; a fourth plane is ignored).
#include "formats/byte_reader.h"
#include "ui/picture_format.h"

namespace onesetup::ui {
namespace {

using formats::Byte;
using formats::FieldReader;

constexpr size_t kHeaderSize = 128;
constexpr size_t kHeaderPalette = 16;
constexpr size_t kEndPaletteSize = 1 + 768;  // 0x0C, then 256 RGB triples

enum class PcxLayout { Mono, Planar, Nibbles, Indexed, TrueColour };

std::optional<PcxLayout> LayoutOf(int bitsPerPixel, int planes) {
  if (bitsPerPixel == 1 && planes == 1) return PcxLayout::Mono;
  if (bitsPerPixel == 1 && (planes == 3 || planes == 4)) return PcxLayout::Planar;
  if (bitsPerPixel == 4 && planes == 1) return PcxLayout::Nibbles;
  if (bitsPerPixel == 8 && planes == 1) return PcxLayout::Indexed;
  if (bitsPerPixel == 8 && (planes == 3 || planes == 4)) return PcxLayout::TrueColour;
  return std::nullopt;
}

uint32_t Rgb(std::string_view bytes, size_t at) {
  return static_cast<uint32_t>(Byte(bytes, at)) << 16 | static_cast<uint32_t>(Byte(bytes, at + 1)) << 8 |
         Byte(bytes, at + 2);
}

// Decodes run-length bytes into `line`, carrying a run that crosses the end of a line into the next.
class RunLengthReader {
 public:
  explicit RunLengthReader(std::string_view data) : data_(data) {}
  bool Fill(std::vector<uint8_t>& line) {
    size_t filled = 0;
    while (filled < line.size()) {
      if (repeat_ == 0) {
        if (at_ >= data_.size()) return false;
        uint8_t byte = Byte(data_, at_++);
        if ((byte & 0xC0) == 0xC0) {
          if (at_ >= data_.size()) return false;
          repeat_ = byte & 0x3F;
          value_ = Byte(data_, at_++);
          continue;  // a run of zero writes nothing
        }
        repeat_ = 1;
        value_ = byte;
      }
      line[filled++] = value_;
      --repeat_;
    }
    return true;
  }

 private:
  std::string_view data_;
  size_t at_ = 0;
  uint8_t repeat_ = 0;
  uint8_t value_ = 0;
};

}  // namespace

std::optional<Picture> DecodePcx(std::string_view bytes) {
  if (RecognisePicture(bytes) != PictureKind::Pcx) return std::nullopt;
  const int bitsPerPixel = Byte(bytes, 3);
  const int planes = Byte(bytes, 65);
  FieldReader header(bytes.substr(0, kHeaderSize));
  const int64_t width = int64_t{header.U16(8)} - header.U16(4) + 1;
  const int64_t height = int64_t{header.U16(10)} - header.U16(6) + 1;
  const uint16_t bytesPerLine = header.U16(66);
  auto layout = LayoutOf(bitsPerPixel, planes);
  if (!header.Ok() || !layout || !PictureSizeAllowed(width, height)) return std::nullopt;
  if (bytesPerLine < (width * bitsPerPixel + 7) / 8) return std::nullopt;

  std::string_view data = bytes.substr(kHeaderSize);
  size_t endPalette = 0;
  if (*layout == PcxLayout::Indexed) {
    if (bytes.size() < kHeaderSize + kEndPaletteSize || Byte(bytes, bytes.size() - kEndPaletteSize) != 0x0C)
      return std::nullopt;
    endPalette = bytes.size() - kEndPaletteSize + 1;
    data = bytes.substr(kHeaderSize, bytes.size() - kEndPaletteSize - kHeaderSize);
  }

  Picture picture;
  picture.width = static_cast<int32_t>(width);
  picture.height = static_cast<int32_t>(height);
  picture.pixels.assign(static_cast<size_t>(width * height), 0);
  std::vector<uint8_t> line(static_cast<size_t>(bytesPerLine) * static_cast<size_t>(planes));
  RunLengthReader reader(data);
  for (int64_t y = 0; y < height; ++y) {
    if (!reader.Fill(line)) return std::nullopt;  // truncated
    uint32_t* target = picture.pixels.data() + y * width;
    for (int64_t x = 0; x < width; ++x) {
      switch (*layout) {
        case PcxLayout::Mono: target[x] = (line[x / 8] >> (7 - x % 8)) & 1 ? 0xFFFFFF : 0; break;
        case PcxLayout::Planar: {
          unsigned index = 0;
          for (int plane = 0; plane < planes; ++plane)
            index |= ((line[plane * bytesPerLine + x / 8] >> (7 - x % 8)) & 1u) << plane;
          target[x] = Rgb(bytes, kHeaderPalette + 3 * index);
          break;
        }
        case PcxLayout::Nibbles:
          target[x] = Rgb(bytes, kHeaderPalette + 3 * ((line[x / 2] >> (x % 2 ? 0 : 4)) & 0xF));
          break;
        case PcxLayout::Indexed: target[x] = Rgb(bytes, endPalette + 3 * size_t{line[x]}); break;
        case PcxLayout::TrueColour:
          target[x] = static_cast<uint32_t>(line[x]) << 16 | static_cast<uint32_t>(line[bytesPerLine + x]) << 8 |
                      line[2 * bytesPerLine + x];
          break;
      }
    }
  }
  return picture;
}

}  // namespace onesetup::ui

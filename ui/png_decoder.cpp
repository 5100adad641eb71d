// libpng's simplified reader: it handles every colour type, bit depth and interlacing, and reports
// damage through its return value (it catches its own errors).
#include <png.h>

#include <cstring>

#include "formats/byte_reader.h"
#include "ui/library_decoders.h"

namespace onesetup::ui {
namespace {

// libpng allocates a buffer of a chunk's declared length before it reads the chunk, and the
// simplified reader sets no limit on it: a picture of a hundred bytes that declares a text chunk of
// a gigabyte would have it ask for a gigabyte. Every chunk up to the end chunk must lie within the
// bytes at hand (its length, type, data and CRC).
bool ChunksLieWithin(std::string_view bytes) {
  constexpr size_t kSignatureSize = 8;
  constexpr size_t kChunkFrame = 12;  // length, type and CRC around the data
  size_t at = kSignatureSize;
  while (at + kChunkFrame <= bytes.size()) {
    uint32_t length = formats::ReadU32BigEndian(bytes, at).value_or(0);
    if (length > bytes.size() - at - kChunkFrame) return false;
    if (bytes.substr(at + 4, 4) == "IEND") return true;
    at += kChunkFrame + length;
  }
  return at == bytes.size();
}

}  // namespace

std::optional<Picture> DecodePng(std::string_view bytes, uint32_t background) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!ChunksLieWithin(bytes)) return std::nullopt;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  if (!PictureSizeAllowed(image.width, image.height)) {
    png_image_free(&image);
    return std::nullopt;
  }
  // Three bytes a pixel with transparency blended onto the background, then widened in place.
  image.format = PNG_FORMAT_BGR;
  png_color colour{static_cast<png_byte>(background >> 16), static_cast<png_byte>(background >> 8),
                   static_cast<png_byte>(background)};
  Picture picture;
  picture.width = static_cast<int32_t>(image.width);
  picture.height = static_cast<int32_t>(image.height);
  picture.pixels.assign(static_cast<size_t>(image.width) * image.height, 0);
  auto* rgb = reinterpret_cast<uint8_t*>(picture.pixels.data());
  if (!png_image_finish_read(&image, &colour, rgb, static_cast<png_int_32>(image.width * 3), nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  for (size_t i = picture.pixels.size(); i-- > 0;) {
    const uint8_t* pixel = rgb + 3 * i;
    picture.pixels[i] = static_cast<uint32_t>(pixel[2]) << 16 | static_cast<uint32_t>(pixel[1]) << 8 | pixel[0];
  }
  return picture;
}

}  // namespace onesetup::ui

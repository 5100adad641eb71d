// Pictures for the cover canvas: recognising the kind by signature, and the decoders written here
// (BMP, PCX). Portable: no Windows header.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace onesetup::ui {

enum class PictureKind { None, Bmp, Jpeg, Png, Gif, Pcx, Ico, Cur };

// The kind told by the signature at the start of `bytes`; None for anything else.
PictureKind RecognisePicture(std::string_view bytes);

// A decoded picture: rows top-down, each pixel 0x00RRGGBB (B, G, R, unused in memory order).
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
};

// Pictures beyond these are dropped before anything is allocated for them.
constexpr int64_t kMaxPictureSide = 16384;
constexpr int64_t kMaxPicturePixels = 16 * 1024 * 1024;
bool PictureSizeAllowed(int64_t width, int64_t height);

// Nothing when the bytes are malformed, truncated, of an unsupported variant or too large.
std::optional<Picture> DecodeBmp(std::string_view bytes);
std::optional<Picture> DecodePcx(std::string_view bytes);

}  // namespace onesetup::ui

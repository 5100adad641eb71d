#include "ui/picture_format.h"

#include <array>

namespace onesetup::ui {
namespace {

struct Signature {
  std::string_view bytes;
  PictureKind kind;
};

constexpr std::array<Signature, 7> kSignatures{{
    {std::string_view("BM", 2), PictureKind::Bmp},
    {std::string_view("\xFF\xD8\xFF", 3), PictureKind::Jpeg},
    {std::string_view("\x89PNG\r\n\x1A\n", 8), PictureKind::Png},
    {std::string_view("GIF87a", 6), PictureKind::Gif},
    {std::string_view("GIF89a", 6), PictureKind::Gif},
    {std::string_view("\0\0\1\0", 4), PictureKind::Ico},
    {std::string_view("\0\0\2\0", 4), PictureKind::Cur},
}};

// PCX has no magic string: the maker byte 0x0A, a known version and run-length encoding 1.
bool LooksLikePcx(std::string_view bytes) {
  if (bytes.size() < 128 || bytes[0] != 0x0A || bytes[2] != 1) return false;
  switch (bytes[1]) {
    case 0:
    case 2:
    case 3:
    case 4:
    case 5: return true;
    default: return false;
  }
}

}  // namespace

PictureKind RecognisePicture(std::string_view bytes) {
  for (const Signature& signature : kSignatures)
    if (bytes.starts_with(signature.bytes)) return signature.kind;
  if (LooksLikePcx(bytes)) return PictureKind::Pcx;
  return PictureKind::None;
}

bool PictureSizeAllowed(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         width * height <= kMaxPicturePixels;
}

}  // namespace onesetup::ui

#include "pack/picture_check.h"

#include <cstdint>

#include "formats/byte_reader.h"
#include "ui/icon_directory.h"
#include "ui/library_decoders.h"
#include "ui/picture_format.h"

namespace onesetup::pictures {

namespace {

using formats::FieldReader;

std::string SizeProblem(std::string_view kind, int64_t width, int64_t height) {
  if (ui::PictureSizeAllowed(width, height)) return {};
  return "the " + std::string(kind) + " picture's size " + std::to_string(width) + " x " + std::to_string(height) +
         " is empty or larger than the installer draws";
}

std::string PngProblem(std::string_view b) {
  // The signature, then the IHDR chunk: length 13, type, width, height.
  FieldReader fields(b);
  if (b.size() < 8 + 8 + 13 + 4 || fields.U32BigEndian(8) != 13 || b.substr(12, 4) != "IHDR")
    return "the PNG file has no image header";
  if (b.find("IEND") == std::string_view::npos) return "the PNG file is cut short (no IEND chunk)";
  if (std::string problem = SizeProblem("PNG", fields.U32BigEndian(16), fields.U32BigEndian(20)); !problem.empty())
    return problem;
  // The installer's own decoder has the last word: it drops what it cannot decode.
  if (!ui::DecodePng(b, 0xFFFFFF)) return "the PNG file's image data is damaged: the installer cannot decode it";
  return {};
}

std::string JpegProblem(std::string_view b) {
  // Walk the marker segments up to the frame header, which holds the size.
  FieldReader fields(b);
  size_t at = 2;
  while (at + 4 <= b.size()) {
    if (formats::Byte(b, at) != 0xFF) return "the JPEG file is damaged";
    uint8_t marker = formats::Byte(b, at + 1);
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    size_t length = fields.U16BigEndian(at + 2);
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 9 > b.size() || length < 8) return "the JPEG file is cut short";
      if (marker != 0xC0 && marker != 0xC1 && marker != 0xC2)
        return "the JPEG file uses a coding (lossless or arithmetic) that the installer cannot decode";
      if (std::string problem = SizeProblem("JPEG", fields.U16BigEndian(at + 7), fields.U16BigEndian(at + 5));
          !problem.empty())
        return problem;
      if (!ui::DecodeJpeg(b))
        return "the JPEG file's image data is damaged or cut short: the installer cannot decode it";
      return {};
    }
    if (marker == 0xD9 || marker == 0xDA) break;
    at += 2 + length;
  }
  return "the JPEG file has no frame header";
}

std::string GifProblem(std::string_view b) {
  if (b.size() < 13) return "the GIF file is cut short";
  FieldReader fields(b);
  return SizeProblem("GIF", fields.U16(6), fields.U16(8));
}

// An icon or cursor file: every image of its directory inside the file, of a size that is drawn.
std::string IconFileProblem(std::string_view bytes, std::string_view kind) {
  auto directory = ui::ReadIconDirectory(bytes);
  if (!directory) return "the " + std::string(kind) + " file's directory is damaged or cut short";
  for (size_t i = 0; i < directory->entries.size(); ++i) {
    auto image = ui::IconImageBytes(bytes, directory->entries[i]);
    std::string which = "image " + std::to_string(i + 1) + " of the " + std::string(kind) + " file";
    if (!image) return which + " lies outside it";
    if (!ui::IconImageSizeAllowed(*image)) return which + " is neither a bitmap nor a PNG of a usable size";
  }
  return {};
}

std::string_view KindName(ui::PictureKind kind) {
  switch (kind) {
    case ui::PictureKind::Bmp: return "a BMP picture";
    case ui::PictureKind::Jpeg: return "a JPEG picture";
    case ui::PictureKind::Png: return "a PNG picture";
    case ui::PictureKind::Gif: return "a GIF picture";
    case ui::PictureKind::Pcx: return "a PCX picture";
    case ui::PictureKind::Ico: return "an icon";
    case ui::PictureKind::Cur: return "a cursor";
    case ui::PictureKind::None: break;
  }
  return {};
}

}  // namespace

std::string IconProblem(std::string_view bytes) {
  ui::PictureKind kind = ui::RecognisePicture(bytes);
  if (kind != ui::PictureKind::Ico) {
    std::string_view looks =
        kind == ui::PictureKind::None && bytes.starts_with("MZ") ? "a Windows program" : KindName(kind);
    return "not an ICO file" + (looks.empty() ? std::string() : " (it looks like " + std::string(looks) + ")");
  }
  return IconFileProblem(bytes, "ICO");
}

std::string CoverProblem(std::string_view bytes) {
  switch (ui::RecognisePicture(bytes)) {
    case ui::PictureKind::Bmp:
      return ui::DecodeBmp(bytes)
                 ? std::string()
                 : "the BMP file is damaged, cut short, too large or of a kind the installer cannot draw";
    case ui::PictureKind::Pcx:
      return ui::DecodePcx(bytes)
                 ? std::string()
                 : "the PCX file is damaged, cut short, too large or of a kind the installer cannot draw";
    case ui::PictureKind::Png: return PngProblem(bytes);
    case ui::PictureKind::Jpeg: return JpegProblem(bytes);
    case ui::PictureKind::Gif: return GifProblem(bytes);
    case ui::PictureKind::Ico: return IconFileProblem(bytes, "ICO");
    case ui::PictureKind::Cur: return IconFileProblem(bytes, "cursor");
    case ui::PictureKind::None: break;
  }
  return std::string("not a picture the installer can show (BMP, PNG, JPEG, GIF, PCX or ICO)") +
         (bytes.starts_with("MZ") ? "; it looks like a Windows program" : "");
}

}  // namespace onesetup::pictures

// BMP and PCX by our own decoders, PNG and JPEG through libpng and libjpeg, GIF through the OLE
// picture loader, ICO and CUR through the icon functions.
#include "ui/cover_picture_win.h"

#include <ole2.h>
#include <olectl.h>

#include <cstring>
#include <vector>

#include "ui/dpi_scale.h"
#include "ui/icon_directory.h"
#include "ui/library_decoders.h"
#include "ui/picture_format.h"
#include "ui/picture_scale.h"

namespace onesetup::ui {
namespace {

// Selects an object into a device context for the life of the selection.
class DcSelection {
 public:
  // The object that was selected before is kept so that the destructor can put it back. A bitmap
  // still selected into a device context cannot be deleted.
  DcSelection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
  DcSelection(const DcSelection&) = delete;
  DcSelection& operator=(const DcSelection&) = delete;
  ~DcSelection() { SelectObject(dc_, previous_); }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// COLORREF keeps red in its low byte. This moves it to the 0xRRGGBB order that the decoders'
// pixels use, so RGB(0x12, 0x34, 0x56) gives 0x123456.
uint32_t RgbOf(COLORREF colour) { return GetRValue(colour) << 16 | GetGValue(colour) << 8 | GetBValue(colour); }

// A 32-bit top-down DIB section; `bits` receives its pixels.
platform::BitmapHandle CreatePictureBitmap(int32_t width, int32_t height, void** bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height makes the DIB top-down: row 0 is the top row, as in a Picture.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return platform::BitmapHandle(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0));
}

platform::BitmapHandle BitmapOf(const Picture& picture) {
  void* bits = nullptr;
  platform::BitmapHandle bitmap = CreatePictureBitmap(picture.width, picture.height, &bits);
  // The decoders' pixels share the 0x00RRGGBB layout of a 32-bit BI_RGB DIB, and 32-bit rows need
  // no padding, so one copy of the whole vector fills the section.
  if (bitmap && bits) std::memcpy(bits, picture.pixels.data(), picture.pixels.size() * sizeof(uint32_t));
  return bitmap;
}

// A bitmap filled with the background, then drawn on by `draw(dc)`.
template <typename Draw>
platform::BitmapHandle DrawnBitmap(int32_t width, int32_t height, COLORREF background, Draw draw) {
  void* bits = nullptr;
  platform::BitmapHandle bitmap = CreatePictureBitmap(width, height, &bits);
  if (!bitmap || !bits) return {};
  platform::MemoryDcHandle dc(CreateCompatibleDC(nullptr));
  if (!dc) return {};
  // Locals are destroyed in reverse order, so this selection ends before `dc` is deleted and
  // before `bitmap` is returned.
  DcSelection selection(dc.Get(), bitmap.Get());
  RECT all{0, 0, width, height};
  platform::BrushHandle brush(CreateSolidBrush(background));
  FillRect(dc.Get(), &all, brush.Get());
  // A failed draw drops the whole bitmap rather than returning one that holds only the background.
  if (!draw(dc.Get())) return {};
  // Batched GDI drawing must reach the DIB's memory before anyone reads its bits.
  GdiFlush();
  return bitmap;
}

platform::BitmapHandle DecodeIcon(std::string_view bytes, COLORREF background) {
  auto directory = ReadIconDirectory(bytes);
  if (!directory) return {};
  // Only the first directory entry is used. Its own header's size is checked before the system
  // parses the image.
  auto image = IconImageBytes(bytes, directory->entries.front());
  if (!image || !IconImageSizeAllowed(*image)) return {};
  std::vector<BYTE> data(image->begin(), image->end());
  platform::IconHandle icon(
      CreateIconFromResourceEx(data.data(), static_cast<DWORD>(data.size()), TRUE, 0x30000, 0, 0, LR_DEFAULTCOLOR));
  if (!icon) return {};
  ICONINFO info{};
  if (!GetIconInfo(icon.Get(), &info)) return {};
  // GetIconInfo creates both bitmaps for the caller, so both are wrapped to be freed.
  platform::BitmapHandle colour(info.hbmColor), mask(info.hbmMask);
  BITMAP size{};
  if (colour) {
    GetObjectW(colour.Get(), sizeof size, &size);
  } else {
    GetObjectW(mask.Get(), sizeof size, &size);
    // For example, a 32×64 mask stands for a 32×32 icon.
    size.bmHeight /= 2;  // a monochrome icon's mask holds both halves
  }
  if (!PictureSizeAllowed(size.bmWidth, size.bmHeight)) return {};
  return DrawnBitmap(size.bmWidth, size.bmHeight, background, [&](HDC dc) {
    // The icon is drawn through its mask onto the background fill, so its transparent parts show
    // `background`.
    return DrawIconEx(dc, 0, 0, icon.Get(), size.bmWidth, size.bmHeight, 0, nullptr, DI_NORMAL) != FALSE;
  });
}

platform::BitmapHandle DecodeWithOle(std::string_view bytes, COLORREF background) {
  platform::GlobalMemory memory(GlobalAlloc(GMEM_MOVEABLE, bytes.size()));
  if (!memory) return {};
  if (void* target = GlobalLock(memory.Get())) {
    std::memcpy(target, bytes.data(), bytes.size());
    GlobalUnlock(memory.Get());
  }
  platform::ComPointer<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(memory.Get(), TRUE, stream.Receive()))) return {};
  // The ownership of the memory passes to the stream only once the stream exists. On failure it
  // stays with `memory`.
  memory.Detach();  // the stream frees it
  platform::ComPointer<IPicture> picture;
  if (FAILED(OleLoadPicture(stream.Get(), static_cast<LONG>(bytes.size()), FALSE, IID_IPicture, picture.Receive())))
    return {};
  OLE_XSIZE_HIMETRIC hmWidth = 0;
  OLE_YSIZE_HIMETRIC hmHeight = 0;
  if (FAILED(picture->get_Width(&hmWidth)) || FAILED(picture->get_Height(&hmHeight))) return {};
  int width = 0, height = 0;
  {
    platform::ScreenDcHandle screen(GetDC(nullptr));
    // HIMETRIC counts hundredths of a millimetre, 2540 to the inch, so 2540 HIMETRIC at 96 DPI
    // gives 96 pixels.
    width = MulDiv(hmWidth, GetDeviceCaps(screen.Get(), LOGPIXELSX), 2540);
    height = MulDiv(hmHeight, GetDeviceCaps(screen.Get(), LOGPIXELSY), 2540);
  }
  if (!PictureSizeAllowed(width, height)) return {};
  return DrawnBitmap(width, height, background, [&](HDC dc) {
    // The source rectangle starts at the bottom with a negative height, following IPicture's
    // HIMETRIC convention, which draws the picture upright.
    return SUCCEEDED(picture->Render(dc, 0, 0, width, height, 0, hmHeight, hmWidth, -hmHeight, nullptr));
  });
}

}  // namespace

platform::BitmapHandle DecodeCoverPicture(std::string_view bytes, COLORREF background) {
  std::optional<Picture> picture;
  // BMP, PCX, PNG and JPEG yield pixels that are copied into a new DIB. GIF, ICO and CUR are drawn
  // by the system onto a background-filled bitmap.
  switch (RecognisePicture(bytes)) {
    case PictureKind::Bmp: picture = DecodeBmp(bytes); break;
    case PictureKind::Pcx: picture = DecodePcx(bytes); break;
    // Only PNG takes the background as a colour value, in 0xRRGGBB order.
    case PictureKind::Png: picture = DecodePng(bytes, RgbOf(background)); break;
    case PictureKind::Jpeg: picture = DecodeJpeg(bytes); break;
    case PictureKind::Gif: return DecodeWithOle(bytes, background);
    case PictureKind::Ico:
    case PictureKind::Cur: return DecodeIcon(bytes, background);
    case PictureKind::None: return {};
  }
  if (!picture) return {};
  return BitmapOf(*picture);
}

platform::BitmapHandle ScaleCoverPicture(HBITMAP picture, uint32_t dpi, int32_t keepWidth, int32_t keepHeight) {
  DIBSECTION section{};
  // Only a 32-bit DIB section whose pixels are in memory is accepted, which is what
  // DecodeCoverPicture makes.
  if (GetObjectW(picture, sizeof section, &section) != sizeof section || !section.dsBm.bmBits ||
      section.dsBm.bmBitsPixel != 32)
    return {};
  // The filter reads the section's pixels in place: only the rows and columns that the kept part
  // samples are touched, however large the picture.
  PixelView own{static_cast<const uint32_t*>(section.dsBm.bmBits), section.dsBm.bmWidth, section.dsBm.bmHeight};
  // Pending GDI drawing must be flushed before the section's pixels are read directly.
  GdiFlush();
  // For example, a 94×300 picture at 144 DPI becomes 141×450, of which only keepWidth×keepHeight
  // pixels are produced.
  Picture scaled = ScalePixels(own, ScaleForDpi(own.width, dpi), ScaleForDpi(own.height, dpi), keepWidth, keepHeight);
  if (scaled.pixels.empty()) return {};
  return BitmapOf(scaled);
}

}  // namespace onesetup::ui

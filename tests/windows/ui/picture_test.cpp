// Cover pictures and window icons decoded on Windows: every kind through its decoder (our BMP and
// PCX code, libpng, libjpeg, the OLE picture loader, the icon functions), the malformed cases, and
// the window's icon choice made into real icons.
#include <gtest/gtest.h>
#include <windows.h>
#include <ole2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/driver/driver.h"
#include "ui/cover_picture_win.h"
#include "ui/window_icon_win.h"

namespace onesetup::ui {
namespace {

constexpr COLORREF kBackground = RGB(0x12, 0x34, 0x56);

std::string ReadPicture(const std::string& name) {
  std::wstring path = driver::WindowsPathOfHostFile(std::string(ONESETUP_TEST_PICTURES) + "/" + name);
  std::ifstream file(std::filesystem::path(path), std::ios::binary);
  EXPECT_TRUE(file) << name;
  return std::string(std::istreambuf_iterator<char>(file), {});
}

struct Pixels {
  int width = 0, height = 0;
  std::vector<uint32_t> data;  // 0x00RRGGBB, top-down
  uint32_t At(int x, int y) const { return data.at(static_cast<size_t>(y) * width + x) & 0xFFFFFF; }
};

Pixels ReadBitmap(HBITMAP bitmap) {
  Pixels pixels;
  BITMAP info{};
  GetObjectW(bitmap, sizeof info, &info);
  pixels.width = info.bmWidth;
  pixels.height = info.bmHeight;
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = info.bmWidth;
  format.bmiHeader.biHeight = -info.bmHeight;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  pixels.data.resize(static_cast<size_t>(info.bmWidth) * info.bmHeight);
  HDC screen = GetDC(nullptr);
  GetDIBits(screen, bitmap, 0, info.bmHeight, pixels.data.data(), &format, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  return pixels;
}

// Channels within `tolerance` (JPEG is lossy).
bool Near(uint32_t actual, uint32_t expected, int tolerance) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((actual >> shift) & 0xFF) - static_cast<int>((expected >> shift) & 0xFF)) > tolerance)
      return false;
  return true;
}

class PictureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  static void TearDownTestSuite() { CoUninitialize(); }
};

TEST_F(PictureTest, EveryKindDecodesAtItsOwnSize) {
  constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kBack = 0x123456;
  struct Case {
    const char* file;
    int width, height;
    int tolerance;
    uint32_t topLeft = kRed;
  } cases[] = {
      {"tile.bmp", 20, 30, 0},        {"cover8.bmp", 6, 4, 0},         {"cover32.bmp", 6, 4, 0},
      {"rle8.bmp", 6, 4, 0},          {"cover8.pcx", 6, 4, 0},         {"cover24.pcx", 6, 4, 0},
      {"cover.gif", 6, 4, 0},         {"cover.jpg", 16, 16, 40},       {"cover.ico", 16, 16, 0},
      {"cover.png", 6, 4, 0, kBack},  // its top-left pixel is transparent
      {"subsampled.jpg", 16, 16, 40}, {"progressive.jpg", 16, 16, 40}, {"interlaced.png", 16, 16, 0},
      {"palette.png", 6, 4, 0},       {"deep.png", 6, 4, 0},
  };
  for (const Case& c : cases) {
    platform::BitmapHandle bitmap = DecodeCoverPicture(ReadPicture(c.file), kBackground);
    ASSERT_TRUE(bitmap) << c.file;
    Pixels pixels = ReadBitmap(bitmap.Get());
    EXPECT_EQ(pixels.width, c.width) << c.file;
    EXPECT_EQ(pixels.height, c.height) << c.file;
    EXPECT_TRUE(Near(pixels.At(0, 0), c.topLeft, c.tolerance)) << c.file << std::hex << " " << pixels.At(0, 0);
    EXPECT_TRUE(Near(pixels.At(0, c.height - 1), kRed, c.tolerance)) << c.file;
    EXPECT_TRUE(Near(pixels.At(c.width - 1, c.height - 1), kBlue, c.tolerance)) << c.file;
  }
  // A grey JPEG: both halves as grey as the colours they were made from.
  {
    platform::BitmapHandle grey = DecodeCoverPicture(ReadPicture("grey.jpg"), kBackground);
    ASSERT_TRUE(grey);
    Pixels pixels = ReadBitmap(grey.Get());
    EXPECT_EQ(pixels.width, 16);
    uint32_t left = pixels.At(0, 8), right = pixels.At(15, 8);
    EXPECT_TRUE(Near(left, (left & 0xFF) * 0x010101, 2)) << std::hex << left;
    EXPECT_GT(left & 0xFF, (right & 0xFF) + 20) << std::hex << left << " " << right;  // red is lighter than blue
  }
  // A cursor is an icon file of type 2.
  std::string cursor = ReadPicture("cover.ico");
  cursor[2] = 2;
  platform::BitmapHandle bitmap = DecodeCoverPicture(cursor, kBackground);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(ReadBitmap(bitmap.Get()).At(15, 15), kBlue);
}

TEST_F(PictureTest, MalformedPicturesAreDropped) {
  auto half = [](const std::string& bytes) { return bytes.substr(0, bytes.size() / 2); };
  std::string png = ReadPicture("cover.png");
  std::string corruptPng = png;
  corruptPng[png.size() / 2] ^= 0x55;  // fails the chunk's CRC
  std::string icoPastEnd = ReadPicture("cover.ico");
  icoPastEnd[21] = 0x7F;  // image offset far past the end
  std::string hugePng = png;
  hugePng[16] = 0x7F;  // width 2^31
  std::string hugeIco = ReadPicture("cover.ico");
  hugeIco[22 + 4 + 2] = 0x7F;  // the image's own bitmap header: width of millions
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"unknown bytes", "hello, world"},
      {"BMP cut short", half(ReadPicture("tile.bmp"))},
      {"PCX cut short", half(ReadPicture("cover24.pcx"))},
      {"PNG cut short", half(png)},
      {"PNG with a damaged chunk", corruptPng},
      {"PNG too large", hugePng},
      {"JPEG cut short", half(ReadPicture("cover.jpg"))},
      {"JPEG signature only", "\xFF\xD8\xFF"},
      {"GIF cut short", ReadPicture("cover.gif").substr(0, 12)},
      {"ICO image past the end", icoPastEnd},
      {"ICO image too large", hugeIco},
      {"ICO header only", std::string("\0\0\1\0\1\0", 6)},
  };
  for (const Case& c : cases) EXPECT_FALSE(DecodeCoverPicture(c.bytes, kBackground)) << c.name;
}

// An ICO file whose images are 32-bit bitmaps of one colour each, with the given width bytes and
// colour-count bytes.
struct IconSpec {
  int width;
  int colours;
  uint32_t colour;  // 0x00RRGGBB
};

std::string MakeIco(const std::vector<IconSpec>& images) {
  std::string bytes = {0, 0, 1, 0, static_cast<char>(images.size()), 0};
  std::string data;
  size_t offset = 6 + 16 * images.size();
  auto put32 = [](std::string& out, uint32_t value) {
    for (int b = 0; b < 4; ++b) out += static_cast<char>(value >> (8 * b));
  };
  for (const IconSpec& image : images) {
    std::string dib;
    put32(dib, 40);
    put32(dib, static_cast<uint32_t>(image.width));
    put32(dib, static_cast<uint32_t>(image.width * 2));
    dib += std::string("\1\0\x20\0", 4);
    dib += std::string(24, '\0');
    for (int i = 0; i < image.width * image.width; ++i) put32(dib, image.colour | 0xFF000000u);
    dib += std::string(static_cast<size_t>(((image.width + 31) / 32) * 4 * image.width), '\0');  // mask
    std::string entry = {static_cast<char>(image.width),
                         static_cast<char>(image.width),
                         static_cast<char>(image.colours),
                         0,
                         1,
                         0,
                         32,
                         0};
    put32(entry, static_cast<uint32_t>(dib.size()));
    put32(entry, static_cast<uint32_t>(offset + data.size()));
    bytes += entry;
    data += dib;
  }
  return bytes + data;
}

struct IconLook {
  int width = 0;
  uint32_t colour = 0;
};

std::optional<IconLook> LookOf(HICON icon) {
  if (!icon) return std::nullopt;
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return std::nullopt;
  Pixels pixels = ReadBitmap(info.hbmColor);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return IconLook{pixels.width, pixels.At(pixels.width / 2, pixels.height / 2)};
}

TEST_F(PictureTest, WindowIconsByTheWidthAndColourRule) {
  constexpr uint32_t kA = 0xAA0000, kB = 0x00BB00, kC = 0x0000CC;
  using F = IconFallback;
  struct Case {
    const char* name;
    std::vector<IconSpec> images;
    F fallback;
    int bigSize, smallSize;  // what the system asks for at the window's DPI
    std::optional<IconLook> big, small;
  } cases[] = {
      {"32 and 16 pixels of 16 colours",
       {{48, 16, kA}, {32, 16, kB}, {16, 16, kC}},
       F::kLastEntry,
       32,
       16,
       IconLook{32, kB},
       IconLook{16, kC}},
      {"96 DPI, all true colour: the last image for both",
       {{16, 0, kA}, {32, 0, kB}, {48, 0, kC}},
       F::kLastEntry,
       32,
       16,
       IconLook{48, kC},
       IconLook{48, kC}},
      {"the first 32-pixel match",
       {{32, 16, kA}, {32, 16, kB}},
       F::kLastEntry,
       32,
       16,
       IconLook{32, kA},
       IconLook{32, kB}},
      {"150 %: 48 and 24 asked for, 32 the larger of two equally near",
       {{16, 0, kA}, {32, 0, kB}, {48, 0, kC}},
       F::kNearestWidth,
       48,
       24,
       IconLook{48, kC},
       IconLook{32, kB}},
  };
  for (const Case& c : cases) {
    WindowIcons icons = MakeWindowIcons(MakeIco(c.images), c.bigSize, c.smallSize, c.fallback);
    auto big = LookOf(icons.big.Get()), small = LookOf(icons.small.Get());
    ASSERT_TRUE(big && small) << c.name;
    EXPECT_EQ(big->width, c.big->width) << c.name;
    EXPECT_EQ(big->colour, c.big->colour) << c.name;
    EXPECT_EQ(small->width, c.small->width) << c.name;
    EXPECT_EQ(small->colour, c.small->colour) << c.name;
  }
}

TEST_F(PictureTest, WindowIconsFromBadBytes) {
  // Not an icon file: neither icon (the window keeps its default icon).
  for (std::string bytes : {std::string(), std::string("BM not an icon"), std::string("\0\0\1\0\0\0", 6)}) {
    WindowIcons icons = MakeWindowIcons(bytes, 32, 16, IconFallback::kLastEntry);
    EXPECT_FALSE(icons.big);
    EXPECT_FALSE(icons.small);
  }
  // The small icon's image lies past the end: only the large one.
  std::string ico = MakeIco({{32, 16, 0xAA0000}, {16, 16, 0x00BB00}});
  ico[6 + 16 + 12 + 3] = 0x7F;
  WindowIcons icons = MakeWindowIcons(ico, 32, 16, IconFallback::kLastEntry);
  EXPECT_TRUE(icons.big);
  EXPECT_FALSE(icons.small);
  // A drawn icon file with a single 48-pixel image.
  icons = MakeWindowIcons(ReadPicture("green48.ico"), 32, 16, IconFallback::kLastEntry);
  auto big = LookOf(icons.big.Get());
  ASSERT_TRUE(big);
  EXPECT_EQ(big->width, 48);
  EXPECT_EQ(big->colour, 0x20A040u);
}

}  // namespace
}  // namespace onesetup::ui

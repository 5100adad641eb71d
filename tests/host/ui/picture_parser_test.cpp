// The portable picture parsers: signature recognition, BMP and PCX decoding of drawn and of
// hand-made files, and the malformed files that must be refused without a crash.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "ui/picture_format.h"

namespace onesetup::ui {
namespace {

constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00, kBlack = 0, kWhite = 0xFFFFFF;

std::string ReadPicture(const std::string& name) {
  std::ifstream file(std::string(ONESETUP_TEST_PICTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(file) << name;
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void PutU16(std::string& bytes, size_t at, uint32_t value) {
  if (bytes.size() < at + 2) bytes.resize(at + 2);
  bytes[at] = static_cast<char>(value), bytes[at + 1] = static_cast<char>(value >> 8);
}
void PutU32(std::string& bytes, size_t at, uint32_t value) {
  PutU16(bytes, at, value & 0xFFFF);
  PutU16(bytes, at + 2, value >> 16);
}

// A BMP with a 40-byte header; `extra` (masks, palette) follows the header, then the pixels.
struct BmpLayout {
  int32_t width = 2;
  int32_t height = 2;
  uint16_t bitCount = 24;
  uint32_t compression = 0;
  uint32_t coloursUsed = 0;
  std::string extra;
  std::string pixels;
};

std::string MakeBmp(const BmpLayout& layout) {
  std::string bytes = "BM";
  PutU32(bytes, 2, 0);
  PutU32(bytes, 6, 0);
  PutU32(bytes, 10, static_cast<uint32_t>(14 + 40 + layout.extra.size()));
  PutU32(bytes, 14, 40);
  PutU32(bytes, 18, static_cast<uint32_t>(layout.width));
  PutU32(bytes, 22, static_cast<uint32_t>(layout.height));
  PutU16(bytes, 26, 1);
  PutU16(bytes, 28, layout.bitCount);
  PutU32(bytes, 30, layout.compression);
  PutU32(bytes, 34, static_cast<uint32_t>(layout.pixels.size()));
  PutU32(bytes, 38, 2835);
  PutU32(bytes, 42, 2835);
  PutU32(bytes, 46, layout.coloursUsed);
  PutU32(bytes, 50, 0);
  return bytes + layout.extra + layout.pixels;
}

std::string Palette(std::initializer_list<uint32_t> colours) {
  std::string bytes;
  for (uint32_t colour : colours) {
    bytes += static_cast<char>(colour), bytes += static_cast<char>(colour >> 8);
    bytes += static_cast<char>(colour >> 16), bytes += '\0';
  }
  return bytes;
}

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values) bytes += static_cast<char>(value);
  return bytes;
}

uint32_t PixelAt(const Picture& picture, int x, int y) {
  return picture.pixels.at(static_cast<size_t>(y) * picture.width + x);
}

TEST(RecognisePicture, TellsEveryKindBySignature) {
  struct Case {
    std::string bytes;
    PictureKind kind;
  } cases[] = {
      {"BM....", PictureKind::Bmp},
      {"\xFF\xD8\xFF\xE0", PictureKind::Jpeg},
      {"\x89PNG\r\n\x1A\n....", PictureKind::Png},
      {"GIF87a..", PictureKind::Gif},
      {"GIF89a..", PictureKind::Gif},
      {"GIF88a..", PictureKind::None},
      {std::string("\0\0\1\0\1\0", 6), PictureKind::Ico},
      {std::string("\0\0\2\0\1\0", 6), PictureKind::Cur},
      {std::string("\0\0\3\0\1\0", 6), PictureKind::None},
      {"\x0A\x05\x01\x08" + std::string(124, '\0'), PictureKind::Pcx},
      {"\x0A\x05\x01\x08" + std::string(20, '\0'), PictureKind::None},   // shorter than its header
      {"\x0A\x07\x01\x08" + std::string(124, '\0'), PictureKind::None},  // unknown version
      {"", PictureKind::None},
      {"B", PictureKind::None},
      {"not a picture", PictureKind::None},
  };
  for (const Case& c : cases) EXPECT_EQ(RecognisePicture(c.bytes), c.kind) << c.bytes;
}

TEST(DecodeBmp, DrawnFilesOfSeveralVariants) {
  struct Case {
    const char* file;
    int width, height;
  } cases[] = {{"tile.bmp", 20, 30}, {"cover8.bmp", 6, 4}, {"cover32.bmp", 6, 4}};
  for (const Case& c : cases) {
    auto picture = DecodeBmp(ReadPicture(c.file));
    ASSERT_TRUE(picture) << c.file;
    EXPECT_EQ(picture->width, c.width) << c.file;
    EXPECT_EQ(picture->height, c.height) << c.file;
    // Red left half, blue right half, in the top and in the bottom row.
    for (int y : {0, c.height - 1}) {
      EXPECT_EQ(PixelAt(*picture, 0, y), kRed) << c.file;
      EXPECT_EQ(PixelAt(*picture, c.width - 1, y), kBlue) << c.file;
    }
  }
}

TEST(DecodeBmp, HandMadeVariants) {
  // Bottom-up rows unless the height is negative; rows padded to four bytes.
  // clang-format off
  struct Case {
    const char* name;
    BmpLayout layout;
    uint32_t topLeft, topRight, bottomLeft;
  } cases[] = {
      {"24-bit bottom-up", {2, 2, 24, 0, 0, "", Bytes({0, 255, 0, 255, 255, 255, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0})},
       kRed, kBlue, kGreen},
      {"24-bit top-down", {2, -2, 24, 0, 0, "", Bytes({0, 0, 255, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0})},
       kRed, kBlue, kGreen},
      {"4-bit palette", {3, 1, 4, 0, 3, Palette({kRed, kBlue, kGreen}), Bytes({0x01, 0x20, 0, 0})}, kRed, kGreen,
       kRed},
      {"1-bit palette", {3, 1, 1, 0, 2, Palette({kBlack, kWhite}), Bytes({0b10100000, 0, 0, 0})}, kWhite, kWhite,
       kWhite},
      {"16-bit 5-5-5", {2, 1, 16, 0, 0, "", Bytes({0x00, 0x7C, 0x1F, 0x00})}, kRed, kBlue, kRed},
      {"16-bit 5-6-5 masks", {2, 1, 16, 3, 0, Bytes({0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0}),
                              Bytes({0xE0, 0x07, 0x00, 0xF8})}, kGreen, kRed, kGreen},
      {"palette index past the palette draws black",
       {2, 1, 8, 0, 2, Palette({kRed, kBlue}), Bytes({1, 200, 0, 0})}, kBlue, kBlack, kBlue},
  };
  // clang-format on
  for (const Case& c : cases) {
    auto picture = DecodeBmp(MakeBmp(c.layout));
    ASSERT_TRUE(picture) << c.name;
    EXPECT_EQ(PixelAt(*picture, 0, 0), c.topLeft) << c.name;
    EXPECT_EQ(PixelAt(*picture, picture->width - 1, 0), c.topRight) << c.name;
    EXPECT_EQ(PixelAt(*picture, 0, picture->height - 1), c.bottomLeft) << c.name;
  }
}

TEST(DecodeBmp, RunLengthEncoding) {
  // RLE8, 4 x 2, bottom row first: runs "1 1" and "2 2", end of line; a delta to x 2 of the top
  // row and an absolute run "1 2 1" (its last pixel falls outside and is clipped; padded to a
  // word); end of bitmap. The top row's first two pixels are never reached and keep index 0.
  BmpLayout rle8{
      4, 2, 8, 1, 3, Palette({kBlack, kRed, kBlue}), Bytes({2, 1, 2, 2, 0, 0, 0, 2, 2, 0, 0, 3, 1, 2, 1, 0, 0, 1})};
  auto picture = DecodeBmp(MakeBmp(rle8));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixels, (std::vector<uint32_t>{kBlack, kBlack, kRed, kBlue, kRed, kRed, kBlue, kBlue}));

  // RLE4, 4 x 1: a run of alternating nibbles 1, 2, 1, then a run of one pixel 2.
  BmpLayout rle4{4, 1, 4, 2, 3, Palette({kBlack, kRed, kBlue}), Bytes({3, 0x12, 1, 0x20, 0, 1})};
  picture = DecodeBmp(MakeBmp(rle4));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixels, (std::vector<uint32_t>{kRed, kBlue, kRed, kBlue}));

  // ImageMagick's own run-length encoding.
  picture = DecodeBmp(ReadPicture("rle8.bmp"));
  ASSERT_TRUE(picture);
  EXPECT_EQ(PixelAt(*picture, 0, 0), kRed);
  EXPECT_EQ(PixelAt(*picture, picture->width - 1, picture->height - 1), kBlue);
}

TEST(DecodeBmp, RefusesMalformedFiles) {
  std::string good = MakeBmp({2, 2, 24, 0, 0, "", std::string(16, '\0')});
  auto with = [&](size_t at, uint32_t value) {
    std::string bytes = good;
    PutU32(bytes, at, value);
    return bytes;
  };
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"only the signature", "BM"},
      {"header cut short", good.substr(0, 30)},
      {"last row cut short", good.substr(0, good.size() - 1)},
      {"pixels offset past the end", with(10, 100000)},
      {"header size past the end", with(14, 5000)},
      {"header size 20", with(14, 20)},
      {"width 0", with(18, 0)},
      {"height 0", with(22, 0)},
      {"negative width", with(18, static_cast<uint32_t>(-2))},
      {"height of INT_MIN", with(22, 0x80000000u)},
      {"width beyond the limit", with(18, 100000)},
      {"16384 x 16384: too many pixels", MakeBmp({16384, 16384, 24, 0, 0, "", ""})},
      {"bit count 7", MakeBmp({2, 2, 7, 0, 0, "", std::string(16, '\0')})},
      {"unknown compression", with(30, 9)},
      {"bit fields on 24 bits", with(30, 3)},
      {"bit-field masks past the end", MakeBmp({1, 1, 32, 3, 0, "", ""}).substr(0, 58)},
      {"palette past the end", MakeBmp({2, 2, 8, 0, 200, Palette({kRed}), std::string(8, '\0')})},
      {"run-length without its end code", MakeBmp({4, 1, 8, 1, 2, Palette({kRed, kBlue}), Bytes({2, 1})})},
      {"run-length absolute run past the end", MakeBmp({4, 1, 8, 1, 2, Palette({kRed, kBlue}), Bytes({0, 9, 1})})},
      {"run-length top-down", MakeBmp({4, -1, 8, 1, 2, Palette({kRed, kBlue}), Bytes({0, 1})})},
      {"run-length with 24 bits", MakeBmp({4, 1, 24, 1, 0, "", Bytes({0, 1})})},
  };
  for (const Case& c : cases) EXPECT_FALSE(DecodeBmp(c.bytes)) << c.name;
}

// An OS/2 bitmap: the 12-byte core header, 16-bit sizes and a palette of 3-byte entries.
std::string MakeCoreBmp() {
  std::string bytes = "BM";
  PutU32(bytes, 2, 0);
  PutU32(bytes, 6, 0);
  PutU32(bytes, 10, 14 + 12 + 2 * 3);
  PutU32(bytes, 14, 12);
  PutU16(bytes, 18, 2);  // width
  PutU16(bytes, 20, 2);  // height
  PutU16(bytes, 22, 1);  // planes
  PutU16(bytes, 24, 1);  // bits per pixel
  return bytes + Bytes({0, 0, 0, 0xFF, 0xFF, 0xFF}) + Bytes({0x40, 0, 0, 0, 0x80, 0, 0, 0});
}

// Every header field, mask, palette entry and pixel row lies in the file or the picture is
// refused: each cut of a valid file of every header variant decodes to nothing, from a buffer of
// exactly the cut's size, so a read past a field shows under a memory checker.
TEST(DecodeBmp, RefusesEveryCutOfEachHeaderVariant) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"OS/2 core header, 1 bit", MakeCoreBmp()},
      {"40-byte header, 24 bits", MakeBmp({2, 2, 24, 0, 0, "", std::string(16, '\0')})},
      {"40-byte header, 8-bit palette", MakeBmp({2, 2, 8, 0, 2, Palette({kRed, kBlue}), std::string(8, '\1')})},
      {"40-byte header, bit-field masks after it",
       MakeBmp({1, 1, 32, 3, 0, Palette({0xFF0000, 0xFF00, 0xFF}).substr(0, 12), std::string(4, '\0')})},
      {"run-length 8", MakeBmp({4, 1, 8, 1, 2, Palette({kRed, kBlue}), Bytes({4, 1, 0, 1})})},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(DecodeBmp(c.bytes)) << c.name << ": the whole file decodes";
    for (size_t size = 0; size < c.bytes.size(); ++size) {
      auto exact = std::make_unique<char[]>(size);
      std::memcpy(exact.get(), c.bytes.data(), size);
      EXPECT_FALSE(DecodeBmp(std::string_view(exact.get(), size))) << c.name << " cut to " << size << " bytes";
    }
  }
}

// A PCX header for `width` x `height` at `bitsPerPixel` and `planes`.
std::string PcxHeader(int width, int height, int bitsPerPixel, int planes, int bytesPerLine) {
  std::string bytes(128, '\0');
  bytes[0] = 0x0A, bytes[1] = 5, bytes[2] = 1, bytes[3] = static_cast<char>(bitsPerPixel);
  PutU16(bytes, 8, static_cast<uint32_t>(width - 1));
  PutU16(bytes, 10, static_cast<uint32_t>(height - 1));
  bytes[65] = static_cast<char>(planes);
  PutU16(bytes, 66, static_cast<uint32_t>(bytesPerLine));
  return bytes;
}

TEST(DecodePcx, DrawnFilesOfSeveralVariants) {
  for (const char* file : {"cover8.pcx", "cover24.pcx"}) {
    auto picture = DecodePcx(ReadPicture(file));
    ASSERT_TRUE(picture) << file;
    EXPECT_EQ(picture->width, 6);
    EXPECT_EQ(picture->height, 4);
    EXPECT_EQ(PixelAt(*picture, 0, 0), kRed) << file;
    EXPECT_EQ(PixelAt(*picture, 5, 3), kBlue) << file;
  }
}

TEST(DecodePcx, HandMadeVariants) {
  // True colour 2 x 1 with a run crossing from one plane into the next: planes R "FF 00", G "00 00",
  // B "00 FF" encoded as FF, run of 3 zeros, FF (0xC1 marks a literal byte of 0xC0 or more).
  std::string trueColour = PcxHeader(2, 1, 8, 3, 2) + Bytes({0xC1, 0xFF, 0xC3, 0x00, 0x00, 0xC1, 0xFF});
  auto picture = DecodePcx(trueColour);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixels, (std::vector<uint32_t>{kRed, kBlue}));

  // 16 colours in nibbles from the header palette: index 1 red, index 2 blue.
  std::string nibbles = PcxHeader(2, 1, 4, 1, 2);
  nibbles[16 + 3] = static_cast<char>(0xFF);
  nibbles[16 + 8] = static_cast<char>(0xFF);
  picture = DecodePcx(nibbles + Bytes({0x12, 0x00}));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixels, (std::vector<uint32_t>{kRed, kBlue}));

  // 256 colours with the palette at the end: index 0 green, index 1 red.
  std::string palette = Bytes({0x0C, 0, 255, 0, 255, 0, 0}) + std::string(254 * 3, '\0');
  picture = DecodePcx(PcxHeader(2, 1, 8, 1, 2) + Bytes({0x00, 0x01}) + palette);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixels, (std::vector<uint32_t>{kGreen, kRed}));
}

TEST(DecodePcx, RefusesMalformedFiles) {
  std::string palette = Bytes({0x0C}) + std::string(768, '\0');
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"header only", PcxHeader(2, 2, 8, 3, 2)},
      {"data cut short", PcxHeader(2, 2, 8, 3, 2) + Bytes({1, 2, 3})},
      {"run marker as the last byte", PcxHeader(2, 1, 8, 3, 2) + Bytes({0xC6})},
      {"256 colours without the end palette", PcxHeader(2, 1, 8, 1, 2) + std::string(900, '\0')},
      {"end palette without its marker", PcxHeader(2, 1, 8, 1, 2) + Bytes({0, 0, 0}) + std::string(768, '\0')},
      {"bytes per line below the width", PcxHeader(20, 1, 8, 1, 2) + std::string(40, '\0') + palette},
      {"2 bits per pixel", PcxHeader(2, 1, 2, 1, 2) + std::string(10, '\0')},
      {"5 planes", PcxHeader(2, 1, 8, 5, 2) + std::string(10, '\0')},
      {"beyond the size limit", PcxHeader(65535, 65535, 8, 3, 65535) + std::string(100, '\0')},
  };
  for (const Case& c : cases) EXPECT_FALSE(DecodePcx(c.bytes)) << c.name;
  // The maximum end below the minimum end: a negative width.
  std::string inverted = PcxHeader(2, 1, 8, 3, 2);
  PutU16(inverted, 4, 10);
  EXPECT_FALSE(DecodePcx(inverted + std::string(12, '\0')));
}

TEST(PictureSizeAllowed, Limits) {
  EXPECT_TRUE(PictureSizeAllowed(1, 1));
  EXPECT_TRUE(PictureSizeAllowed(4096, 4096));
  EXPECT_FALSE(PictureSizeAllowed(0, 5));
  EXPECT_FALSE(PictureSizeAllowed(5, -1));
  EXPECT_FALSE(PictureSizeAllowed(kMaxPictureSide + 1, 1));
  EXPECT_FALSE(PictureSizeAllowed(kMaxPictureSide, kMaxPictureSide));
}

}  // namespace
}  // namespace onesetup::ui

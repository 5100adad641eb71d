// The cover's smooth scaling: hand-worked bilinear values, the same size kept exactly, and the kept
// top-left part equal to that part of the whole.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "ui/picture_scale.h"

namespace onesetup::ui {
namespace {

constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF;

Picture Make(int32_t width, int32_t height, std::vector<uint32_t> pixels) { return Picture{width, height, pixels}; }

TEST(ScalePicture, BilinearAtPixelCentres) {
  struct Case {
    const char* name;
    Picture source;
    int32_t width, height;
    std::vector<uint32_t> expected;  // the first row
  } cases[] = {
      // Centres at -0.25 (kept at 0), 0.25, 0.75, 1.25 (kept at 1) of the source row.
      {"red | blue, twice as wide", Make(2, 1, {kRed, kBlue}), 4, 1, {kRed, 0xBF0040, 0x4000BF, kBlue}},
      // Centres at 0.5 and 2.5: halfway between two source pixels each.
      {"four to two", Make(4, 1, {kRed, kBlue, 0x00FF00, 0x00FF00}), 2, 1, {0x800080, 0x00FF00}},
      {"the same size is the picture itself", Make(3, 1, {kRed, 0x123456, kBlue}), 3, 1, {kRed, 0x123456, kBlue}},
      {"one pixel fills any size", Make(1, 1, {0x123456}), 3, 2, {0x123456, 0x123456, 0x123456}},
  };
  for (const Case& c : cases) {
    Picture scaled = ScalePicture(c.source, c.width, c.height, c.width, c.height);
    ASSERT_EQ(scaled.width, c.width) << c.name;
    ASSERT_EQ(scaled.height, c.height) << c.name;
    std::vector<uint32_t> row(scaled.pixels.begin(), scaled.pixels.begin() + c.width);
    EXPECT_EQ(row, c.expected) << c.name;
  }
}

TEST(ScalePicture, VerticalBlendingAndTheKeptPart) {
  // A 2 x 2 chequer scaled to 5 x 7: the kept 3 x 4 corner is the corner of the whole.
  Picture chequer = Make(2, 2, {kRed, kBlue, kBlue, kRed});
  Picture whole = ScalePicture(chequer, 5, 7, 5, 7);
  Picture corner = ScalePicture(chequer, 5, 7, 3, 4);
  ASSERT_EQ(corner.width, 3);
  ASSERT_EQ(corner.height, 4);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(corner.pixels[y * 3 + x], whole.pixels[y * 5 + x]) << x << "," << y;
  EXPECT_EQ(whole.pixels.front(), kRed);
  EXPECT_EQ(whole.pixels[6 * 5], kBlue);          // bottom-left
  EXPECT_EQ(whole.pixels[3 * 5 + 2], 0x800080u);  // the middle blends all four equally
  // A keep larger than the picture keeps the whole.
  EXPECT_EQ(ScalePicture(chequer, 5, 7, 500, 700).pixels, whole.pixels);
}

TEST(ScalePicture, NothingForEmptySizes) {
  Picture one = Make(1, 1, {kRed});
  EXPECT_TRUE(ScalePicture(one, 0, 5, 5, 5).pixels.empty());
  EXPECT_TRUE(ScalePicture(one, 5, 5, 5, -1).pixels.empty());
  EXPECT_TRUE(ScalePicture(Picture{}, 5, 5, 5, 5).pixels.empty());
}

// The window scales the cover straight from its bitmap's pixels: only the rows that the kept part
// samples may be read. Here the picture's address range is reserved whole but only its first rows
// are readable: a scaler that copied or read the whole picture would fault.
TEST(ScalePixels, ReadsOnlyTheRowsTheKeptPartSamples) {
  constexpr int32_t kWidth = 4096, kHeight = 16384, kReadableRows = 8;
  const size_t size = size_t{kWidth} * kHeight * sizeof(uint32_t);
  const size_t readable = size_t{kReadableRows} * kWidth * sizeof(uint32_t);
  void* block = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(block, MAP_FAILED);
  ASSERT_EQ(mprotect(block, readable, PROT_READ | PROT_WRITE), 0);
  auto* pixels = static_cast<uint32_t*>(block);
  for (size_t i = 0; i < readable / sizeof(uint32_t); ++i) pixels[i] = i % 2 ? kRed : kBlue;
  // Twice the size, of which a 16 x 8 corner is kept: it samples the first four source rows.
  Picture corner = ScalePixels({pixels, kWidth, kHeight}, 2 * kWidth, 2 * kHeight, 16, 8);
  ASSERT_EQ(corner.width, 16);
  ASSERT_EQ(corner.height, 8);
  EXPECT_EQ(corner.pixels.front(), kBlue);
  munmap(block, size);
}

}  // namespace
}  // namespace onesetup::ui

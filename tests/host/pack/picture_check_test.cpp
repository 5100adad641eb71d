// Icon and cover files: what the installer can show passes, anything else is named.
#include <gtest/gtest.h>

#include "pack/picture_check.h"
#include "pack_test_support.h"

namespace onesetup::pictures {
namespace {

using onesetup::testing::SampleBmp;
using onesetup::testing::SampleIcon;

std::string Png(uint32_t width, uint32_t height, bool withEnd = true) {
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  std::string png("\x89PNG\r\n\x1A\n", 8);
  png += be32(13) + "IHDR" + be32(width) + be32(height) + std::string("\x08\x02\0\0\0", 5) + be32(0);
  if (withEnd) png += be32(0) + "IEND" + be32(0xAE426082);
  return png;
}

std::string Jpeg(uint8_t frameMarker, uint16_t width, uint16_t height) {
  std::string jpeg("\xFF\xD8", 2);
  jpeg += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
  jpeg += std::string{'\xFF', static_cast<char>(frameMarker), 0, 11, 8, static_cast<char>(height >> 8),
                      static_cast<char>(height), static_cast<char>(width >> 8), static_cast<char>(width), 1, 1,
                      0x11, 0};
  return jpeg + std::string("\xFF\xD9", 2);
}

TEST(PictureCheck, Icons) {
  EXPECT_EQ(IconProblem(SampleIcon()), "");
  EXPECT_EQ(IconProblem(SampleBmp()), "not an ICO file (it looks like a BMP picture)");
  EXPECT_EQ(IconProblem("MZ\x90\0program"), "not an ICO file (it looks like a Windows program)");
  EXPECT_EQ(IconProblem(""), "not an ICO file");
  std::string cut = SampleIcon();
  cut.resize(cut.size() - 10);
  EXPECT_NE(IconProblem(cut).find("lies outside it"), std::string::npos) << IconProblem(cut);
  EXPECT_NE(IconProblem(std::string("\0\0\1\0\0\0", 6)).find("damaged"), std::string::npos);
  std::string cursor = SampleIcon();
  cursor[2] = 2;
  EXPECT_EQ(IconProblem(cursor), "not an ICO file (it looks like a cursor)");
}

TEST(PictureCheck, Covers) {
  EXPECT_EQ(CoverProblem(SampleBmp()), "");
  EXPECT_EQ(CoverProblem(SampleIcon()), "");
  EXPECT_EQ(CoverProblem(Png(94, 300)), "");
  EXPECT_EQ(CoverProblem(Jpeg(0xC0, 94, 300)), "");
  EXPECT_EQ(CoverProblem(Jpeg(0xC2, 94, 300)), "");
  EXPECT_EQ(CoverProblem(std::string("GIF89a\x5E\x00\x2C\x01\x00\x00\x00", 13)), "");

  std::string cutBmp = SampleBmp();
  cutBmp.resize(cutBmp.size() - 5);
  EXPECT_NE(CoverProblem(cutBmp).find("BMP file is damaged"), std::string::npos);
  EXPECT_NE(CoverProblem(Png(0, 10)).find("size 0 x 10"), std::string::npos);
  EXPECT_NE(CoverProblem(Png(10, 10, false)).find("cut short"), std::string::npos);
  EXPECT_NE(CoverProblem(Png(100000, 10)).find("larger than the installer draws"), std::string::npos);
  EXPECT_NE(CoverProblem(Jpeg(0xC3, 94, 300)).find("lossless or arithmetic"), std::string::npos);
  EXPECT_NE(CoverProblem(std::string("\xFF\xD8\xFF", 3)).find("no frame header"), std::string::npos);
  EXPECT_NE(CoverProblem("plain text").find("not a picture the installer can show"), std::string::npos);
  EXPECT_NE(CoverProblem("MZ...").find("looks like a Windows program"), std::string::npos);
}

}  // namespace
}  // namespace onesetup::pictures

// Icon and cover files: what the installer can show passes, anything else is named.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <vector>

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
  jpeg += std::string{'\xFF',
                      static_cast<char>(frameMarker),
                      0,
                      11,
                      8,
                      static_cast<char>(height >> 8),
                      static_cast<char>(height),
                      static_cast<char>(width >> 8),
                      static_cast<char>(width),
                      1,
                      1,
                      0x11,
                      0};
  return jpeg + std::string("\xFF\xD9", 2);
}

// Real pictures written by libpng and libjpeg: a 94 x 300 gradient.
std::string EncodedPng() {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 94;
  image.height = 300;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(94 * 300 * 3);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::string png(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr));
  png.resize(size);
  return png;
}

std::string EncodedJpeg(bool progressive) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = 94;
  info.image_height = 300;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(94 * 3);
  while (info.next_scanline < info.image_height) {
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<unsigned char>(i + info.next_scanline);
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  std::string jpeg(reinterpret_cast<char*>(buffer), size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return jpeg;
}

// A PNG whose header is right and whose image data is garbage.
std::string PngWithGarbageData() {
  std::string png = Png(94, 300, false);
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  std::string garbage = "IDAT" + std::string("this is not a zlib stream at all");
  png += be32(static_cast<uint32_t>(garbage.size() - 4)) + garbage + be32(0);
  return png + be32(0) + "IEND" + be32(0xAE426082);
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
  EXPECT_EQ(CoverProblem(EncodedPng()), "");
  EXPECT_EQ(CoverProblem(EncodedJpeg(false)), "");
  EXPECT_EQ(CoverProblem(EncodedJpeg(true)), "");
  EXPECT_EQ(CoverProblem(std::string("GIF89a\x5E\x00\x2C\x01\x00\x00\x00", 13)), "");

  std::string cutBmp = SampleBmp();
  cutBmp.resize(cutBmp.size() - 5);
  EXPECT_NE(CoverProblem(cutBmp).find("BMP file is damaged"), std::string::npos);
  EXPECT_NE(CoverProblem(Png(0, 10)).find("size 0 x 10"), std::string::npos);
  EXPECT_NE(CoverProblem(Png(10, 10, false)).find("cut short"), std::string::npos);
  EXPECT_NE(CoverProblem(Png(100000, 10)).find("larger than the installer draws"), std::string::npos);
  EXPECT_NE(CoverProblem(Jpeg(0xC3, 94, 300)).find("lossless or arithmetic"), std::string::npos);
  // What the installer's decoders drop: the same libpng and libjpeg code runs here.
  struct Damaged {
    const char* name;
    std::string bytes;
    std::string problem;
  } damaged[] = {
      {"PNG header without image data", Png(94, 300),
       "the PNG file's image data is damaged: the installer cannot decode it"},
      {"PNG with a garbage IDAT", PngWithGarbageData(),
       "the PNG file's image data is damaged: the installer cannot decode it"},
      // libpng would allocate the declared length before reading: refused before it is asked.
      {"PNG with a text chunk declared longer than the file",
       EncodedPng().insert(33, std::string("\x3A\x00\x00\x25tEXtabc", 11)),
       "the PNG file's image data is damaged: the installer cannot decode it"},
      {"baseline JPEG that stops after its frame header", Jpeg(0xC0, 94, 300),
       "the JPEG file's image data is damaged or cut short: the installer cannot decode it"},
      {"progressive JPEG that stops after its frame header", Jpeg(0xC2, 94, 300),
       "the JPEG file's image data is damaged or cut short: the installer cannot decode it"},
      {"JPEG cut in its scan", EncodedJpeg(false).substr(0, EncodedJpeg(false).size() / 2),
       "the JPEG file's image data is damaged or cut short: the installer cannot decode it"},
  };
  for (const Damaged& d : damaged) EXPECT_EQ(CoverProblem(d.bytes), d.problem) << d.name;
  EXPECT_NE(CoverProblem(std::string("\xFF\xD8\xFF", 3)).find("no frame header"), std::string::npos);
  EXPECT_NE(CoverProblem("plain text").find("not a picture the installer can show"), std::string::npos);
  EXPECT_NE(CoverProblem("MZ...").find("looks like a Windows program"), std::string::npos);
}

}  // namespace
}  // namespace onesetup::pictures

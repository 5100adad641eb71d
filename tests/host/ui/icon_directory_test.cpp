// The ICO/CUR directory reader and the choice of the window's large and small icon.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/icon_directory.h"

namespace onesetup::ui {
namespace {

struct EntrySpec {
  int width;
  int colours;
  uint32_t size = 8;
  std::optional<uint32_t> offset = std::nullopt;  // default: where its image really lies
};

// An icon file with the given directory; each image is `size` bytes of its own index.
std::string MakeIco(const std::vector<EntrySpec>& entries, uint16_t type = 1) {
  std::string bytes = {
      0, 0, static_cast<char>(type), 0, static_cast<char>(entries.size()), static_cast<char>(entries.size() >> 8)};
  uint32_t next = static_cast<uint32_t>(6 + 16 * entries.size());
  std::string images;
  for (size_t i = 0; i < entries.size(); ++i) {
    const EntrySpec& e = entries[i];
    uint32_t offset = e.offset.value_or(next);
    char entry[16] = {
        static_cast<char>(e.width), static_cast<char>(e.width), static_cast<char>(e.colours), 0, 1, 0, 32, 0};
    for (int b = 0; b < 4; ++b) entry[8 + b] = static_cast<char>(e.size >> (8 * b));
    for (int b = 0; b < 4; ++b) entry[12 + b] = static_cast<char>(offset >> (8 * b));
    bytes.append(entry, 16);
    if (e.offset) continue;  // an entry placed elsewhere brings no image bytes
    images.append(e.size, static_cast<char>('A' + i));
    next += e.size;
  }
  return bytes + images;
}

TEST(SelectIconEntry, ExactWidthThenTheFallback) {
  using F = IconFallback;
  struct Case {
    const char* name;
    std::vector<EntrySpec> entries;
    F fallback;
    int bigSize, smallSize;  // what the system asks for: 32 and 16 at 96 DPI
    size_t big, small;
  } cases[] = {
      // At 96 DPI: the first entry of the width with 16 or more colours, else the last entry.
      {"32 and 16 pixels of 16 colours", {{48, 16}, {32, 16}, {16, 16}}, F::kLastEntry, 32, 16, 1, 2},
      {"the first match wins", {{32, 16}, {32, 255}, {16, 200}, {16, 16}}, F::kLastEntry, 32, 16, 0, 2},
      {"colour count 0 (256 or more) never matches: the last entry",
       {{16, 0}, {32, 0}, {48, 0}},
       F::kLastEntry,
       32,
       16,
       2,
       2},
      {"fewer than 16 colours do not match", {{32, 8}, {16, 2}, {24, 16}}, F::kLastEntry, 32, 16, 2, 2},
      {"only a small match", {{16, 16}, {32, 0}}, F::kLastEntry, 32, 16, 1, 0},
      {"one entry", {{64, 0}}, F::kLastEntry, 32, 16, 0, 0},
      {"width 0 stands for 256", {{0, 16}, {32, 16}}, F::kLastEntry, 256, 16, 0, 1},
      // At other scales an exact match still wins, else the nearest width.
      {"of one width, 16 colours or more before fewer", {{32, 8}, {32, 16}, {16, 2}}, F::kNearestWidth, 32, 16, 1, 2},
      {"true colour (colour count 0): the nearest width", {{16, 0}, {32, 0}, {48, 0}}, F::kNearestWidth, 32, 16, 1, 0},
      {"no exact width: the nearest", {{24, 16}, {64, 0}}, F::kNearestWidth, 32, 16, 0, 0},
      // 144 DPI asks for 48 and 24: 16 and 32 lie equally near 24, and the larger is taken.
      {"150 %", {{32, 0}, {16, 0}, {48, 0}}, F::kNearestWidth, 48, 24, 2, 0},
      // 120 DPI asks for 40 and 20.
      {"125 %", {{48, 0}, {32, 0}, {16, 0}}, F::kNearestWidth, 40, 20, 0, 2},
  };
  for (const Case& c : cases) {
    auto directory = ReadIconDirectory(MakeIco(c.entries));
    ASSERT_TRUE(directory) << c.name;
    EXPECT_EQ(SelectIconEntry(*directory, c.bigSize, c.fallback), c.big) << c.name;
    EXPECT_EQ(SelectIconEntry(*directory, c.smallSize, c.fallback), c.small) << c.name;
  }
}

TEST(ReadIconDirectory, CursorsToo) {
  auto directory = ReadIconDirectory(MakeIco({{32, 16}}, 2));
  ASSERT_TRUE(directory);
  EXPECT_EQ(directory->type, 2);
}

TEST(ReadIconDirectory, RefusesWhatIsNotAnIconFile) {
  std::string good = MakeIco({{32, 16}, {16, 16}});
  auto with = [&](size_t at, char value) {
    std::string bytes = good;
    bytes[at] = value;
    return bytes;
  };
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"header cut short", good.substr(0, 5)},
      {"reserved word not 0", with(0, 1)},
      {"type 0", with(2, 0)},
      {"type 3", with(2, 3)},
      {"no images", with(4, 0)},
      {"directory cut short", good.substr(0, 6 + 16 + 10)},
      {"count far beyond the file", with(5, 0x7F)},
      {"a BMP", "BM\x36\0\0\0\0\0\0\0\x36\0\0\0"},
  };
  for (const Case& c : cases) EXPECT_FALSE(ReadIconDirectory(c.bytes)) << c.name;
}

TEST(IconImageBytes, OnlyImagesInsideTheFile) {
  std::string bytes = MakeIco({{32, 16, 8}, {16, 16, 8, 0xFFFFFFF0u}, {16, 16, 0}, {16, 16, 0xFFFFFFFFu, 30}});
  auto directory = ReadIconDirectory(bytes);
  ASSERT_TRUE(directory);
  auto first = IconImageBytes(bytes, directory->entries[0]);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, std::string(8, 'A'));
  EXPECT_FALSE(IconImageBytes(bytes, directory->entries[1]));  // offset past the end
  EXPECT_FALSE(IconImageBytes(bytes, directory->entries[2]));  // no bytes at all
  EXPECT_FALSE(IconImageBytes(bytes, directory->entries[3]));  // offset + size wraps around
}

TEST(IconImage, SizeAndBitCountFromItsHeader) {
  auto dib = [](int32_t width, int32_t height, uint16_t bits) {
    std::string header(40, '\0');
    header[0] = 40;
    for (int b = 0; b < 4; ++b) header[4 + b] = static_cast<char>(width >> (8 * b));
    for (int b = 0; b < 4; ++b) header[8 + b] = static_cast<char>(height >> (8 * b));
    header[14] = static_cast<char>(bits);
    return header;
  };
  EXPECT_TRUE(IconImageSizeAllowed(dib(32, 64, 32)));
  EXPECT_EQ(IconImageBitCount(dib(32, 64, 16)), 16);
  EXPECT_FALSE(IconImageSizeAllowed(dib(100000, 64, 32)));
  EXPECT_FALSE(IconImageSizeAllowed(dib(32, 1, 32)));  // half a row of colour
  EXPECT_FALSE(IconImageSizeAllowed(dib(32, 64, 32).substr(0, 12)));
  std::string png = std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16) + std::string("\0\0\1\0\0\0\1\0", 8);
  EXPECT_TRUE(IconImageSizeAllowed(png));  // 256 x 256
  EXPECT_EQ(IconImageBitCount(png), 32);
  png[16] = 0x7F;
  EXPECT_FALSE(IconImageSizeAllowed(png));
  EXPECT_FALSE(IconImageSizeAllowed(png.substr(0, 20)));
}

}  // namespace
}  // namespace onesetup::ui

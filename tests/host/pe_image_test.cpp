#include <gtest/gtest.h>

#include <cstring>

#include "pack/pe_image.h"

namespace onesetup::pe {
namespace {

void Put32(std::string& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<char>(v >> (8 * k));
}
void Put16(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v);
  b[at + 1] = static_cast<char>(v >> 8);
}
uint32_t Get32(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(b[at + k]);
  return v;
}

// A minimal PE32 image: headers in 0x200 bytes, one ".text" section of 0x200 bytes.
std::string TinyImage(uint32_t sizeOfHeaders = 0x200, uint16_t sections = 1) {
  std::string b(0x400, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  Put32(b, 0x3C, 0x40);
  std::memcpy(&b[0x40], "PE\0\0", 4);
  Put16(b, 0x44, 0x14C);
  Put16(b, 0x46, sections);
  Put16(b, 0x54, 0xE0);  // optional header size
  size_t opt = 0x58;
  Put16(b, opt, 0x10B);
  Put32(b, opt + 8, 0x200);           // initialised data
  Put32(b, opt + 32, 0x1000);         // section alignment
  Put32(b, opt + 36, 0x200);          // file alignment
  Put32(b, opt + 56, 0x2000);         // image size
  Put32(b, opt + 60, sizeOfHeaders);  // headers size
  Put32(b, opt + 92, 16);             // directory count
  size_t section = opt + 0xE0;
  std::memcpy(&b[section], ".text", 5);
  Put32(b, section + 8, 0x100);
  Put32(b, section + 12, 0x1000);
  Put32(b, section + 16, 0x200);
  Put32(b, section + 20, 0x200);
  return b;
}

TEST(PeImage, AddedSectionIsFoundAgainWithHeadersFixed) {
  std::string error;
  std::string payload = "package bytes \0 with zero", image = TinyImage();
  auto out = AddSection(image, ".onepkg", payload, error);
  ASSERT_TRUE(out) << error;
  // The original bytes stay where they were, apart from the patched header fields.
  EXPECT_EQ(out->substr(0x200, 0x200), image.substr(0x200, 0x200));
  EXPECT_EQ(static_cast<unsigned char>((*out)[0x46]), 2);               // section count
  EXPECT_EQ(Get32(*out, 0x58 + 56), 0x3000u);                           // image size grew by one page
  EXPECT_EQ(Get32(*out, 0x58 + 8), 0x400u);                             // initialised data
  EXPECT_EQ(out->size() % 0x200, 0u);
  // The new section's data starts on a page boundary of the file, like its address: the loader
  // can map it from the file.
  size_t added = 0x58 + 0xE0 + 40;
  EXPECT_EQ(Get32(*out, added + 20), 0x1000u);  // raw pointer: the image ended at 0x400
  EXPECT_EQ(Get32(*out, added + 12) % 0x1000, Get32(*out, added + 20) % 0x1000);
  EXPECT_EQ(out->substr(0x400, 0xC00), std::string(0xC00, '\0'));  // padding up to the page
  EXPECT_EQ(Get32(*out, 0x58 + 64), ComputeChecksum(*out));
  auto found = FindSection(*out, ".onepkg", error);
  ASSERT_TRUE(found) << error;
  EXPECT_EQ(found->payload, payload);
  EXPECT_TRUE(FindSection(*out, ".text", error));
  EXPECT_FALSE(FindSection(image, ".onepkg", error));
}

TEST(PeImage, RefusesWhatIsNotAnExtensibleImage) {
  std::string image = TinyImage();
  std::string noRoom = TinyImage(0x58 + 0xE0 + 40);  // headers end right after the one section header
  std::string trailing = image + "overlay";
  std::string notPe = image;
  notPe[0x40] = 'X';
  std::string wrongMachine = image;
  Put16(wrongMachine, 0x44, 0x1C0);
  std::string sectionPastEnd = image;
  Put32(sectionPastEnd, 0x58 + 0xE0 + 16, 0x10000);
  std::string hugeAlignment = image;  // a damaged header must not ask for 256 MB of padding
  Put32(hugeAlignment, 0x58 + 32, 0x10000000);
  std::string oddAlignment = image;
  Put32(oddAlignment, 0x58 + 36, 0x300);
  std::string signedImage = image;
  Put32(signedImage, 0x58 + 96 + 8 * 4 + 4, 0x100);
  struct {
    const char* name;
    std::string_view image;
    const char* error;
  } cases[] = {
      {"empty", "", "not a Windows executable"},
      {"no PE header", notPe, "no PE header"},
      {"ARM machine", wrongMachine, "not an x86 or x64"},
      {"no room", noRoom, "no room"},
      {"overlay", trailing, "after its last section"},
      {"section past end", sectionPastEnd, "past the end"},
      {"signed", signedImage, "signed"},
      {"section alignment of 256 MB", hugeAlignment, "headers out of range"},
      {"file alignment not a power of two", oddAlignment, "headers out of range"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(AddSection(c.image, ".onepkg", "x", error)) << c.name;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
  }
}

TEST(PeImage, ChecksumMatchesTheLoadersAlgorithmOnAKnownImage) {
  // Words summed with end-around carry, checksum field skipped, plus the length.
  std::string image = TinyImage();
  Put32(image, 0x58 + 64, 0xFFFFFFFF);
  uint64_t sum = 0;
  for (size_t at = 0; at < image.size(); at += 2) {
    if (at == 0x58 + 64 || at == 0x58 + 66) continue;
    sum += static_cast<unsigned char>(image[at]) | static_cast<unsigned char>(image[at + 1]) << 8;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  EXPECT_EQ(ComputeChecksum(image), static_cast<uint32_t>(sum + image.size()));
}

}  // namespace
}  // namespace onesetup::pe

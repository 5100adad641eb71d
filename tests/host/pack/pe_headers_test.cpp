// The typed view of the PE headers: each field read from its place in PE32 and PE32+, headers that
// run past the bytes refused, and a section header written back byte for byte.
#include <gtest/gtest.h>

#include "formats/byte_writer.h"
#include "pack/pe_headers.h"
#include "pack_test_support.h"

namespace onesetup::pe {
namespace {

using formats::Put16;
using formats::Put32;

// Offsets in the minimal stub: its file header, optional header and section table.
constexpr size_t kFileHeader = 0x44;
constexpr size_t kOptionalHeader = 0x58;
constexpr size_t kSectionTable = kOptionalHeader + 0xE0;

// The minimal stub as a PE32+ image: its 64-bit fields put the directory count at 108, and the 32
// bits at 92, where PE32 has it, are part of the stack sizes.
std::string MinimalPe32PlusStub() {
  std::string image = onesetup::testing::MinimalStub();
  Put16(image, kFileHeader, kMachineAmd64);
  Put16(image, kOptionalHeader, kMagicPe32Plus);
  Put32(image, kOptionalHeader + 92, 0x7777);
  Put32(image, kOptionalHeader + 108, 16);
  return image;
}

TEST(PeHeaders, ReadsEachFieldFromItsPlaceInPe32AndPe32Plus) {
  struct {
    const char* name;
    std::string image;
    size_t dataDirectoriesAt;
  } cases[] = {
      {"PE32", onesetup::testing::MinimalStub(), 96},
      {"PE32+", MinimalPe32PlusStub(), 112},
  };
  for (const auto& c : cases) {
    std::string error;
    auto h = ReadImageHeaders(c.image, error);
    ASSERT_TRUE(h) << c.name << ": " << error;
    EXPECT_EQ(h->fileHeaderAt, kFileHeader) << c.name;
    EXPECT_EQ(h->sectionTableAt, kSectionTable) << c.name;
    EXPECT_EQ(h->file.sizeOfOptionalHeader, 0xE0) << c.name;
    EXPECT_EQ(h->file.characteristics, 0x0102) << c.name;
    EXPECT_EQ(h->optional.sectionAlignment, 0x1000u) << c.name;
    EXPECT_EQ(h->optional.fileAlignment, 0x200u) << c.name;
    EXPECT_EQ(h->optional.sizeOfImage, 0x2000u) << c.name;
    EXPECT_EQ(h->optional.sizeOfHeaders, 0x200u) << c.name;
    EXPECT_EQ(h->optional.numberOfRvaAndSizes, 16u) << c.name;
    EXPECT_EQ(h->optional.dataDirectoriesAt, c.dataDirectoriesAt) << c.name;
    ASSERT_EQ(h->sections.size(), 1u) << c.name;
    EXPECT_EQ(h->sections[0].TrimmedName(), ".text") << c.name;
    EXPECT_EQ(h->sections[0].virtualAddress, 0x1000u) << c.name;
    EXPECT_EQ(h->sections[0].pointerToRawData, 0x200u) << c.name;
    EXPECT_EQ(h->sections[0].characteristics, 0x60000020u) << c.name;
  }
}

// The section table of the minimal stub moved so that `count` headers end exactly at its end (the
// table then overlaps the optional header's tail, which the reader does not mind).
std::string TableEndingAtTheFileEnd(uint16_t count, uint16_t headersThatFit) {
  std::string image = onesetup::testing::MinimalStub();
  Put16(image, kFileHeader + 16, static_cast<uint16_t>(image.size() - headersThatFit * 40 - kOptionalHeader));
  Put16(image, kFileHeader + 2, count);
  return image;
}

TEST(PeHeaders, RefusesHeadersThatRunPastTheBytes) {
  std::string pe32 = onesetup::testing::MinimalStub();
  std::string pe32Plus = MinimalPe32PlusStub();
  std::string tableStartsPastTheEnd = pe32;
  Put16(tableStartsPastTheEnd, kFileHeader + 16, 0xFFFF);
  struct {
    const char* name;
    std::string image;
    const char* error;  // empty: the headers are read
  } cases[] = {
      {"PE32 optional header cut before its directories", pe32.substr(0, kOptionalHeader + 95), "no PE header"},
      {"PE32 optional header up to its directories", pe32.substr(0, kOptionalHeader + 96), "headers out of range"},
      {"PE32+ optional header cut before its directory count", pe32Plus.substr(0, kOptionalHeader + 110),
       "headers out of range"},
      {"section table one header past the end", TableEndingAtTheFileEnd(21, 20), "headers out of range"},
      {"section table ending at the end", TableEndingAtTheFileEnd(20, 20), ""},
      {"section table starting past the end", tableStartsPastTheEnd, "headers out of range"},
  };
  for (const auto& c : cases) {
    std::string error;
    auto h = ReadImageHeaders(c.image, error);
    if (*c.error == '\0') {
      EXPECT_TRUE(h) << c.name << ": " << error;
      continue;
    }
    EXPECT_FALSE(h) << c.name;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
  }
}

// Every one of the 40 bytes comes back where it was: a field that the record dropped would come
// back as zeros in the headers that the builder rewrites.
TEST(PeHeaders, SectionHeaderWrittenBackByteForByte) {
  std::string bytes(SectionHeader::kSize + 3, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA1 + i);
  auto header = ReadSectionHeader(bytes, 3);
  ASSERT_TRUE(header);
  std::string written(SectionHeader::kSize, '\0');
  WriteSectionHeader(written, 0, *header);
  EXPECT_EQ(written, bytes.substr(3));
  EXPECT_FALSE(ReadSectionHeader(bytes, 4)) << "one byte short";
  EXPECT_FALSE(ReadSectionHeader(bytes, bytes.size() + 1)) << "past the end";
}

}  // namespace
}  // namespace onesetup::pe

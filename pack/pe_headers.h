// The headers of a PE image as records with named fields, each read from bytes checked to hold it.
// The offsets of the fields that the builder writes back are named beside the fields.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace onesetup::pe {

constexpr uint16_t kMachineI386 = 0x14C;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;

// Where the COFF file header starts: after the "PE\0\0" signature that the MZ header's pointer at
// 0x3C names. Nothing when the bytes start with no MZ header or hold no signature there.
std::optional<size_t> FileHeaderAt(std::string_view bytes);

// The COFF file header, after the "PE\0\0" signature.
struct FileHeader {
  static constexpr size_t kSize = 20;
  static constexpr size_t kNumberOfSectionsAt = 2;
  static constexpr size_t kSizeOfOptionalHeaderAt = 16;

  uint16_t machine = 0;
  uint16_t numberOfSections = 0;
  uint32_t timeDateStamp = 0;
  uint32_t pointerToSymbolTable = 0;
  uint32_t numberOfSymbols = 0;
  uint16_t sizeOfOptionalHeader = 0;
  uint16_t characteristics = 0;
};
std::optional<FileHeader> ReadFileHeader(std::string_view bytes, uint64_t at);

// The optional header's fields that the builder reads. PE32 and PE32+ agree on their places up to
// the checksum; PE32+ has a 64-bit image base and stack sizes, so its directory count and the data
// directories after it lie 16 bytes later.
struct OptionalHeader {
  static constexpr size_t kSizeOfInitializedDataAt = 8;
  static constexpr size_t kSectionAlignmentAt = 32;
  static constexpr size_t kFileAlignmentAt = 36;
  static constexpr size_t kSizeOfImageAt = 56;
  static constexpr size_t kSizeOfHeadersAt = 60;
  static constexpr size_t kCheckSumAt = 64;
  static constexpr size_t kNumberOfRvaAndSizesAtPe32 = 92;
  static constexpr size_t kNumberOfRvaAndSizesAtPe32Plus = 108;

  uint16_t magic = 0;
  uint32_t sizeOfInitializedData = 0;
  uint32_t sectionAlignment = 0;
  uint32_t fileAlignment = 0;
  uint32_t sizeOfImage = 0;
  uint32_t sizeOfHeaders = 0;
  uint32_t checkSum = 0;
  uint32_t numberOfRvaAndSizes = 0;
  size_t dataDirectoriesAt = 0;  // from the header's start, right after the directory count
};
// Nothing when the magic is neither PE32's nor PE32+'s, or the bytes end before the directory count.
std::optional<OptionalHeader> ReadOptionalHeader(std::string_view bytes, uint64_t at);

// One entry of the optional header's data directories.
struct DataDirectory {
  static constexpr size_t kSize = 8;
  uint32_t virtualAddress = 0;
  uint32_t size = 0;
};
std::optional<DataDirectory> ReadDataDirectory(std::string_view bytes, uint64_t at);

struct SectionHeader {
  static constexpr size_t kSize = 40;

  std::string_view name;  // the field's bytes (8 when read, zero-padded to 8 when written)
  uint32_t virtualSize = 0;
  uint32_t virtualAddress = 0;
  uint32_t sizeOfRawData = 0;
  uint32_t pointerToRawData = 0;
  uint32_t pointerToRelocations = 0;
  uint32_t pointerToLinenumbers = 0;
  uint16_t numberOfRelocations = 0;
  uint16_t numberOfLinenumbers = 0;
  uint32_t characteristics = 0;

  std::string_view TrimmedName() const { return name.substr(0, std::min(name.find('\0'), name.size())); }
  uint64_t EndOfRawData() const { return uint64_t{pointerToRawData} + sizeOfRawData; }
  // The bytes it takes in memory: the larger of its virtual and its file size.
  uint32_t LoadedSize() const { return std::max(virtualSize, sizeOfRawData); }
};
// The name is a view into `bytes`.
std::optional<SectionHeader> ReadSectionHeader(std::string_view bytes, uint64_t at);
// Puts all 40 bytes of `header` at `at`, which `out` must hold.
void WriteSectionHeader(std::string& out, size_t at, const SectionHeader& header);

// The headers of an x86 or x64 image, checked against the file: the section table lies inside it,
// and the alignments are ones the builder can pad to. Views into the image it was read from.
struct ImageHeaders {
  size_t fileHeaderAt = 0;
  size_t optionalHeaderAt = 0;
  size_t sectionTableAt = 0;
  FileHeader file;
  OptionalHeader optional;
  std::vector<SectionHeader> sections;

  size_t SectionHeaderAt(size_t index) const { return sectionTableAt + index * SectionHeader::kSize; }
  size_t OptionalFieldAt(size_t field) const { return optionalHeaderAt + field; }
  size_t DataDirectoryAt(size_t index) const {
    return optionalHeaderAt + optional.dataDirectoriesAt + index * DataDirectory::kSize;
  }
};
// Nothing, and `error` saying why, when the bytes are not such an image.
std::optional<ImageHeaders> ReadImageHeaders(std::string_view image, std::string& error);
// The same from the first bytes of a file of `fileSize` bytes (`image`), which must hold the
// headers up to the end of the section table.
std::optional<ImageHeaders> ReadImageHeaders(std::string_view image, uint64_t fileSize, std::string& error);

}  // namespace onesetup::pe

#include "pack/pe_headers.h"

#include "formats/byte_reader.h"
#include "formats/byte_writer.h"

namespace onesetup::pe {
namespace {

using formats::FieldReader;

// The fields of one record at `at` in `bytes`: a read past the record's `size` fails like one
// past the bytes, so a parser reads only what it has checked.
FieldReader RecordAt(std::string_view bytes, uint64_t at, size_t size) {
  if (!formats::HasBytes(bytes, at, size)) return FieldReader({});
  return FieldReader(bytes.substr(static_cast<size_t>(at), size));
}

bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The file alignment from 512 bytes to 64 KB and the section alignment at least that and at most
// 64 KB, both powers of two: the package section starts on a section-aligned offset of the file,
// so an absurd alignment from a damaged header would otherwise ask for that much padding.
bool AlignmentsValid(const OptionalHeader& optional) {
  constexpr uint32_t kLargestAlignment = 0x10000;
  return IsPowerOfTwo(optional.fileAlignment) && IsPowerOfTwo(optional.sectionAlignment) &&
         optional.fileAlignment >= 512 && optional.sectionAlignment >= optional.fileAlignment &&
         optional.sectionAlignment <= kLargestAlignment;
}

}  // namespace

std::optional<size_t> FileHeaderAt(std::string_view bytes) {
  constexpr size_t kSignatureOffsetAt = 0x3C;
  if (bytes.size() < kSignatureOffsetAt + 4 || bytes.substr(0, 2) != "MZ") return std::nullopt;
  uint32_t signatureAt = *formats::ReadU32(bytes, kSignatureOffsetAt);
  if (!formats::HasBytes(bytes, signatureAt, 4) || bytes.substr(signatureAt, 4) != std::string_view("PE\0\0", 4))
    return std::nullopt;
  return size_t{signatureAt} + 4;
}

std::optional<FileHeader> ReadFileHeader(std::string_view bytes, uint64_t at) {
  FieldReader r = RecordAt(bytes, at, FileHeader::kSize);
  FileHeader h;
  h.machine = r.U16(0);
  h.numberOfSections = r.U16(FileHeader::kNumberOfSectionsAt);
  h.timeDateStamp = r.U32(4);
  h.pointerToSymbolTable = r.U32(8);
  h.numberOfSymbols = r.U32(12);
  h.sizeOfOptionalHeader = r.U16(FileHeader::kSizeOfOptionalHeaderAt);
  h.characteristics = r.U16(18);
  if (!r.Ok()) return std::nullopt;
  return h;
}

std::optional<OptionalHeader> ReadOptionalHeader(std::string_view bytes, uint64_t at) {
  auto magic = formats::ReadU16(bytes, at);
  if (magic != kMagicPe32 && magic != kMagicPe32Plus) return std::nullopt;
  OptionalHeader h;
  h.magic = *magic;
  size_t countAt = h.magic == kMagicPe32 ? OptionalHeader::kNumberOfRvaAndSizesAtPe32
                                         : OptionalHeader::kNumberOfRvaAndSizesAtPe32Plus;
  h.dataDirectoriesAt = countAt + 4;
  FieldReader r = RecordAt(bytes, at, h.dataDirectoriesAt);
  h.sizeOfInitializedData = r.U32(OptionalHeader::kSizeOfInitializedDataAt);
  h.sectionAlignment = r.U32(OptionalHeader::kSectionAlignmentAt);
  h.fileAlignment = r.U32(OptionalHeader::kFileAlignmentAt);
  h.sizeOfImage = r.U32(OptionalHeader::kSizeOfImageAt);
  h.sizeOfHeaders = r.U32(OptionalHeader::kSizeOfHeadersAt);
  h.checkSum = r.U32(OptionalHeader::kCheckSumAt);
  h.numberOfRvaAndSizes = r.U32(countAt);
  if (!r.Ok()) return std::nullopt;
  return h;
}

std::optional<DataDirectory> ReadDataDirectory(std::string_view bytes, uint64_t at) {
  FieldReader r = RecordAt(bytes, at, DataDirectory::kSize);
  DataDirectory d{r.U32(0), r.U32(4)};
  if (!r.Ok()) return std::nullopt;
  return d;
}

std::optional<SectionHeader> ReadSectionHeader(std::string_view bytes, uint64_t at) {
  FieldReader r = RecordAt(bytes, at, SectionHeader::kSize);
  SectionHeader h;
  h.virtualSize = r.U32(8);
  h.virtualAddress = r.U32(12);
  h.sizeOfRawData = r.U32(16);
  h.pointerToRawData = r.U32(20);
  h.pointerToRelocations = r.U32(24);
  h.pointerToLinenumbers = r.U32(28);
  h.numberOfRelocations = r.U16(32);
  h.numberOfLinenumbers = r.U16(34);
  h.characteristics = r.U32(36);
  if (!r.Ok()) return std::nullopt;
  h.name = bytes.substr(static_cast<size_t>(at), 8);
  return h;
}

void WriteSectionHeader(std::string& out, size_t at, const SectionHeader& header) {
  char name[8] = {};
  header.name.copy(name, sizeof name);
  out.replace(at, sizeof name, name, sizeof name);
  formats::Put32(out, at + 8, header.virtualSize);
  formats::Put32(out, at + 12, header.virtualAddress);
  formats::Put32(out, at + 16, header.sizeOfRawData);
  formats::Put32(out, at + 20, header.pointerToRawData);
  formats::Put32(out, at + 24, header.pointerToRelocations);
  formats::Put32(out, at + 28, header.pointerToLinenumbers);
  formats::Put16(out, at + 32, header.numberOfRelocations);
  formats::Put16(out, at + 34, header.numberOfLinenumbers);
  formats::Put32(out, at + 36, header.characteristics);
}

std::optional<ImageHeaders> ReadImageHeaders(std::string_view image, std::string& error) {
  return ReadImageHeaders(image, image.size(), error);
}

std::optional<ImageHeaders> ReadImageHeaders(std::string_view image, uint64_t fileSize, std::string& error) {
  if (image.size() < 64 || image[0] != 'M' || image[1] != 'Z') {
    error = "not a Windows executable (no MZ header)";
    return std::nullopt;
  }
  // The signature, then the file header and a PE32 optional header up to its data directories.
  std::optional<size_t> fileHeaderAt = FileHeaderAt(image);
  if (!fileHeaderAt || !formats::HasBytes(image, *fileHeaderAt, FileHeader::kSize + 96)) {
    error = "not a Windows executable (no PE header)";
    return std::nullopt;
  }
  ImageHeaders h;
  h.fileHeaderAt = *fileHeaderAt;
  h.optionalHeaderAt = h.fileHeaderAt + FileHeader::kSize;
  h.file = *ReadFileHeader(image, h.fileHeaderAt);
  uint16_t magic = *formats::ReadU16(image, h.optionalHeaderAt);
  if (!(h.file.machine == kMachineI386 && magic == kMagicPe32) &&
      !(h.file.machine == kMachineAmd64 && magic == kMagicPe32Plus)) {
    error = "not an x86 or x64 Windows executable";
    return std::nullopt;
  }
  auto optional = ReadOptionalHeader(image, h.optionalHeaderAt);
  h.sectionTableAt = h.optionalHeaderAt + h.file.sizeOfOptionalHeader;
  if (!optional || !AlignmentsValid(*optional) ||
      !formats::HasBytes(image, h.sectionTableAt, uint64_t{h.file.numberOfSections} * SectionHeader::kSize) ||
      optional->sizeOfHeaders > fileSize) {
    error = "damaged Windows executable (headers out of range)";
    return std::nullopt;
  }
  h.optional = *optional;
  h.sections.reserve(h.file.numberOfSections);
  for (size_t i = 0; i < h.file.numberOfSections; ++i)
    h.sections.push_back(*ReadSectionHeader(image, h.SectionHeaderAt(i)));
  return h;
}

}  // namespace onesetup::pe

#include "pack/pe_image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/byte_reader.h"
#include "formats/byte_writer.h"

namespace onesetup::pe {
namespace {

constexpr size_t kSectionHeaderSize = 40;
constexpr uint16_t kMachineI386 = 0x14C;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr uint32_t kInitialisedReadOnlyData = 0x00000040 | 0x40000000;
constexpr size_t kResourceDirectory = 2;
constexpr size_t kCertificateDirectory = 4;

using formats::FieldReader;
using formats::Put16;
using formats::Put32;

uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Offsets of the parts of a PE32 image, checked against the file's size.
struct Layout {
  size_t fileHeader = 0;      // COFF file header
  size_t optionalHeader = 0;  // PE32 optional header
  size_t sectionTable = 0;
  uint16_t sectionCount = 0;
  uint32_t sectionAlignment = 0;
  uint32_t fileAlignment = 0;
  uint32_t sizeOfHeaders = 0;
  uint32_t directoryCount = 0;
  size_t dataDirectories = 0;  // offset of the first data directory entry
};

std::optional<Layout> ReadLayout(std::string_view image, std::string& error) {
  if (image.size() < 64 || image[0] != 'M' || image[1] != 'Z') {
    error = "not a Windows executable (no MZ header)";
    return std::nullopt;
  }
  Layout l;
  FieldReader fields(image);
  uint32_t peOffset = fields.U32(0x3C);
  if (peOffset > image.size() || image.size() - peOffset < 24 + 96 ||
      image.substr(peOffset, 4) != std::string_view("PE\0\0", 4)) {
    error = "not a Windows executable (no PE header)";
    return std::nullopt;
  }
  l.fileHeader = peOffset + 4;
  l.optionalHeader = l.fileHeader + 20;
  uint16_t machine = fields.U16(l.fileHeader), magic = fields.U16(l.optionalHeader);
  bool pe32 = machine == kMachineI386 && magic == kMagicPe32;
  bool pe32Plus = machine == kMachineAmd64 && magic == kMagicPe32Plus;
  if (!pe32 && !pe32Plus) {
    error = "not an x86 or x64 Windows executable";
    return std::nullopt;
  }
  // PE32+ has a 64-bit image base and stack sizes: its directories start 16 bytes later.
  size_t directoryCountAt = l.optionalHeader + (pe32 ? 92 : 108);
  if (directoryCountAt + 4 > image.size()) {
    error = "damaged Windows executable (headers out of range)";
    return std::nullopt;
  }
  l.dataDirectories = directoryCountAt + 4;
  l.sectionCount = fields.U16(l.fileHeader + 2);
  l.sectionTable = l.optionalHeader + fields.U16(l.fileHeader + 16);
  l.sectionAlignment = fields.U32(l.optionalHeader + 32);
  l.fileAlignment = fields.U32(l.optionalHeader + 36);
  l.sizeOfHeaders = fields.U32(l.optionalHeader + 60);
  l.directoryCount = fields.U32(directoryCountAt);
  // Powers of two, the file alignment from 512 bytes to 64 KB and the section alignment at least
  // that and at most 64 KB: the package section starts on a section-aligned offset of the file, so
  // an absurd alignment from a damaged header would otherwise ask for that much padding.
  auto powerOfTwo = [](uint32_t v) { return v != 0 && (v & (v - 1)) == 0; };
  constexpr uint32_t kLargestAlignment = 0x10000;
  bool alignmentsValid = powerOfTwo(l.fileAlignment) && powerOfTwo(l.sectionAlignment) && l.fileAlignment >= 512 &&
                         l.sectionAlignment >= l.fileAlignment && l.sectionAlignment <= kLargestAlignment;
  if (!fields.Ok() || !alignmentsValid || l.sectionTable + size_t{l.sectionCount} * kSectionHeaderSize > image.size() ||
      l.sizeOfHeaders > image.size()) {
    error = "damaged Windows executable (headers out of range)";
    return std::nullopt;
  }
  return l;
}

size_t SectionHeader(const Layout& l, size_t index) { return l.sectionTable + index * kSectionHeaderSize; }

struct Section {
  size_t header = 0;
  uint32_t virtualSize = 0, virtualAddress = 0, rawSize = 0, rawPointer = 0;
};

Section SectionAt(std::string_view image, const Layout& l, size_t index) {
  size_t h = SectionHeader(l, index);
  FieldReader fields(image);
  return Section{h, fields.U32(h + 8), fields.U32(h + 12), fields.U32(h + 16), fields.U32(h + 20)};
}

bool IsSigned(std::string_view image, const Layout& l) {
  return l.directoryCount > kCertificateDirectory &&
         l.dataDirectories + 8 * kCertificateDirectory + 8 <= image.size() &&
         FieldReader(image).U32(l.dataDirectories + 8 * kCertificateDirectory + 4) != 0;
}

// The address and size of data directory `index`, when the image has it.
std::optional<std::pair<uint32_t, uint32_t>> DataDirectory(std::string_view image, const Layout& l, size_t index) {
  size_t at = l.dataDirectories + 8 * index;
  if (l.directoryCount <= index || at + 8 > image.size()) return std::nullopt;
  FieldReader fields(image);
  uint32_t address = fields.U32(at), size = fields.U32(at + 4);
  if (address == 0 || size == 0) return std::nullopt;
  return std::make_pair(address, size);
}

// The section whose loaded bytes hold `address`.
std::optional<size_t> SectionHolding(std::string_view image, const Layout& l, uint32_t address) {
  for (size_t i = 0; i < l.sectionCount; ++i) {
    Section s = SectionAt(image, l, i);
    if (address >= s.virtualAddress && address - s.virtualAddress < std::max(s.virtualSize, s.rawSize)) return i;
  }
  return std::nullopt;
}

// Fields that the replacement of the resources changes: in a section header, and in the optional
// header (where PE32 and PE32+ agree up to the checksum).
constexpr size_t kSectionVirtualSize = 8, kSectionAddress = 12, kSectionRawSize = 16, kSectionRawPointer = 20,
                 kSectionCharacteristics = 36;
constexpr size_t kInitialisedDataSize = 8, kSizeOfImage = 56, kCheckSum = 64;
constexpr size_t kRelocationDirectory = 5;
constexpr size_t kNoSection = SIZE_MAX;
constexpr std::string_view kResourceSectionName(".rsrc\0\0\0", 8);
// A resource section that could be neither rewritten nor grown is emptied and called this, so that
// a reader that finds the resources by section name takes the one the directory points at.
constexpr std::string_view kUnusedSectionName(".unused\0", 8);

// Whether the section at `index` holds the base relocations and nothing else that a data directory
// points at. Relocations name places in other sections, and only their directory entry refers to
// them, so such a section can move in the file and in memory.
bool HoldsOnlyRelocations(std::string_view image, const Layout& l, size_t index) {
  auto relocations = DataDirectory(image, l, kRelocationDirectory);
  if (!relocations || SectionHolding(image, l, relocations->first) != index) return false;
  for (size_t d = 0; d < l.directoryCount && l.dataDirectories + 8 * d + 8 <= image.size(); ++d) {
    // The certificate entry holds a file offset, not an address (and signed images are refused).
    if (d == kRelocationDirectory || d == kCertificateDirectory) continue;
    auto entry = DataDirectory(image, l, d);
    if (entry && SectionHolding(image, l, entry->first) == index) return false;
  }
  return true;
}

// The headers once the resource section at `header` holds `virtualSize` bytes of resources in
// `rawSize` bytes of the file (`oldRawSize` before): its sizes, the initialised-data size, the
// image size over `sectionCount` sections, the resource directory and, last, the checksum.
void FixResourceHeaders(std::string& out, const Layout& l, size_t sectionCount, size_t header, uint32_t rawSize,
                        uint32_t virtualSize, uint32_t oldRawSize) {
  Put32(out, header + kSectionVirtualSize, virtualSize);
  Put32(out, header + kSectionRawSize, rawSize);
  uint32_t initialised = FieldReader(out).U32(l.optionalHeader + kInitialisedDataSize) - oldRawSize + rawSize;
  Put32(out, l.optionalHeader + kInitialisedDataSize, initialised);
  uint64_t imageEnd = 0;
  for (size_t i = 0; i < sectionCount; ++i) {
    Section t = SectionAt(out, l, i);
    imageEnd = std::max(imageEnd,
                        AlignUp(uint64_t{t.virtualAddress} + std::max(t.virtualSize, t.rawSize), l.sectionAlignment));
  }
  Put32(out, l.optionalHeader + kSizeOfImage, static_cast<uint32_t>(imageEnd));
  Put32(out, l.dataDirectories + 8 * kResourceDirectory, FieldReader(out).U32(header + kSectionAddress));
  Put32(out, l.dataDirectories + 8 * kResourceDirectory + 4, virtualSize);
  Put32(out, l.optionalHeader + kCheckSum, 0);
  Put32(out, l.optionalHeader + kCheckSum, ComputeChecksum(out));
}

// The resource section at `index` grown (or shrunk) to hold `bytes`, which are laid out for its
// address. A `follower` other than kNoSection (the relocations) comes after it in memory and in
// the file and moves behind its new end; no other section has bytes after it in the file.
std::optional<std::string> ResizeResourceSection(std::string_view image, const Layout& l, size_t index, size_t follower,
                                                 std::string_view bytes, std::string& error) {
  Section s = SectionAt(image, l, index);
  uint64_t rawSize = AlignUp(bytes.size(), l.fileAlignment);
  std::string out(image.substr(0, s.rawPointer));
  out.append(bytes);
  out.resize(s.rawPointer + rawSize, '\0');
  uint64_t imageEnd = uint64_t{s.virtualAddress} + bytes.size();
  if (follower != kNoSection) {
    Section r = SectionAt(image, l, follower);
    uint64_t address = AlignUp(imageEnd, l.sectionAlignment);
    uint64_t relocations = DataDirectory(image, l, kRelocationDirectory)->first;
    Put32(out, r.header + kSectionAddress, static_cast<uint32_t>(address));
    Put32(out, r.header + kSectionRawPointer, static_cast<uint32_t>(out.size()));
    Put32(out, l.dataDirectories + 8 * kRelocationDirectory,
          static_cast<uint32_t>(relocations - r.virtualAddress + address));
    out.append(image.substr(r.rawPointer, r.rawSize));
    imageEnd = address + std::max(r.virtualSize, r.rawSize);
  }
  if (out.size() > UINT32_MAX || imageEnd > 0x7FFFFFFF) {
    error = "the resources are too large";
    return std::nullopt;
  }
  FixResourceHeaders(out, l, l.sectionCount, s.header, static_cast<uint32_t>(rawSize),
                     static_cast<uint32_t>(bytes.size()), s.rawSize);
  return out;
}

// The resource section at `index`, which starts with the resource directory, holding `bytes`:
// rewritten in place when they fit its room, else grown, moving the relocations when they are all
// that follows it. Nothing, with `error` empty, when it can do neither.
std::optional<std::string> RewriteResourceSection(std::string_view image, const Layout& l, size_t index,
                                                  std::string_view bytes, std::string& error) {
  Section s = SectionAt(image, l, index);
  // The sections after it in memory, and its room up to the first of them and in the file.
  std::vector<size_t> later;
  uint64_t room = s.rawSize;
  for (size_t i = 0; i < l.sectionCount; ++i) {
    Section t = SectionAt(image, l, i);
    if (t.virtualAddress <= s.virtualAddress) continue;
    later.push_back(i);
    room = std::min<uint64_t>(room, t.virtualAddress - s.virtualAddress);
  }
  auto endsFile = [&](const Section& t) { return uint64_t{t.rawPointer} + t.rawSize == image.size(); };
  if (later.empty() && endsFile(s)) return ResizeResourceSection(image, l, index, kNoSection, bytes, error);
  if (bytes.size() <= room) {
    std::string out(image);
    std::memset(out.data() + s.rawPointer, 0, s.rawSize);
    std::memcpy(out.data() + s.rawPointer, bytes.data(), bytes.size());
    FixResourceHeaders(out, l, l.sectionCount, s.header, s.rawSize, static_cast<uint32_t>(bytes.size()), s.rawSize);
    return out;
  }
  if (later.size() != 1 || !HoldsOnlyRelocations(image, l, later[0])) return std::nullopt;
  Section r = SectionAt(image, l, later[0]);
  // Every other section's bytes lie before the resources in the file, the relocations' after them.
  for (size_t i = 0; i < l.sectionCount; ++i) {
    Section t = SectionAt(image, l, i);
    if (i != index && i != later[0] && t.rawSize > 0 && uint64_t{t.rawPointer} + t.rawSize > s.rawPointer)
      return std::nullopt;
  }
  if (r.rawPointer < uint64_t{s.rawPointer} + s.rawSize || !endsFile(r)) return std::nullopt;
  return ResizeResourceSection(image, l, index, later[0], bytes, error);
}

// The resources in a section of their own at the end of the file and of the image. The old
// resource section `old` (or kNoSection), which they replace, is emptied and renamed.
std::optional<std::string> AddResourceSection(std::string_view image, const Layout& l, size_t old,
                                              const ResourceWriter& write, std::string& error) {
  uint64_t endOfSections = l.sizeOfHeaders, firstRawData = image.size(), endOfImage = 0;
  for (size_t i = 0; i < l.sectionCount; ++i) {
    Section t = SectionAt(image, l, i);
    endOfImage = std::max(endOfImage,
                          AlignUp(uint64_t{t.virtualAddress} + std::max(t.virtualSize, t.rawSize), l.sectionAlignment));
    if (t.rawSize == 0) continue;
    endOfSections = std::max<uint64_t>(endOfSections, uint64_t{t.rawPointer} + t.rawSize);
    firstRawData = std::min<uint64_t>(firstRawData, t.rawPointer);
  }
  if (endOfSections != image.size()) {
    error = "the stub has data after its last section (not stripped?)";
    return std::nullopt;
  }
  size_t header = SectionHeader(l, l.sectionCount);
  bool headerFree = header + 2 * kSectionHeaderSize <= std::min<uint64_t>(l.sizeOfHeaders, firstRawData) &&
                    std::all_of(image.begin() + header, image.begin() + header + 2 * kSectionHeaderSize,
                                [](char c) { return c == 0; });
  if (!headerFree) {
    // Room for this header and the package section's after it.
    error = "the stub has no room for a resource section header";
    return std::nullopt;
  }
  std::string bytes = write(static_cast<uint32_t>(endOfImage));
  uint64_t rawPointer = AlignUp(image.size(), l.fileAlignment);
  uint64_t rawSize = AlignUp(bytes.size(), l.fileAlignment);
  if (rawPointer + rawSize > UINT32_MAX || endOfImage + bytes.size() > 0x7FFFFFFF) {
    error = "the resources are too large";
    return std::nullopt;
  }
  std::string out(image);
  if (old != kNoSection) {
    Section s = SectionAt(image, l, old);
    if (image.substr(s.header, 8) == kResourceSectionName) {
      out.replace(s.header, 8, kUnusedSectionName);
      std::memset(out.data() + s.rawPointer, 0, s.rawSize);
    }
  }
  out.resize(rawPointer, '\0');
  out.append(bytes);
  out.resize(rawPointer + rawSize, '\0');
  out.replace(header, 8, kResourceSectionName);
  Put32(out, header + kSectionAddress, static_cast<uint32_t>(endOfImage));
  Put32(out, header + kSectionRawPointer, static_cast<uint32_t>(rawPointer));
  Put32(out, header + kSectionCharacteristics, kInitialisedReadOnlyData);
  Put16(out, l.fileHeader + 2, static_cast<uint16_t>(l.sectionCount + 1));
  FixResourceHeaders(out, l, l.sectionCount + 1, header, static_cast<uint32_t>(rawSize),
                     static_cast<uint32_t>(bytes.size()), 0);
  return out;
}

}  // namespace

uint32_t ComputeChecksum(std::string_view image) {
  size_t checksumAt = SIZE_MAX;
  std::string error;
  if (auto layout = ReadLayout(image, error)) checksumAt = layout->optionalHeader + 64;
  uint64_t sum = 0;
  for (size_t at = 0; at < image.size(); at += 2) {
    if (at >= checksumAt && at < checksumAt + 4) continue;
    uint32_t word = static_cast<unsigned char>(image[at]);
    if (at + 1 < image.size()) word |= uint32_t{static_cast<unsigned char>(image[at + 1])} << 8;
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + image.size());
}

// The loader folds the carry after every word; folding once at the end gives the same value (both
// are the one value in 1..0xFFFF, or 0 for all-zero data, that is congruent to the sum modulo 0xFFFF).
void ChecksumSum::Add(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  if (n > 0 && odd_) {
    sum_ += uint64_t{p[0]} << 8;
    odd_ = false;
    ++p;
    --n;
  }
  for (; n >= 2; p += 2, n -= 2) sum_ += uint64_t{p[0]} | uint64_t{p[1]} << 8;
  if (n == 1) {
    sum_ += p[0];
    odd_ = true;
  }
  length_ += bytes.size();
}

// Zeros add nothing to the sum; they only move the position, so a byte left pending by the last
// piece stays pending when there are none.
void ChecksumSum::AddZeros(uint64_t count) {
  if (count == 0) return;
  if (odd_) odd_ = false, --count, ++length_;
  length_ += count;
  odd_ = count % 2 == 1;
}

uint32_t ChecksumSum::Finish() const {
  uint64_t sum = sum_;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + length_);
}

std::optional<SectionAddition> PlanSection(std::string_view image, std::string_view name, uint64_t payloadSize,
                                           std::string& error) {
  auto layout = ReadLayout(image, error);
  if (!layout) return std::nullopt;
  const Layout& l = *layout;
  if (name.empty() || name.size() > 8) {
    error = "section name must have 1 to 8 bytes";
    return std::nullopt;
  }
  if (IsSigned(image, l)) {
    error = "the stub is signed; add the package before signing";
    return std::nullopt;
  }

  uint64_t endOfSections = l.sizeOfHeaders;
  FieldReader fields(image);
  uint64_t endOfImage = fields.U32(l.optionalHeader + 56);
  uint64_t firstRawData = image.size();
  for (size_t i = 0; i < l.sectionCount; ++i) {
    size_t h = SectionHeader(l, i);
    uint32_t virtualSize = fields.U32(h + 8), virtualAddress = fields.U32(h + 12);
    uint32_t rawSize = fields.U32(h + 16), rawPointer = fields.U32(h + 20);
    if (uint64_t{rawPointer} + rawSize > image.size()) {
      error = "damaged Windows executable (section past the end of the file)";
      return std::nullopt;
    }
    if (rawSize > 0) {
      endOfSections = std::max<uint64_t>(endOfSections, uint64_t{rawPointer} + rawSize);
      firstRawData = std::min<uint64_t>(firstRawData, rawPointer);
    }
    endOfImage =
        std::max(endOfImage, AlignUp(uint64_t{virtualAddress} + std::max(virtualSize, rawSize), l.sectionAlignment));
  }
  if (endOfSections != image.size()) {
    error = "the stub has data after its last section (not stripped?)";
    return std::nullopt;
  }
  size_t newHeader = SectionHeader(l, l.sectionCount);
  if (newHeader + kSectionHeaderSize > std::min<uint64_t>(l.sizeOfHeaders, firstRawData)) {
    error = "the stub has no room for another section header";
    return std::nullopt;
  }
  for (size_t k = 0; k < kSectionHeaderSize; ++k) {
    if (image[newHeader + k] != 0) {
      error = "the stub has no room for another section header";
      return std::nullopt;
    }
  }

  // The section's data starts on a page of the file as it does in memory, so the loader can map
  // it from the file instead of copying it into private memory.
  uint64_t rawPointer = AlignUp(image.size(), l.sectionAlignment);
  uint64_t rawSize = AlignUp(payloadSize, l.fileAlignment);
  uint64_t virtualAddress = endOfImage;
  uint64_t newImageSize = AlignUp(virtualAddress + payloadSize, l.sectionAlignment);
  if (rawPointer + rawSize > UINT32_MAX || newImageSize > 0x7FFFFFFF) {
    error = "the package is too large for a 32-bit executable";
    return std::nullopt;
  }

  SectionAddition addition;
  std::string& out = addition.head;
  out.reserve(rawPointer);
  out.append(image);
  out.resize(rawPointer, '\0');
  addition.tailPadding = rawSize - payloadSize;
  addition.imageSize = newImageSize;

  char sectionName[8] = {};
  std::memcpy(sectionName, name.data(), name.size());
  std::memcpy(out.data() + newHeader, sectionName, 8);
  Put32(out, newHeader + 8, static_cast<uint32_t>(payloadSize));
  Put32(out, newHeader + 12, static_cast<uint32_t>(virtualAddress));
  Put32(out, newHeader + 16, static_cast<uint32_t>(rawSize));
  Put32(out, newHeader + 20, static_cast<uint32_t>(rawPointer));
  Put32(out, newHeader + 36, kInitialisedReadOnlyData);

  Put16(out, l.fileHeader + 2, static_cast<uint16_t>(l.sectionCount + 1));
  uint32_t initialisedData = FieldReader(out).U32(l.optionalHeader + 8);
  Put32(out, l.optionalHeader + 8, static_cast<uint32_t>(initialisedData + rawSize));
  Put32(out, l.optionalHeader + 56, static_cast<uint32_t>(newImageSize));

  // Zero, so that it counts as zero in the sum, as the loader requires.
  addition.checksumOffset = l.optionalHeader + 64;
  Put32(out, addition.checksumOffset, 0);
  return addition;
}

std::optional<SectionAddition> AddSectionInPieces(std::string_view image, std::string_view name,
                                                  std::span<const std::string_view> payload, std::string& error) {
  uint64_t payloadSize = 0;
  for (std::string_view piece : payload) payloadSize += piece.size();
  auto addition = PlanSection(image, name, payloadSize, error);
  if (!addition) return std::nullopt;
  ChecksumSum sum;
  sum.Add(addition->head);
  for (std::string_view piece : payload) sum.Add(piece);
  sum.AddZeros(addition->tailPadding);
  Put32(addition->head, addition->checksumOffset, sum.Finish());
  return addition;
}

std::optional<std::string> AddSection(std::string_view image, std::string_view name, std::string_view payload,
                                      std::string& error) {
  std::string_view pieces[] = {payload};
  auto addition = AddSectionInPieces(image, name, pieces, error);
  if (!addition) return std::nullopt;
  std::string out = std::move(addition->head);
  out.reserve(out.size() + payload.size() + addition->tailPadding);
  out.append(payload);
  out.append(addition->tailPadding, '\0');
  return out;
}

std::optional<ResourceSection> FindResourceSection(std::string_view image, std::string& error) {
  auto layout = ReadLayout(image, error);
  if (!layout) return std::nullopt;
  auto directory = DataDirectory(image, *layout, kResourceDirectory);
  if (!directory) return std::nullopt;
  auto index = SectionHolding(image, *layout, directory->first);
  if (!index) {
    error = "damaged Windows executable (resources outside every section)";
    return std::nullopt;
  }
  Section s = SectionAt(image, *layout, *index);
  uint64_t loaded = std::min(s.virtualSize ? s.virtualSize : s.rawSize, s.rawSize);
  uint64_t offset = directory->first - s.virtualAddress;
  if (uint64_t{s.rawPointer} + s.rawSize > image.size() || offset >= loaded) {
    error = "damaged Windows executable (resources past the end of the file)";
    return std::nullopt;
  }
  return ResourceSection{image.substr(s.rawPointer + offset, loaded - offset), directory->first};
}

std::optional<std::string> ReplaceResourceSection(std::string_view image, const ResourceWriter& write,
                                                  std::string& error) {
  auto layout = ReadLayout(image, error);
  if (!layout) return std::nullopt;
  const Layout& l = *layout;
  if (IsSigned(image, l)) {
    error = "the stub is signed; change its resources before signing";
    return std::nullopt;
  }
  if (l.directoryCount <= kResourceDirectory) {
    error = "the stub has no resource directory entry";
    return std::nullopt;
  }
  for (size_t i = 0; i < l.sectionCount; ++i) {
    Section s = SectionAt(image, l, i);
    if (uint64_t{s.rawPointer} + s.rawSize > image.size()) {
      error = "damaged Windows executable (section past the end of the file)";
      return std::nullopt;
    }
  }
  // One resource section stays: the old one, when it holds only resources and can take the new
  // ones; else a new one, and the old one is emptied.
  auto directory = DataDirectory(image, l, kResourceDirectory);
  std::optional<size_t> holder = directory ? SectionHolding(image, l, directory->first) : std::nullopt;
  size_t old = kNoSection;  // resources inside another section leave that section as it is
  if (holder && directory->first == SectionAt(image, l, *holder).virtualAddress) {
    old = *holder;
    std::string bytes = write(directory->first);
    if (auto out = RewriteResourceSection(image, l, old, bytes, error)) return out;
    if (!error.empty()) return std::nullopt;
  }
  return AddResourceSection(image, l, old, write, error);
}

bool CarriesSignature(std::string_view image) {
  std::string error;
  auto layout = ReadLayout(image, error);
  return layout && IsSigned(image, *layout);
}

std::optional<SectionView> FindSection(std::string_view image, std::string_view name, std::string& error) {
  auto layout = ReadLayout(image, error);
  if (!layout) return std::nullopt;
  for (size_t i = 0; i < layout->sectionCount; ++i) {
    size_t h = SectionHeader(*layout, i);
    std::string_view rawName = image.substr(h, 8);
    rawName = rawName.substr(0, std::min(rawName.find('\0'), rawName.size()));
    if (rawName != name) continue;
    FieldReader fields(image);
    uint32_t virtualSize = fields.U32(h + 8), rawSize = fields.U32(h + 16), rawPointer = fields.U32(h + 20);
    if (uint64_t{rawPointer} + rawSize > image.size()) {
      error = "damaged Windows executable (section past the end of the file)";
      return std::nullopt;
    }
    return SectionView{rawName, image.substr(rawPointer, std::min(virtualSize, rawSize))};
  }
  error = "no installer package in this executable";
  return std::nullopt;
}

}  // namespace onesetup::pe

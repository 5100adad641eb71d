#include "pack/pe_image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/byte_reader.h"
#include "formats/byte_writer.h"
#include "pack/pe_headers.h"

namespace onesetup::pe {
namespace {

constexpr uint32_t kInitialisedReadOnlyData = 0x00000040 | 0x40000000;
constexpr size_t kResourceDirectory = 2;
constexpr size_t kCertificateDirectory = 4;
constexpr size_t kRelocationDirectory = 5;
constexpr std::string_view kResourceSectionName(".rsrc\0\0\0", 8);
// A resource section that could be neither rewritten nor grown is emptied and called this, so that
// a reader that finds the resources by section name takes the one the directory points at.
constexpr std::string_view kUnusedSectionName(".unused\0", 8);

using formats::Put16;
using formats::Put32;

uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Data directory `index`, when the image has it and both its address and its size are set.
std::optional<DataDirectory> Directory(std::string_view image, const ImageHeaders& h, size_t index) {
  if (h.optional.numberOfRvaAndSizes <= index) return std::nullopt;
  auto entry = ReadDataDirectory(image, h.DataDirectoryAt(index));
  if (!entry || entry->virtualAddress == 0 || entry->size == 0) return std::nullopt;
  return entry;
}

bool IsSigned(std::string_view image, const ImageHeaders& h) {
  if (h.optional.numberOfRvaAndSizes <= kCertificateDirectory) return false;
  auto entry = ReadDataDirectory(image, h.DataDirectoryAt(kCertificateDirectory));
  return entry && entry->size != 0;
}

// The section whose loaded bytes hold `address`.
std::optional<size_t> SectionHolding(const ImageHeaders& h, uint32_t address) {
  for (size_t i = 0; i < h.sections.size(); ++i) {
    const SectionHeader& s = h.sections[i];
    if (address >= s.virtualAddress && address - s.virtualAddress < s.LoadedSize()) return i;
  }
  return std::nullopt;
}

bool SectionsInsideFile(const ImageHeaders& h, uint64_t fileSize) {
  return std::all_of(h.sections.begin(), h.sections.end(),
                     [&](const SectionHeader& s) { return s.EndOfRawData() <= fileSize; });
}

// What the section table says of the image as a whole.
struct SectionSpan {
  uint64_t firstRawData = 0;   // where the first section's bytes start; the file's size when none has any
  uint64_t endOfSections = 0;  // where the last section's bytes end, at least the headers' end
  uint64_t endOfImage = 0;     // the end of the last section in memory, section-aligned
};

SectionSpan ScanSections(const ImageHeaders& h, uint64_t fileSize) {
  SectionSpan span{fileSize, h.optional.sizeOfHeaders, 0};
  for (const SectionHeader& s : h.sections) {
    uint64_t end = AlignUp(uint64_t{s.virtualAddress} + s.LoadedSize(), h.optional.sectionAlignment);
    span.endOfImage = std::max(span.endOfImage, end);
    if (s.sizeOfRawData == 0) continue;
    span.endOfSections = std::max(span.endOfSections, s.EndOfRawData());
    span.firstRawData = std::min<uint64_t>(span.firstRawData, s.pointerToRawData);
  }
  return span;
}

// Whether the sections' bytes end the file: a section added after them would otherwise hide what
// follows (an overlay, a signature).
bool EndsWithSections(const SectionSpan& span, uint64_t fileSize, std::string& error) {
  if (span.endOfSections == fileSize) return true;
  error = "the stub has data after its last section (not stripped?)";
  return false;
}

// Whether `count` more section headers fit after the table: in zero bytes, before the end of the
// headers and before the first section's bytes.
bool HeaderSlotsFree(std::string_view image, const ImageHeaders& h, const SectionSpan& span, size_t count) {
  size_t at = h.SectionHeaderAt(h.sections.size());
  uint64_t end = at + count * SectionHeader::kSize;
  if (end > std::min<uint64_t>(h.optional.sizeOfHeaders, span.firstRawData)) return false;
  return std::all_of(image.begin() + at, image.begin() + end, [](char c) { return c == 0; });
}

// The sum of `out` put into its checksum field at `at`, which counts as zero.
void PutChecksum(std::string& out, size_t at) {
  Put32(out, at, 0);
  ChecksumSum sum;
  sum.Add(out);
  Put32(out, at, sum.Finish());
}

// The checks of a bare stub that a section is added to; its sections' span when they pass.
std::optional<SectionSpan> RoomForSection(std::string_view image, const ImageHeaders& h, std::string& error) {
  if (IsSigned(image, h)) {
    error = "the stub is signed; add the package before signing";
    return std::nullopt;
  }
  if (!SectionsInsideFile(h, image.size())) {
    error = "damaged Windows executable (section past the end of the file)";
    return std::nullopt;
  }
  SectionSpan span = ScanSections(h, image.size());
  if (!EndsWithSections(span, image.size(), error)) return std::nullopt;
  if (!HeaderSlotsFree(image, h, span, 1)) {
    error = "the stub has no room for another section header";
    return std::nullopt;
  }
  return span;
}

// The head of the file: the image with the header of `added` after its sections' and its headers
// fixed for an image of `imageSize` bytes, padded up to the section's data, the checksum zero.
SectionAddition HeadWithSection(std::string_view image, const ImageHeaders& h, const SectionHeader& added,
                                uint64_t imageSize) {
  SectionAddition addition;
  std::string& out = addition.head;
  out.reserve(added.pointerToRawData);
  out.append(image);
  out.resize(added.pointerToRawData, '\0');
  addition.tailPadding = added.sizeOfRawData - added.virtualSize;
  addition.imageSize = imageSize;
  WriteSectionHeader(out, h.SectionHeaderAt(h.sections.size()), added);
  Put16(out, h.fileHeaderAt + FileHeader::kNumberOfSectionsAt, static_cast<uint16_t>(h.sections.size() + 1));
  Put32(out, h.OptionalFieldAt(OptionalHeader::kSizeOfInitializedDataAt),
        h.optional.sizeOfInitializedData + added.sizeOfRawData);
  Put32(out, h.OptionalFieldAt(OptionalHeader::kSizeOfImageAt), static_cast<uint32_t>(imageSize));
  // Zero, so that it counts as zero in the sum, as the loader requires.
  addition.checksumOffset = h.OptionalFieldAt(OptionalHeader::kCheckSumAt);
  Put32(out, addition.checksumOffset, 0);
  return addition;
}

// The resources: where they are, and the four ways the stub's resource section takes new ones.

// Whether the section at `index` holds the base relocations and nothing else that a data directory
// points at. Relocations name places in other sections, and only their directory entry refers to
// them, so such a section can move in the file and in memory.
bool HoldsOnlyRelocations(std::string_view image, const ImageHeaders& h, size_t index) {
  auto relocations = Directory(image, h, kRelocationDirectory);
  if (!relocations || SectionHolding(h, relocations->virtualAddress) != index) return false;
  for (size_t d = 0; d < h.optional.numberOfRvaAndSizes && formats::HasBytes(image, h.DataDirectoryAt(d), 8); ++d) {
    // The certificate entry holds a file offset, not an address (and signed images are refused).
    if (d == kRelocationDirectory || d == kCertificateDirectory) continue;
    auto entry = Directory(image, h, d);
    if (entry && SectionHolding(h, entry->virtualAddress) == index) return false;
  }
  return true;
}

// The section that starts with the resource directory, which the new resources may replace.
// Resources inside another section leave that section as it is.
std::optional<size_t> ResourceSectionAtStart(std::string_view image, const ImageHeaders& h) {
  auto directory = Directory(image, h, kResourceDirectory);
  if (!directory) return std::nullopt;
  auto holder = SectionHolding(h, directory->virtualAddress);
  if (!holder || h.sections[*holder].virtualAddress != directory->virtualAddress) return std::nullopt;
  return holder;
}

enum class Placement { kResizeLast, kInPlace, kBeforeRelocations, kNewSection };
struct PlacementChoice {
  Placement placement = Placement::kNewSection;
  size_t relocations = 0;  // the section that moves, for kBeforeRelocations
};

// Whether section `index` can grow over the relocations at `relocations`, which move behind it:
// every other section's bytes lie before it in the file, and the relocations' after it, last.
bool RelocationsCanMove(std::string_view image, const ImageHeaders& h, size_t index, size_t relocations) {
  if (!HoldsOnlyRelocations(image, h, relocations)) return false;
  const SectionHeader& s = h.sections[index];
  for (size_t i = 0; i < h.sections.size(); ++i) {
    const SectionHeader& t = h.sections[i];
    if (i != index && i != relocations && t.sizeOfRawData > 0 && t.EndOfRawData() > s.pointerToRawData) return false;
  }
  const SectionHeader& r = h.sections[relocations];
  return r.pointerToRawData >= s.EndOfRawData() && r.EndOfRawData() == image.size();
}

// How the resource section at `index` takes `size` bytes of resources: it grows or shrinks when it
// is last in memory and in the file; they go into its room before the next section when they fit;
// it grows when only the relocations follow it; else they go into a new section.
PlacementChoice ChoosePlacement(std::string_view image, const ImageHeaders& h, size_t index, size_t size) {
  const SectionHeader& s = h.sections[index];
  std::vector<size_t> later;  // the sections after it in memory
  uint64_t room = s.sizeOfRawData;
  for (size_t i = 0; i < h.sections.size(); ++i) {
    const SectionHeader& t = h.sections[i];
    if (t.virtualAddress <= s.virtualAddress) continue;
    later.push_back(i);
    room = std::min<uint64_t>(room, t.virtualAddress - s.virtualAddress);
  }
  if (later.empty() && s.EndOfRawData() == image.size()) return {Placement::kResizeLast};
  if (size <= room) return {Placement::kInPlace};
  if (later.size() == 1 && RelocationsCanMove(image, h, index, later[0]))
    return {Placement::kBeforeRelocations, later[0]};
  return {Placement::kNewSection};
}

// Section `index` of `h` holding `virtualSize` bytes of resources in `rawSize` bytes of the file,
// and the initialised-data size following its file size.
void SetResourceSize(ImageHeaders& h, size_t index, uint64_t rawSize, size_t virtualSize) {
  SectionHeader& s = h.sections[index];
  h.optional.sizeOfInitializedData =
      static_cast<uint32_t>(h.optional.sizeOfInitializedData - s.sizeOfRawData + rawSize);
  s.sizeOfRawData = static_cast<uint32_t>(rawSize);
  s.virtualSize = static_cast<uint32_t>(virtualSize);
}

// Puts into `out` the header of the resource section `index` of `h`, the initialised-data size, the
// image size over the sections, the resource directory and, last, the checksum.
void WriteResourceHeaders(std::string& out, ImageHeaders& h, size_t index) {
  const SectionHeader& resources = h.sections[index];
  WriteSectionHeader(out, h.SectionHeaderAt(index), resources);
  h.optional.sizeOfImage = static_cast<uint32_t>(ScanSections(h, out.size()).endOfImage);
  Put32(out, h.OptionalFieldAt(OptionalHeader::kSizeOfInitializedDataAt), h.optional.sizeOfInitializedData);
  Put32(out, h.OptionalFieldAt(OptionalHeader::kSizeOfImageAt), h.optional.sizeOfImage);
  Put32(out, h.DataDirectoryAt(kResourceDirectory), resources.virtualAddress);
  Put32(out, h.DataDirectoryAt(kResourceDirectory) + 4, resources.virtualSize);
  PutChecksum(out, h.OptionalFieldAt(OptionalHeader::kCheckSumAt));
}

// The image up to section `s`'s bytes, then `bytes` padded to the file alignment.
std::string ImageWithSectionBytes(std::string_view image, const ImageHeaders& h, const SectionHeader& s,
                                  std::string_view bytes) {
  std::string out(image.substr(0, s.pointerToRawData));
  out.append(bytes);
  out.resize(s.pointerToRawData + AlignUp(bytes.size(), h.optional.fileAlignment), '\0');
  return out;
}

// `out`, in which section `index` of `h` has grown or shrunk to `size` bytes of resources and the
// image ends at `imageEnd`, with its headers fixed.
std::optional<std::string> FinishResized(std::string out, ImageHeaders h, size_t index, size_t size, uint64_t imageEnd,
                                         std::string& error) {
  if (out.size() > UINT32_MAX || imageEnd > 0x7FFFFFFF) {
    error = "the resources are too large";
    return std::nullopt;
  }
  SetResourceSize(h, index, AlignUp(size, h.optional.fileAlignment), size);
  WriteResourceHeaders(out, h, index);
  return out;
}

// The resource section at `index`, last in memory and in the file, grown or shrunk to `bytes`.
std::optional<std::string> ResizeLastSection(std::string_view image, const ImageHeaders& h, size_t index,
                                             std::string_view bytes, std::string& error) {
  const SectionHeader& s = h.sections[index];
  std::string out = ImageWithSectionBytes(image, h, s, bytes);
  return FinishResized(std::move(out), h, index, bytes.size(), uint64_t{s.virtualAddress} + bytes.size(), error);
}

// `bytes` in the room of the resource section at `index`, the rest of its bytes zero.
std::string RewriteInPlace(std::string_view image, const ImageHeaders& h, size_t index, std::string_view bytes) {
  const SectionHeader& s = h.sections[index];
  std::string out(image);
  std::memset(out.data() + s.pointerToRawData, 0, s.sizeOfRawData);
  std::memcpy(out.data() + s.pointerToRawData, bytes.data(), bytes.size());
  ImageHeaders changed = h;
  SetResourceSize(changed, index, s.sizeOfRawData, bytes.size());
  WriteResourceHeaders(out, changed, index);
  return out;
}

// The resource section at `index` grown to `bytes`, and the relocations at `relocations`, which
// followed it, moved behind its new end in memory and in the file.
std::optional<std::string> GrowBeforeRelocations(std::string_view image, const ImageHeaders& h, size_t index,
                                                 size_t relocations, std::string_view bytes, std::string& error) {
  const SectionHeader& s = h.sections[index];
  std::string out = ImageWithSectionBytes(image, h, s, bytes);
  ImageHeaders changed = h;
  SectionHeader& r = changed.sections[relocations];
  uint64_t address = AlignUp(uint64_t{s.virtualAddress} + bytes.size(), h.optional.sectionAlignment);
  // Where the relocation blocks lie in their section, which stays so.
  uint32_t offset = Directory(image, h, kRelocationDirectory)->virtualAddress - r.virtualAddress;
  std::string_view moved = image.substr(r.pointerToRawData, r.sizeOfRawData);
  r.virtualAddress = static_cast<uint32_t>(address);
  r.pointerToRawData = static_cast<uint32_t>(out.size());
  WriteSectionHeader(out, h.SectionHeaderAt(relocations), r);
  Put32(out, h.DataDirectoryAt(kRelocationDirectory), static_cast<uint32_t>(offset + address));
  out.append(moved);
  return FinishResized(std::move(out), changed, index, bytes.size(), address + r.LoadedSize(), error);
}

// The resources in a section of their own at the end of the file and of the image. The old
// resource section `old`, which they replace, is emptied and renamed.
std::optional<std::string> AddResourceSection(std::string_view image, const ImageHeaders& h, std::optional<size_t> old,
                                              const ResourceWriter& write, std::string& error) {
  SectionSpan span = ScanSections(h, image.size());
  if (!EndsWithSections(span, image.size(), error)) return std::nullopt;
  if (!HeaderSlotsFree(image, h, span, 2)) {
    // Room for this header and the package section's after it.
    error = "the stub has no room for a resource section header";
    return std::nullopt;
  }
  std::string bytes = write(static_cast<uint32_t>(span.endOfImage));
  uint64_t rawPointer = AlignUp(image.size(), h.optional.fileAlignment);
  uint64_t rawSize = AlignUp(bytes.size(), h.optional.fileAlignment);
  if (rawPointer + rawSize > UINT32_MAX || span.endOfImage + bytes.size() > 0x7FFFFFFF) {
    error = "the resources are too large";
    return std::nullopt;
  }
  std::string out(image);
  ImageHeaders changed = h;
  if (old && h.sections[*old].name == kResourceSectionName) {
    changed.sections[*old].name = kUnusedSectionName;
    WriteSectionHeader(out, h.SectionHeaderAt(*old), changed.sections[*old]);
    std::memset(out.data() + h.sections[*old].pointerToRawData, 0, h.sections[*old].sizeOfRawData);
  }
  out.resize(rawPointer, '\0');
  out.append(bytes);
  out.resize(rawPointer + rawSize, '\0');
  SectionHeader added;
  added.name = kResourceSectionName;
  added.virtualAddress = static_cast<uint32_t>(span.endOfImage);
  added.pointerToRawData = static_cast<uint32_t>(rawPointer);
  added.characteristics = kInitialisedReadOnlyData;
  changed.sections.push_back(added);
  Put16(out, h.fileHeaderAt + FileHeader::kNumberOfSectionsAt, static_cast<uint16_t>(changed.sections.size()));
  SetResourceSize(changed, changed.sections.size() - 1, rawSize, bytes.size());
  WriteResourceHeaders(out, changed, changed.sections.size() - 1);
  return out;
}

}  // namespace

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

uint32_t ComputeChecksum(std::string_view image) {
  ChecksumSum sum;
  std::string error;
  auto headers = ReadImageHeaders(image, error);
  if (!headers) {
    sum.Add(image);
    return sum.Finish();
  }
  size_t at = headers->OptionalFieldAt(OptionalHeader::kCheckSumAt);
  sum.Add(image.substr(0, at));
  sum.AddZeros(4);
  sum.Add(image.substr(at + 4));
  return sum.Finish();
}

std::optional<SectionAddition> PlanSection(std::string_view image, std::string_view name, uint64_t payloadSize,
                                           std::string& error) {
  auto headers = ReadImageHeaders(image, error);
  if (!headers) return std::nullopt;
  const ImageHeaders& h = *headers;
  if (name.empty() || name.size() > 8) {
    error = "section name must have 1 to 8 bytes";
    return std::nullopt;
  }
  auto span = RoomForSection(image, h, error);
  if (!span) return std::nullopt;
  // The section's data starts on a page of the file as it does in memory, so the loader can map
  // it from the file instead of copying it into private memory.
  uint64_t rawPointer = AlignUp(image.size(), h.optional.sectionAlignment);
  uint64_t rawSize = AlignUp(payloadSize, h.optional.fileAlignment);
  uint64_t virtualAddress = std::max<uint64_t>(h.optional.sizeOfImage, span->endOfImage);
  uint64_t imageSize = AlignUp(virtualAddress + payloadSize, h.optional.sectionAlignment);
  if (rawPointer + rawSize > UINT32_MAX || imageSize > 0x7FFFFFFF) {
    error = "the package is too large for a 32-bit executable";
    return std::nullopt;
  }
  SectionHeader added;
  added.name = name;
  added.virtualSize = static_cast<uint32_t>(payloadSize);
  added.virtualAddress = static_cast<uint32_t>(virtualAddress);
  added.sizeOfRawData = static_cast<uint32_t>(rawSize);
  added.pointerToRawData = static_cast<uint32_t>(rawPointer);
  added.characteristics = kInitialisedReadOnlyData;
  return HeadWithSection(image, h, added, imageSize);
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
  auto headers = ReadImageHeaders(image, error);
  if (!headers) return std::nullopt;
  auto directory = Directory(image, *headers, kResourceDirectory);
  if (!directory) return std::nullopt;
  auto index = SectionHolding(*headers, directory->virtualAddress);
  if (!index) {
    error = "damaged Windows executable (resources outside every section)";
    return std::nullopt;
  }
  const SectionHeader& s = headers->sections[*index];
  uint64_t loaded = std::min(s.virtualSize ? s.virtualSize : s.sizeOfRawData, s.sizeOfRawData);
  uint64_t offset = directory->virtualAddress - s.virtualAddress;
  if (s.EndOfRawData() > image.size() || offset >= loaded) {
    error = "damaged Windows executable (resources past the end of the file)";
    return std::nullopt;
  }
  return ResourceSection{image.substr(s.pointerToRawData + offset, loaded - offset), directory->virtualAddress};
}

std::optional<std::string> ReplaceResourceSection(std::string_view image, const ResourceWriter& write,
                                                  std::string& error) {
  auto headers = ReadImageHeaders(image, error);
  if (!headers) return std::nullopt;
  const ImageHeaders& h = *headers;
  if (IsSigned(image, h)) {
    error = "the stub is signed; change its resources before signing";
    return std::nullopt;
  }
  if (h.optional.numberOfRvaAndSizes <= kResourceDirectory) {
    error = "the stub has no resource directory entry";
    return std::nullopt;
  }
  if (!SectionsInsideFile(h, image.size())) {
    error = "damaged Windows executable (section past the end of the file)";
    return std::nullopt;
  }
  auto old = ResourceSectionAtStart(image, h);
  if (old) {
    std::string bytes = write(h.sections[*old].virtualAddress);
    PlacementChoice choice = ChoosePlacement(image, h, *old, bytes.size());
    switch (choice.placement) {
      case Placement::kResizeLast: return ResizeLastSection(image, h, *old, bytes, error);
      case Placement::kInPlace: return RewriteInPlace(image, h, *old, bytes);
      case Placement::kBeforeRelocations:
        return GrowBeforeRelocations(image, h, *old, choice.relocations, bytes, error);
      case Placement::kNewSection: break;
    }
  }
  return AddResourceSection(image, h, old, write, error);
}

bool CarriesSignature(std::string_view image) {
  std::string error;
  auto headers = ReadImageHeaders(image, error);
  return headers && IsSigned(image, *headers);
}

std::optional<SectionView> FindSection(std::string_view image, std::string_view name, std::string& error) {
  auto headers = ReadImageHeaders(image, error);
  if (!headers) return std::nullopt;
  for (const SectionHeader& s : headers->sections) {
    if (s.TrimmedName() != name) continue;
    if (s.EndOfRawData() > image.size()) {
      error = "damaged Windows executable (section past the end of the file)";
      return std::nullopt;
    }
    return SectionView{s.TrimmedName(), image.substr(s.pointerToRawData, std::min(s.virtualSize, s.sizeOfRawData))};
  }
  error = "no installer package in this executable";
  return std::nullopt;
}

}  // namespace onesetup::pe

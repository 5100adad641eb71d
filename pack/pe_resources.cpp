// The four ways the stub's resource section takes new resources, chosen in ReplaceResourceSection.
#include "pack/pe_resources.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/byte_reader.h"
#include "formats/byte_writer.h"
#include "pack/pe_headers.h"
#include "pack/pe_image.h"
#include "pack/pe_layout.h"

namespace onesetup::pe {
namespace {

constexpr std::string_view kResourceSectionName(".rsrc\0\0\0", 8);
// A resource section that could be neither rewritten nor grown is emptied and called this, so that
// a reader that finds the resources by section name takes the one the directory points at.
constexpr std::string_view kUnusedSectionName(".unused\0", 8);

using formats::Put16;
using formats::Put32;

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
// it grows when only the relocations follow it; else they go into a new section. A section without
// bytes whose place in the file lies in the headers takes them in no way of its own.
PlacementChoice ChoosePlacement(std::string_view image, const ImageHeaders& h, size_t index, size_t size) {
  const SectionHeader& s = h.sections[index];
  if (s.pointerToRawData < HeadersEnd(h)) return {Placement::kNewSection};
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
  // Right after the image's raw data, which ends on the file alignment (RawDataFollowOn).
  uint64_t rawPointer = image.size();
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

std::optional<ResourcePlace> LocateResources(std::string_view headers, const ImageHeaders& h, uint64_t fileSize,
                                            std::string& error) {
  auto directory = Directory(headers, h, kResourceDirectory);
  if (!directory) return std::nullopt;
  auto index = SectionHolding(h, directory->virtualAddress);
  if (!index) {
    error = "damaged Windows executable (resources outside every section)";
    return std::nullopt;
  }
  const SectionHeader& s = h.sections[*index];
  uint64_t loaded = std::min(s.virtualSize ? s.virtualSize : s.sizeOfRawData, s.sizeOfRawData);
  uint64_t offset = directory->virtualAddress - s.virtualAddress;
  if (s.EndOfRawData() > fileSize || offset >= loaded) {
    error = "damaged Windows executable (resources past the end of the file)";
    return std::nullopt;
  }
  return ResourcePlace{s.pointerToRawData + offset, loaded - offset, directory->virtualAddress};
}

std::optional<ResourceSection> Image::FindResources(std::string& error) const {
  std::string_view image = bytes_;
  auto place = LocateResources(image, headers_, image.size(), error);
  if (!place) return std::nullopt;
  return ResourceSection{image.substr(static_cast<size_t>(place->offset), static_cast<size_t>(place->size)),
                         place->address};
}

std::optional<std::string> Image::ReplaceResources(const ResourceWriter& write, std::string& error) const {
  std::string_view image = bytes_;
  const ImageHeaders& h = headers_;
  if (IsSigned(image, h)) {
    error = "the stub is signed; change its resources before signing";
    return std::nullopt;
  }
  if (h.optional.numberOfRvaAndSizes <= kResourceDirectory) {
    error = "the stub has no resource directory entry";
    return std::nullopt;
  }
  if (!LayoutSafeToWrite(h, image.size(), error) || !RawDataFollowOn(h, image.size(), error)) return std::nullopt;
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

std::optional<ResourceSection> FindResourceSection(std::string_view image, std::string& error) {
  auto parsed = Image::Parse(image, error);
  if (!parsed) return std::nullopt;
  return parsed->FindResources(error);
}

std::optional<std::string> ReplaceResourceSection(std::string_view image, const ResourceWriter& write,
                                                  std::string& error) {
  auto parsed = Image::Parse(image, error);
  if (!parsed) return std::nullopt;
  return parsed->ReplaceResources(write, error);
}

}  // namespace onesetup::pe

#include "pack/pe_image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/byte_reader.h"
#include "formats/byte_writer.h"
#include "pack/pe_headers.h"
#include "pack/pe_layout.h"

namespace onesetup::pe {
namespace {

using formats::Put16;
using formats::Put32;

// The checks of a bare stub that a section is added to; its sections' span when they pass.
std::optional<SectionSpan> RoomForSection(std::string_view image, const ImageHeaders& h, std::string& error) {
  if (IsSigned(image, h)) {
    error = "the stub is signed; add the package before signing";
    return std::nullopt;
  }
  if (!LayoutSafeToWrite(h, image.size(), error)) return std::nullopt;
  SectionSpan span = ScanSections(h, image.size());
  if (!EndsWithSections(span, image.size(), error)) return std::nullopt;
  if (!HeaderSlotsFree(image, h, span, 1)) {
    error = "the stub has no room for another section header";
    return std::nullopt;
  }
  if (!RawDataFollowOn(h, image.size(), error)) return std::nullopt;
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

std::optional<Image> Image::Parse(std::string_view bytes, std::string& error) {
  auto headers = ReadImageHeaders(bytes, error);
  if (!headers) return std::nullopt;
  return Image(bytes, std::move(*headers));
}

uint32_t Image::Checksum() const {
  ChecksumSum sum;
  size_t at = headers_.OptionalFieldAt(OptionalHeader::kCheckSumAt);
  sum.Add(bytes_.substr(0, at));
  sum.AddZeros(4);
  sum.Add(bytes_.substr(at + 4));
  return sum.Finish();
}

std::optional<SectionAddition> Image::PlanSection(std::string_view name, uint64_t payloadSize,
                                                  std::string& error) const {
  const ImageHeaders& h = headers_;
  if (name.empty() || name.size() > 8) {
    error = "section name must have 1 to 8 bytes";
    return std::nullopt;
  }
  auto span = RoomForSection(bytes_, h, error);
  if (!span) return std::nullopt;
  // The section's data follows the image's at once: Authenticode hashes the sections' raw data
  // one after the other, so bytes between them would be hashed by a signer that takes the file
  // straight through and not by Windows. The image ends on its file alignment (RoomForSection).
  uint64_t rawPointer = bytes_.size();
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
  return HeadWithSection(bytes_, h, added, imageSize);
}

std::optional<SectionAddition> Image::AddSectionInPieces(std::string_view name,
                                                         std::span<const std::string_view> payload,
                                                         std::string& error) const {
  uint64_t payloadSize = 0;
  for (std::string_view piece : payload) payloadSize += piece.size();
  auto addition = PlanSection(name, payloadSize, error);
  if (!addition) return std::nullopt;
  ChecksumSum sum;
  sum.Add(addition->head);
  for (std::string_view piece : payload) sum.Add(piece);
  sum.AddZeros(addition->tailPadding);
  Put32(addition->head, addition->checksumOffset, sum.Finish());
  return addition;
}

std::optional<std::string> Image::AddSection(std::string_view name, std::string_view payload,
                                             std::string& error) const {
  std::string_view pieces[] = {payload};
  auto addition = AddSectionInPieces(name, pieces, error);
  if (!addition) return std::nullopt;
  std::string out = std::move(addition->head);
  out.reserve(out.size() + payload.size() + addition->tailPadding);
  out.append(payload);
  out.append(addition->tailPadding, '\0');
  return out;
}

bool Image::CarriesSignature() const { return IsSigned(bytes_, headers_); }

std::optional<SectionView> Image::FindSection(std::string_view name, std::string& error) const {
  for (const SectionHeader& s : headers_.sections) {
    if (s.TrimmedName() != name) continue;
    if (s.EndOfRawData() > bytes_.size()) {
      error = "damaged Windows executable (section past the end of the file)";
      return std::nullopt;
    }
    return SectionView{s.TrimmedName(), bytes_.substr(s.pointerToRawData, std::min(s.virtualSize, s.sizeOfRawData))};
  }
  error = "no installer package in this executable";
  return std::nullopt;
}

// Bytes that are no image are summed whole.
uint32_t ComputeChecksum(std::string_view image) {
  std::string error;
  if (auto parsed = Image::Parse(image, error)) return parsed->Checksum();
  ChecksumSum sum;
  sum.Add(image);
  return sum.Finish();
}

std::optional<SectionAddition> PlanSection(std::string_view image, std::string_view name, uint64_t payloadSize,
                                           std::string& error) {
  auto parsed = Image::Parse(image, error);
  if (!parsed) return std::nullopt;
  return parsed->PlanSection(name, payloadSize, error);
}

std::optional<SectionAddition> AddSectionInPieces(std::string_view image, std::string_view name,
                                                  std::span<const std::string_view> payload, std::string& error) {
  auto parsed = Image::Parse(image, error);
  if (!parsed) return std::nullopt;
  return parsed->AddSectionInPieces(name, payload, error);
}

std::optional<std::string> AddSection(std::string_view image, std::string_view name, std::string_view payload,
                                      std::string& error) {
  auto parsed = Image::Parse(image, error);
  if (!parsed) return std::nullopt;
  return parsed->AddSection(name, payload, error);
}

bool CarriesSignature(std::string_view image) {
  std::string error;
  auto parsed = Image::Parse(image, error);
  return parsed && parsed->CarriesSignature();
}

std::optional<SectionView> FindSection(std::string_view image, std::string_view name, std::string& error) {
  auto parsed = Image::Parse(image, error);
  if (!parsed) return std::nullopt;
  return parsed->FindSection(name, error);
}

}  // namespace onesetup::pe

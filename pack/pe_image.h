// Portable reading and extension of 32-bit PE images: the builder adds the package section to the
// stub, and inspection finds it again.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "pack/pe_headers.h"
#include "pack/pe_resources.h"

namespace onesetup::pe {

struct SectionView {
  std::string_view name;     // up to 8 bytes, without trailing zeros
  std::string_view payload;  // the section's raw bytes, cut to its virtual size
};

// The image with one more initialised, read-only data section holding `payload`, and its headers
// fixed (section count, image size, initialised-data size, checksum). On failure returns nothing
// and sets `error` to one line saying why.
std::optional<std::string> AddSection(std::string_view image, std::string_view name, std::string_view payload,
                                      std::string& error);

// The same for a payload given in pieces, which are not copied: the installer file is `head`, then
// the pieces one after the other, then `tailPadding` zero bytes. The checksum covers all of it.
struct SectionAddition {
  std::string head;  // the image with its headers fixed, padded to where the new section's data starts
  size_t tailPadding = 0;
  size_t checksumOffset = 0;  // where the checksum lies in `head`
  uint64_t imageSize = 0;     // the size of the image that the loader maps, the added section included
};
std::optional<SectionAddition> AddSectionInPieces(std::string_view image, std::string_view name,
                                                  std::span<const std::string_view> payload, std::string& error);

// The same for a payload of `payloadSize` bytes not yet at hand: the head's checksum is left zero,
// for a caller that sums the file (ChecksumSum) while it writes it and puts the sum in last.
std::optional<SectionAddition> PlanSection(std::string_view image, std::string_view name, uint64_t payloadSize,
                                           std::string& error);

// An x86 or x64 image parsed once: the file's bytes (viewed, not copied) and the headers read and
// checked from them. Its sections and resources are read, and the images with a section added or
// new resources placed are made, from these headers alone, so that no operation parses the bytes
// again or works from headers that are not theirs. The free functions below are the same
// operations for a caller that asks one thing of a file.
class Image {
 public:
  // Nothing, and `error` saying why, when the bytes are not such an image.
  static std::optional<Image> Parse(std::string_view bytes, std::string& error);

  std::string_view Bytes() const { return bytes_; }
  const ImageHeaders& Headers() const { return headers_; }

  bool CarriesSignature() const;
  uint32_t Checksum() const;
  std::optional<SectionView> FindSection(std::string_view name, std::string& error) const;
  std::optional<SectionAddition> PlanSection(std::string_view name, uint64_t payloadSize, std::string& error) const;
  std::optional<SectionAddition> AddSectionInPieces(std::string_view name, std::span<const std::string_view> payload,
                                                    std::string& error) const;
  std::optional<std::string> AddSection(std::string_view name, std::string_view payload, std::string& error) const;
  // pe_resources.cpp: FindResourceSection and ReplaceResourceSection of this image.
  std::optional<ResourceSection> FindResources(std::string& error) const;
  std::optional<std::string> ReplaceResources(const ResourceWriter& write, std::string& error) const;

 private:
  Image(std::string_view bytes, ImageHeaders headers) : bytes_(bytes), headers_(std::move(headers)) {}

  std::string_view bytes_;
  ImageHeaders headers_;
};

// The loader's checksum of a file fed in order, in pieces of any length (the checksum field
// itself zero).
class ChecksumSum {
 public:
  void Add(std::string_view bytes);
  void AddZeros(uint64_t count);
  uint32_t Finish() const;

 private:
  uint64_t sum_ = 0;
  uint64_t length_ = 0;
  bool odd_ = false;
};

// The first section called `name` in the file bytes of an image, or nothing (and `error`).
std::optional<SectionView> FindSection(std::string_view image, std::string_view name, std::string& error);

// Whether the image's certificate table entry is set (an Authenticode signature is appended).
bool CarriesSignature(std::string_view image);

// The PE checksum of `image` as the loader computes it (the checksum field itself counts as zero).
uint32_t ComputeChecksum(std::string_view image);

}  // namespace onesetup::pe

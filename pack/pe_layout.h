// What the section table and the data directories say of an image as a whole: what adding the
// package section (pe_image.cpp) and placing new resources (pe_resources.cpp) both go by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pack/pe_headers.h"

namespace onesetup::pe {

constexpr uint32_t kInitialisedReadOnlyData = 0x00000040 | 0x40000000;
constexpr size_t kResourceDirectory = 2;
constexpr size_t kCertificateDirectory = 4;
constexpr size_t kRelocationDirectory = 5;

uint64_t AlignUp(uint64_t value, uint64_t alignment);

// Data directory `index`, when the image has it and both its address and its size are set.
std::optional<DataDirectory> Directory(std::string_view image, const ImageHeaders& h, size_t index);

// Whether the certificate table entry is set.
bool IsSigned(std::string_view image, const ImageHeaders& h);

// The section whose loaded bytes hold `address`.
std::optional<size_t> SectionHolding(const ImageHeaders& h, uint32_t address);

// Where the headers end in the file: at their declared size, and never before the section table.
uint64_t HeadersEnd(const ImageHeaders& h);

// Whether the image's parts lie apart, so that writing one changes no other: the data directories
// inside the optional header's declared size (the section table follows it), every section's bytes
// inside the file, and those of a section that has any after the headers. When not, `error` says
// which.
bool LayoutSafeToWrite(const ImageHeaders& h, uint64_t fileSize, std::string& error);

struct SectionSpan {
  uint64_t firstRawData = 0;   // where the first section's bytes start; the file's size when none has any
  uint64_t endOfSections = 0;  // where the last section's bytes end, at least the headers' end
  uint64_t endOfImage = 0;     // the end of the last section in memory, section-aligned, at least the headers
};
SectionSpan ScanSections(const ImageHeaders& h, uint64_t fileSize);

// Whether the sections' bytes end the file: a section added after them would otherwise hide what
// follows (an overlay, a signature). When not, `error` says so.
bool EndsWithSections(const SectionSpan& span, uint64_t fileSize, std::string& error);

// A place where the sections' raw data, taken in file order, do not follow the headers' declared
// size and each other: bytes in no section (a hole), or bytes that two of them hold (an overlap).
// Authenticode's image hash covers the headers and then each section's raw data, so it leaves a
// hole out and takes an overlap twice, where a signer that hashes the file straight through takes
// each byte once: the two hashes differ, and Windows refuses the signature.
struct RawDataBreak {
  uint64_t offset = 0;  // where the hole or the overlap starts in the file
  uint64_t size = 0;
  bool overlap = false;
  std::string before;  // "the headers" or the name of the section before it
  std::string after;   // the name of the section after it
};
std::vector<RawDataBreak> RawDataBreaks(const ImageHeaders& h);
// "512 bytes between .reloc and .onepkg at 0x4FE00", or "... that .a and .b both hold at ...".
std::string DescribeBreak(const RawDataBreak& gap);

// Whether a section's raw data put at the end of the file follows the image's without a break:
// the image's own raw data lie without one (RawDataBreaks) and end the file on its file
// alignment. When not, `error` says where they break.
bool RawDataFollowOn(const ImageHeaders& h, uint64_t fileSize, std::string& error);

// Whether `count` more section headers fit after the table: in zero bytes, before the end of the
// headers and before the first section's bytes.
bool HeaderSlotsFree(std::string_view image, const ImageHeaders& h, const SectionSpan& span, size_t count);

// The sum of `out` put into its checksum field at `at`, which counts as zero.
void PutChecksum(std::string& out, size_t at);

}  // namespace onesetup::pe

#include "pack/pe_layout.h"

#include <algorithm>
#include <cstdio>

#include "formats/byte_writer.h"
#include "pack/pe_image.h"

namespace onesetup::pe {

using formats::Put32;

uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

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

std::optional<size_t> SectionHolding(const ImageHeaders& h, uint32_t address) {
  for (size_t i = 0; i < h.sections.size(); ++i) {
    const SectionHeader& s = h.sections[i];
    if (address >= s.virtualAddress && address - s.virtualAddress < s.LoadedSize()) return i;
  }
  return std::nullopt;
}

uint64_t HeadersEnd(const ImageHeaders& h) {
  return std::max<uint64_t>(h.optional.sizeOfHeaders, h.SectionHeaderAt(h.sections.size()));
}

bool LayoutSafeToWrite(const ImageHeaders& h, uint64_t fileSize, std::string& error) {
  if (h.optional.dataDirectoriesAt + uint64_t{h.optional.numberOfRvaAndSizes} * DataDirectory::kSize >
      h.file.sizeOfOptionalHeader) {
    error = "damaged Windows executable (data directories over the section table)";
    return false;
  }
  uint64_t headersEnd = HeadersEnd(h);
  for (const SectionHeader& s : h.sections) {
    if (s.EndOfRawData() > fileSize) {
      error = "damaged Windows executable (section past the end of the file)";
      return false;
    }
    if (s.sizeOfRawData > 0 && s.pointerToRawData < headersEnd) {
      error = "damaged Windows executable (section over the headers)";
      return false;
    }
  }
  return true;
}

SectionSpan ScanSections(const ImageHeaders& h, uint64_t fileSize) {
  SectionSpan span{fileSize, h.optional.sizeOfHeaders,
                   AlignUp(h.optional.sizeOfHeaders, h.optional.sectionAlignment)};
  for (const SectionHeader& s : h.sections) {
    uint64_t end = AlignUp(uint64_t{s.virtualAddress} + s.LoadedSize(), h.optional.sectionAlignment);
    span.endOfImage = std::max(span.endOfImage, end);
    if (s.sizeOfRawData == 0) continue;
    span.endOfSections = std::max(span.endOfSections, s.EndOfRawData());
    span.firstRawData = std::min<uint64_t>(span.firstRawData, s.pointerToRawData);
  }
  return span;
}

bool EndsWithSections(const SectionSpan& span, uint64_t fileSize, std::string& error) {
  if (span.endOfSections == fileSize) return true;
  error = "the stub has data after its last section (not stripped?)";
  return false;
}

std::vector<RawDataBreak> RawDataBreaks(const ImageHeaders& h) {
  std::vector<const SectionHeader*> sorted;
  for (const SectionHeader& s : h.sections)
    if (s.sizeOfRawData > 0) sorted.push_back(&s);
  std::stable_sort(sorted.begin(), sorted.end(), [](const SectionHeader* a, const SectionHeader* b) {
    return a->pointerToRawData < b->pointerToRawData;
  });
  std::vector<RawDataBreak> breaks;
  uint64_t end = h.optional.sizeOfHeaders;
  std::string before = "the headers";
  for (const SectionHeader* s : sorted) {
    std::string name(s->TrimmedName());
    if (s->pointerToRawData != end) {
      bool overlap = s->pointerToRawData < end;
      uint64_t from = overlap ? s->pointerToRawData : end;
      uint64_t to = overlap ? std::min(end, s->EndOfRawData()) : s->pointerToRawData;
      breaks.push_back({from, to - from, overlap, before, name});
    }
    end = std::max(end, s->EndOfRawData());
    before = name;
  }
  return breaks;
}

std::string DescribeBreak(const RawDataBreak& gap) {
  char offset[24];
  std::snprintf(offset, sizeof offset, "0x%llX", static_cast<unsigned long long>(gap.offset));
  std::string size = std::to_string(gap.size) + (gap.size == 1 ? " byte" : " bytes");
  if (gap.overlap) return size + " that " + gap.before + " and " + gap.after + " both hold at " + offset;
  return size + " between " + gap.before + " and " + gap.after + " at " + offset;
}

bool RawDataFollowOn(const ImageHeaders& h, uint64_t fileSize, std::string& error) {
  std::vector<RawDataBreak> breaks = RawDataBreaks(h);
  if (!breaks.empty()) {
    error = "the stub's sections do not follow on each other (" + DescribeBreak(breaks.front()) +
            "), so a signature of the installer would not verify";
    return false;
  }
  if (fileSize % h.optional.fileAlignment != 0) {
    error = "the stub's last section does not end on its file alignment";
    return false;
  }
  return true;
}

bool HeaderSlotsFree(std::string_view image, const ImageHeaders& h, const SectionSpan& span, size_t count) {
  size_t at = h.SectionHeaderAt(h.sections.size());
  uint64_t end = at + count * SectionHeader::kSize;
  if (end > std::min<uint64_t>(h.optional.sizeOfHeaders, span.firstRawData)) return false;
  return std::all_of(image.begin() + at, image.begin() + end, [](char c) { return c == 0; });
}

void PutChecksum(std::string& out, size_t at) {
  Put32(out, at, 0);
  ChecksumSum sum;
  sum.Add(out);
  Put32(out, at, sum.Finish());
}

}  // namespace onesetup::pe

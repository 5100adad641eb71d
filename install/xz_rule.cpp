#include "install/xz_rule.h"

#include "install/xz_stream.h"

namespace onesetup::zip {
namespace {

// Owns the options that lzma_block_header_decode allocates.
class FiltersOwner {
 public:
  FiltersOwner() {
    for (lzma_filter& filter : filters) filter = {LZMA_VLI_UNKNOWN, nullptr};
  }
  ~FiltersOwner() { lzma_filters_free(filters, nullptr); }
  lzma_filter filters[LZMA_FILTERS_MAX + 1];
};

// The header of the block that `at` lists, judged.
ZipError JudgeBlock(ByteSource& source, const lzma_index_iter& at, lzma_check check) {
  uint64_t offset = at.block.compressed_file_offset;
  uint8_t header[LZMA_BLOCK_HEADER_SIZE_MAX];
  if (offset >= source.Size() || !source.ReadAt(offset, header, 1)) return ZipError::kStreamCorrupt;
  if (header[0] == 0) return ZipError::kStreamCorrupt;  // the index's mark, not a block header
  uint32_t headerSize = lzma_block_header_size_decode(header[0]);
  if (headerSize > source.Size() - offset || !source.ReadAt(offset, header, headerSize))
    return ZipError::kStreamCorrupt;
  FiltersOwner owned;
  lzma_block block{};
  block.version = 1;
  block.check = check;
  block.header_size = headerSize;
  block.filters = owned.filters;
  // A filter that the liblzma here cannot decode does not parse: the installer's decoder refuses
  // its options alike.
  if (lzma_block_header_decode(&block, nullptr, header) != LZMA_OK) return ZipError::kStreamCorrupt;
  return JudgeXzFilters(owned.filters);
}

}  // namespace

ZipError JudgeXzCheck(lzma_check check) {
  switch (check) {
    case LZMA_CHECK_NONE:
    case LZMA_CHECK_CRC32:
    case LZMA_CHECK_CRC64: return ZipError::kOk;
    default: return ZipError::kUnsupportedCheck;
  }
}

ZipError JudgeXzFilters(const lzma_filter* filters) {
  size_t count = 0;
  while (count < LZMA_FILTERS_MAX && filters[count].id != LZMA_VLI_UNKNOWN) ++count;
  if (count == 0 || filters[count - 1].id != LZMA_FILTER_LZMA2) return ZipError::kStreamCorrupt;
  for (size_t i = 0; i + 1 < count; ++i)
    if (filters[i].id != LZMA_FILTER_X86) return ZipError::kStreamCorrupt;
  const auto* lzma2 = static_cast<const lzma_options_lzma*>(filters[count - 1].options);
  if (!lzma2) return ZipError::kStreamCorrupt;
  if (lzma2->dict_size > compression::kLargestXzDictionary) return ZipError::kStreamTooLarge;
  return ZipError::kOk;
}

ZipError JudgeXzStream(ByteSource& source, const XzIndex& index) {
  // The check is the stream header's; a header that disagrees with the footer fails the decoding.
  uint8_t bytes[LZMA_STREAM_HEADER_SIZE];
  lzma_stream_flags header;
  if (!source.ReadAt(0, bytes, sizeof bytes)) return ZipError::kReadFailed;
  if (lzma_stream_header_decode(&header, bytes) != LZMA_OK) return ZipError::kStreamCorrupt;
  if (ZipError check = JudgeXzCheck(header.check); check != ZipError::kOk) return check;
  lzma_index_iter at;
  lzma_index_iter_init(&at, index.index);
  while (!lzma_index_iter_next(&at, LZMA_INDEX_ITER_BLOCK))
    if (ZipError judged = JudgeBlock(source, at, header.check); judged != ZipError::kOk) return judged;
  return ZipError::kOk;
}

}  // namespace onesetup::zip

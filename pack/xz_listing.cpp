#include "pack/xz_listing.h"

#include <lzma.h>

#include <algorithm>
#include <new>

#include "install/xz_rule.h"
#include "pack/xz_stream.h"

namespace onesetup::xz {

namespace {

constexpr size_t kOutputStep = size_t{1} << 20;
// The index of a stream holds one record per block: a few MiB admit millions of blocks.
constexpr uint64_t kIndexMemoryLimit = uint64_t{16} << 20;
constexpr uint64_t kLargestData = 0xFFFFFFFF;  // a zip without zip64

const uint8_t* Bytes(std::string_view bytes, size_t at = 0) {
  return reinterpret_cast<const uint8_t*>(bytes.data()) + at;
}

std::string ReasonOf(lzma_ret result) {
  switch (result) {
    case LZMA_FORMAT_ERROR: return "not an .xz stream";
    case LZMA_DATA_ERROR: return "damaged data";
    case LZMA_BUF_ERROR: return "the stream is cut short";
    case LZMA_OPTIONS_ERROR: return "options the decoder does not know";
    case LZMA_UNSUPPORTED_CHECK: return "a check the decoder does not know";
    case LZMA_MEMLIMIT_ERROR: return "it needs more memory than the installer's decoder admits";
    case LZMA_MEM_ERROR: return "out of memory";
    default: return "liblzma error " + std::to_string(static_cast<int>(result));
  }
}

std::string CheckName(lzma_check check) {
  switch (check) {
    case LZMA_CHECK_NONE: return "none";
    case LZMA_CHECK_CRC32: return "CRC32";
    case LZMA_CHECK_CRC64: return "CRC64";
    case LZMA_CHECK_SHA256: return "SHA-256";
    default: return "check " + std::to_string(static_cast<int>(check));
  }
}

struct IndexOwner {
  lzma_index* index = nullptr;
  ~IndexOwner() { lzma_index_end(index, nullptr); }
};

struct FiltersOwner {
  lzma_filter filters[LZMA_FILTERS_MAX + 1];
  FiltersOwner() {
    for (lzma_filter& filter : filters) filter = {LZMA_VLI_UNKNOWN, nullptr};
  }
  ~FiltersOwner() { lzma_filters_free(filters, nullptr); }
};

// The stream's header and footer, and its index, which must end right before the footer and
// account for every byte between the header and itself.
bool ReadIndex(std::string_view stream, lzma_stream_flags& flags, IndexOwner& owner, std::string& error) {
  lzma_stream_flags footer;
  if (stream.size() < 2 * LZMA_STREAM_HEADER_SIZE) {
    error = "the stream is cut short (" + std::to_string(stream.size()) + " bytes)";
    return false;
  }
  if (lzma_ret result = lzma_stream_header_decode(&flags, Bytes(stream)); result != LZMA_OK) {
    error = "its stream header: " + ReasonOf(result);
    return false;
  }
  size_t footerAt = stream.size() - LZMA_STREAM_HEADER_SIZE;
  if (lzma_ret result = lzma_stream_footer_decode(&footer, Bytes(stream, footerAt)); result != LZMA_OK) {
    error = "it does not end with its stream footer (cut short, damaged or followed by other bytes)";
    return false;
  }
  if (lzma_stream_flags_compare(&flags, &footer) != LZMA_OK) {
    error = "its stream header and footer disagree";
    return false;
  }
  if (footer.backward_size > footerAt - LZMA_STREAM_HEADER_SIZE) {
    error = "its footer places the index outside the stream";
    return false;
  }
  size_t indexAt = footerAt - static_cast<size_t>(footer.backward_size), position = indexAt;
  uint64_t memoryLimit = kIndexMemoryLimit;
  lzma_ret result = lzma_index_buffer_decode(&owner.index, &memoryLimit, nullptr, Bytes(stream), &position, footerAt);
  if (result != LZMA_OK || position != footerAt || lzma_index_stream_flags(owner.index, &footer) != LZMA_OK ||
      lzma_index_file_size(owner.index) != stream.size()) {
    error = "its index: " + (result != LZMA_OK ? ReasonOf(result) : "it disagrees with the stream's size");
    return false;
  }
  return true;
}

// One block's header: the filters (x86 or none, then LZMA2) and the dictionary.
bool ReadBlock(std::string_view stream, const lzma_index_iter& at, lzma_check check, size_t number, BlockInfo& info,
               std::string& error) {
  std::string which = "block " + std::to_string(number);
  uint64_t offset = at.block.compressed_file_offset;
  FiltersOwner owned;
  lzma_block block{};
  block.version = 1;
  block.check = check;
  block.filters = owned.filters;
  if (offset >= stream.size() || stream[offset] == 0) {
    error = which + ": no block header where the index places it";
    return false;
  }
  block.header_size = lzma_block_header_size_decode(static_cast<uint8_t>(stream[offset]));
  if (block.header_size > stream.size() - offset) {
    error = which + ": its header is cut short";
    return false;
  }
  if (lzma_ret result = lzma_block_header_decode(&block, nullptr, Bytes(stream, offset)); result != LZMA_OK) {
    error = which + ": its header: " + ReasonOf(result);
    return false;
  }
  zip::ZipError judged = zip::JudgeXzFilters(owned.filters);
  if (judged != zip::ZipError::kOk && judged != zip::ZipError::kStreamTooLarge) {
    error = which + ": filters other than LZMA2 after an optional x86 filter, which the installer does not decode";
    return false;
  }
  size_t count = 0;
  while (owned.filters[count].id != LZMA_VLI_UNKNOWN) ++count;
  const auto* lzma2 = static_cast<const lzma_options_lzma*>(owned.filters[count - 1].options);
  // The block header holds only the dictionary's size; lc, lp and pb are in the data.
  info = {count > 1, lzma2->dict_size, at.block.total_size, at.block.uncompressed_size};
  if (judged == zip::ZipError::kStreamTooLarge) {
    error = which + ": its dictionary of " + std::to_string(info.dictionary) + " bytes is larger than the " +
            std::to_string(kLargestDictionary) + " the installer admits";
    return false;
  }
  return true;
}

// Makes `out` `size` bytes long; false when memory or the address space cannot hold them.
bool Grow(std::string& out, uint64_t size) {
  if (size > out.max_size()) return false;
  try {
    out.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The data itself, through liblzma's stream decoder within the installer decoder's memory limit;
// never more bytes than the index promised. The promise sizes no allocation: a stream of a few
// bytes can claim 4 GiB, and `out` grows only with the bytes actually decoded.
bool DecodeData(std::string_view stream, uint64_t promised, std::string& out, std::string& error) {
  uint64_t memoryLimit = zip::kXzMemoryLimit;
  struct Owner {
    lzma_stream z = LZMA_STREAM_INIT;
    ~Owner() { lzma_end(&z); }
  } decoder;
  lzma_ret result = lzma_stream_decoder(&decoder.z, memoryLimit, LZMA_TELL_UNSUPPORTED_CHECK);
  if (result != LZMA_OK) {
    error = ReasonOf(result);
    return false;
  }
  out.clear();
  decoder.z.next_in = Bytes(stream);
  decoder.z.avail_in = stream.size();
  while (result == LZMA_OK) {
    size_t at = out.size();
    size_t step = static_cast<size_t>(std::min<uint64_t>(kOutputStep, promised + 1 - at));
    if (!Grow(out, uint64_t{at} + step)) {
      error = "out of memory after " + std::to_string(at) + " decoded bytes";
      return false;
    }
    decoder.z.next_out = reinterpret_cast<uint8_t*>(out.data() + at);
    decoder.z.avail_out = step;
    result = lzma_code(&decoder.z, LZMA_FINISH);
    out.resize(out.size() - decoder.z.avail_out);
    if (out.size() > promised) {
      error = "the data is longer than its index says";
      return false;
    }
  }
  if (result != LZMA_STREAM_END) {
    error = ReasonOf(result) + " at byte " + std::to_string(decoder.z.total_in) + " of the stream";
    return false;
  }
  if (decoder.z.avail_in != 0) {
    error = std::to_string(decoder.z.avail_in) + " bytes follow the end of the stream";
    return false;
  }
  return true;
}

}  // namespace

bool Decode(std::string_view stream, StreamInfo& info, std::string& out, std::string& error) {
  info = StreamInfo{};
  lzma_stream_flags flags;
  IndexOwner index;
  if (!ReadIndex(stream, flags, index, error)) return false;
  info.check = CheckName(flags.check);
  if (zip::JudgeXzCheck(flags.check) != zip::ZipError::kOk) {
    error = "its integrity check, " + info.check + ", is one the installer's decoder does not know";
    return false;
  }
  info.uncompressedSize = lzma_index_uncompressed_size(index.index);
  if (info.uncompressedSize > kLargestData) {
    error = "it holds " + std::to_string(info.uncompressedSize) + " bytes, more than a zip without zip64 can";
    return false;
  }
  lzma_index_iter at;
  lzma_index_iter_init(&at, index.index);
  while (!lzma_index_iter_next(&at, LZMA_INDEX_ITER_BLOCK)) {
    BlockInfo block;
    if (!ReadBlock(stream, at, flags.check, info.blocks.size() + 1, block, error)) return false;
    info.blocks.push_back(block);
  }
  if (info.blocks.empty()) {
    error = "it holds no block";
    return false;
  }
  return DecodeData(stream, info.uncompressedSize, out, error);
}

}  // namespace onesetup::xz

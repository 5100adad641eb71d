// Making .xz streams for tests with liblzma's encoder: blocks with their own filter chains, and the
// changes that make a stream hostile (a block header asking for another dictionary). Shared by the
// host and the Windows tests.
#pragma once

#include <lzma.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace onesetup::testing {

struct XzBlock {
  size_t size = SIZE_MAX;  // bytes of the data in this block; the rest of it for the last block
  bool x86 = false;        // the x86 branch filter ahead of LZMA2
  uint32_t dictionary = 1 << 20;
};

// One stream of `data`, block by block. Empty when the encoder refuses.
inline std::string BuildXz(std::string_view data, const std::vector<XzBlock>& blocks = {XzBlock{}},
                           lzma_check check = LZMA_CHECK_CRC64, uint32_t preset = 1) {
  std::string out;
  lzma_stream stream = LZMA_STREAM_INIT;
  size_t used = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    lzma_options_lzma lzma2;
    lzma_lzma_preset(&lzma2, preset);
    lzma2.dict_size = blocks[i].dictionary;
    lzma_filter filters[] = {{LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA2, &lzma2}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_filter* chain = blocks[i].x86 ? filters : filters + 1;
    lzma_ret started = i == 0 ? lzma_stream_encoder(&stream, chain, check) : lzma_filters_update(&stream, chain);
    if (started != LZMA_OK) break;
    bool last = i + 1 == blocks.size();
    size_t size = last ? data.size() - used : std::min(blocks[i].size, data.size() - used);
    stream.next_in = reinterpret_cast<const uint8_t*>(data.data() + used);
    stream.avail_in = size;
    used += size;
    lzma_ret result;
    do {
      uint8_t buffer[65536];
      stream.next_out = buffer;
      stream.avail_out = sizeof buffer;
      result = lzma_code(&stream, last ? LZMA_FINISH : LZMA_FULL_FLUSH);
      out.append(reinterpret_cast<char*>(buffer), sizeof buffer - stream.avail_out);
    } while (result == LZMA_OK);
    if (result != LZMA_STREAM_END) {
      out.clear();
      break;
    }
  }
  lzma_end(&stream);
  return out;
}

// The first block header, which follows the 12-byte stream header, rewritten with another LZMA2
// dictionary size (and its own CRC-32 made again). False when it does not parse.
inline bool SetFirstBlockDictionary(std::string& xz, uint32_t dictionary) {
  constexpr size_t kHeader = LZMA_STREAM_HEADER_SIZE;
  if (xz.size() <= kHeader) return false;
  lzma_filter filters[LZMA_FILTERS_MAX + 1];
  lzma_block block{};
  block.version = 1;
  block.check = LZMA_CHECK_CRC64;
  block.filters = filters;
  auto* header = reinterpret_cast<uint8_t*>(xz.data() + kHeader);
  block.header_size = lzma_block_header_size_decode(header[0]);
  if (lzma_block_header_decode(&block, nullptr, header) != LZMA_OK) return false;
  bool changed = false;
  for (size_t i = 0; filters[i].id != LZMA_VLI_UNKNOWN; ++i) {
    if (filters[i].id != LZMA_FILTER_LZMA2) continue;
    static_cast<lzma_options_lzma*>(filters[i].options)->dict_size = dictionary;
    changed = true;
  }
  changed = changed && lzma_block_header_encode(&block, header) == LZMA_OK;
  for (size_t i = 0; filters[i].id != LZMA_VLI_UNKNOWN; ++i) free(filters[i].options);
  return changed;
}

// Where the first block's integrity check lies: its last bytes before the block's padding.
inline size_t FirstBlockCheckEnd(const std::string& xz) {
  lzma_stream_flags flags;
  auto* bytes = reinterpret_cast<const uint8_t*>(xz.data());
  size_t footer = xz.size() - LZMA_STREAM_HEADER_SIZE;
  if (lzma_stream_footer_decode(&flags, bytes + footer) != LZMA_OK) return 0;
  lzma_index* index = nullptr;
  uint64_t limit = UINT64_MAX;
  size_t position = 0;
  size_t start = footer - flags.backward_size;
  if (lzma_index_buffer_decode(&index, &limit, nullptr, bytes + start, &position, flags.backward_size) != LZMA_OK)
    return 0;
  lzma_index_iter iter;
  lzma_index_iter_init(&iter, index);
  size_t end = 0;
  if (!lzma_index_iter_next(&iter, LZMA_INDEX_ITER_BLOCK))
    end = iter.block.compressed_file_offset + iter.block.unpadded_size;
  lzma_index_end(index, nullptr);
  return end;
}

}  // namespace onesetup::testing

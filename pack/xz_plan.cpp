// The block plan and the dictionary of a solid archive: pure arithmetic, built with or without liblzma.
#include <algorithm>

#include "pack/xz_stream.h"

namespace onesetup::xz {

namespace {

// A run of one kind (x86 code or not) is cut into equal blocks of at least this size, which are
// compressed at the same time. Each block starts with an empty dictionary, so a cut costs what the
// later block would have found in the earlier one: measured on 144 MiB of Windows DLLs, halves
// came out 3.9 % larger than the whole (about 650 KB), so only runs where such a cut is under 1 %
// are cut.
constexpr uint64_t kBlockSize = uint64_t{256} << 20;
// A run of other files shorter than this goes with the x86 code into one block: a block of its own
// would restart the dictionary for little.
constexpr uint64_t kSmallestOwnBlock = uint64_t{64} << 10;

void AddRun(std::vector<Block>& blocks, uint64_t size, bool code) {
  if (size == 0) return;
  uint64_t pieces = std::max<uint64_t>(1, size / kBlockSize);
  for (uint64_t i = 0; i < pieces; ++i) {
    uint64_t begin = size * i / pieces, end = size * (i + 1) / pieces;
    blocks.push_back({end - begin, code});
  }
}

}  // namespace

std::vector<Block> PlanBlocks(uint64_t total, uint64_t codeStart) {
  codeStart = std::min(codeStart, total);
  std::vector<Block> blocks;
  if (codeStart < total && codeStart < kSmallestOwnBlock) {
    AddRun(blocks, total, true);
    return blocks;
  }
  AddRun(blocks, codeStart, false);
  AddRun(blocks, total - codeStart, true);
  return blocks;
}

uint32_t DictionaryFor(uint64_t size) {
  if (size >= kLargestDictionary) return kLargestDictionary;
  // 4 KiB, 6 KiB, 8 KiB, 12 KiB, ...: the first that holds the data.
  for (uint64_t power = 4096;; power *= 2) {
    if (power >= size) return static_cast<uint32_t>(power);
    if (power / 2 * 3 >= size) return static_cast<uint32_t>(power / 2 * 3);
  }
}

}  // namespace onesetup::xz

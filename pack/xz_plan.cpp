// The block plan and the dictionary of a solid archive: pure arithmetic, built with or without liblzma.
#include <algorithm>

#include "pack/xz_stream.h"

namespace onesetup::xz {

namespace {

// A run of one kind (x86 code or not) longer than this is cut into equal blocks, which are
// compressed at the same time. Each block starts with an empty dictionary, so every cut costs
// what the later block would have found in the earlier one; past this size the cut costs little
// (measured on real programs: see the README), and below it no cut is made.
constexpr uint64_t kBlockSize = uint64_t{48} << 20;
// A run of other files shorter than this goes with the x86 code into one block: a block of its own
// would restart the dictionary for little.
constexpr uint64_t kSmallestOwnBlock = uint64_t{64} << 10;

void AddRun(std::vector<Block>& blocks, uint64_t size, bool x86) {
  if (size == 0) return;
  uint64_t pieces = std::max<uint64_t>(1, size / kBlockSize);
  for (uint64_t i = 0; i < pieces; ++i) {
    uint64_t begin = size * i / pieces, end = size * (i + 1) / pieces;
    blocks.push_back({end - begin, x86});
  }
}

// clang-format off
// The levels: the xz presets, with the dictionary of DictionaryFor at every level (the data's own
// size up to 64 MiB, which the installer's decoder admits) and lc=3 lp=0 pb=0, which suits
// machine code and the zip's headers better than pb=2 (aligned 4-byte positions).
constexpr LevelSettings kLevels[] = {
    {1, "xz preset 1 (hc4, fast)"},
    {2, "xz preset 2 (hc4, fast)"},
    {3, "xz preset 3 (hc4, fast)"},
    {4, "xz preset 4 (bt4, nice length 16)"},
    {5, "xz preset 5 (bt4, nice length 32)"},
    {6, "xz preset 6 (bt4, nice length 64)"},
    {7, "xz preset 7 (bt4, nice length 64)"},
    {8, "xz preset 8 (bt4, nice length 64)"},
    {9, "xz preset 9 (bt4, nice length 64)"},
};
// clang-format on

}  // namespace

const LevelSettings& SettingsOf(int level) {
  return kLevels[std::clamp(level, kLowestLevel, kHighestLevel) - kLowestLevel];
}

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

// The solid archive's compression: one .xz stream over the stored zip of the payload, LZMA2 with
// the x86 branch filter on the blocks of machine code where it makes them smaller, written with
// liblzma. The bytes depend only on the data, the blocks and the level: never on the number of
// threads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/compression_methods.h"
#include "pack/zip_writer.h"

namespace onesetup::xz {

// What starts every .xz stream, and the largest LZMA2 dictionary the installer's decoder admits:
// the lzma row's.
constexpr std::string_view kMagic = compression::RowOf(compression::Method::Lzma).magic;
constexpr uint32_t kLargestDictionary =
    static_cast<uint32_t>(compression::RowOf(compression::Method::Lzma).largestDictionary);
// The compression levels are the xz presets 1 to 9: their match finders (hc4 in fast mode at 1-3,
// bt4 at 4-9), nice lengths, depths and dictionaries (1, 2, 4, 4, 8, 8, 16, 32 and 64 MiB), the
// dictionary held to DictionaryFor, and lc=3 lp=0 pb=0 (see the encoder).
constexpr int kLowestLevel = 1, kHighestLevel = 9;
// The level a solid archive is built with when the manifest gives none.
constexpr int kDefaultLevel = compression::RowOf(compression::Method::Lzma).defaultLevel;

// A run of the data that one block of the stream holds.
struct Block {
  uint64_t size = 0;
  bool code = false;  // x86 machine code: LZMA2 with or without the x86 branch filter ahead, the smaller
};

// The blocks for `total` bytes whose x86 machine code starts at `codeStart` (`total` when there is
// none) and runs to the end. See the definition for why they are cut where they are.
std::vector<Block> PlanBlocks(uint64_t total, uint64_t codeStart);

// The LZMA2 dictionary for a block of `size` bytes: no larger than the data needs (the size rounded
// up to 2^n or 3 * 2^n, the sizes LZMA2 writes exactly), at least 4 KiB, at most kLargestDictionary.
uint32_t DictionaryFor(uint64_t size);

// Whether this builder was built with liblzma.
bool Available();

struct Options {
  int level = kDefaultLevel;
  unsigned threads = 1;             // blocks compressed at the same time
  uint64_t sizeLimit = 0xFFFFFFFF;  // the stream may not pass this many bytes
};

// The most memory that compressing `blocks` at `level` on `threads` threads holds: each thread's
// encoder, and the encodings of the blocks that may wait for the writing (each no larger than
// liblzma's bound for its data, as incompressible data makes it). 0 when liblzma cannot say.
uint64_t MemoryFor(const std::vector<Block>& blocks, int level, unsigned threads);

// The most threads, from 1 to `wanted` and no more than the blocks' encodings, whose MemoryFor
// stays within `limit`; 1 when even one thread needs more (the compression cannot do with less).
unsigned ThreadsWithin(const std::vector<Block>& blocks, int level, unsigned wanted, uint64_t limit);

// The machine's physical memory in bytes; 0 when it cannot be read.
uint64_t PhysicalMemory();

// The memory the threads of a compression may take when no limit is given: a quarter of the
// physical memory (as xz's default for its threads), or 1 GiB when that cannot be read.
uint64_t DefaultMemoryLimit();

// Reads `size` bytes of the data at `offset` into `to`; false with `error`. Called from one
// thread at a time.
using ReadData = std::function<bool(uint64_t offset, char* to, size_t size, std::string& error)>;

// Appends one .xz stream of the `dataSize` bytes that `read` gives, cut into `blocks` (whose sizes
// add up to the data's), to `out`. The data is read in steps and the blocks go out in order as
// they are done, so that memory holds a few blocks' compressed bytes, never the data.
// `progress` is called on the calling thread with the bytes of the data compressed so far.
// False with `error` (one line) on failure; `out` is then cut back to what it held before.
bool Compress(uint64_t dataSize, const ReadData& read, const std::vector<Block>& blocks, const Options& options,
              zip::Output& out, std::string& error, const std::function<void(uint64_t done)>& progress = {});

}  // namespace onesetup::xz

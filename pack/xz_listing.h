// Reading a solid archive's .xz stream back for `inspect`: its blocks' filters and sizes, and the
// stored zip it holds, with the checks the installer makes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace onesetup::xz {

struct BlockInfo {
  bool x86 = false;
  uint32_t dictionary = 0;
  uint64_t compressedSize = 0;  // the whole block: header, data, padding and check
  uint64_t uncompressedSize = 0;
};

struct StreamInfo {
  std::string check;  // "CRC64", "CRC32", "SHA-256", "none"
  std::vector<BlockInfo> blocks;
  uint64_t uncompressedSize = 0;
};

// Reads `stream` (one .xz stream and nothing after it): its index and block headers into `info`,
// then its data into `out`, checking every block's check, the index against the blocks and that
// the stream ends at the last byte. Refuses what the installer refuses (install/xz_rule.h): filters
// other than LZMA2 after x86 filters, a dictionary over 64 MiB, a check other than CRC32, CRC64 or
// none; and data over 4 GiB. False with `error` (one line, no "error:" prefix) on the first fault.
bool Decode(std::string_view stream, StreamInfo& info, std::string& out, std::string& error);

}  // namespace onesetup::xz

// MD5 message digest (RFC 1321).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/text.h"

namespace onesetup {

// Incremental digest: feed any number of views, then Finish once.
class Md5 {
 public:
  Md5();
  void Update(std::string_view bytes);
  std::array<uint8_t, 16> Finish();

 private:
  void Transform(const uint8_t* block);

  std::array<uint32_t, 4> state_;
  uint64_t totalBytes_ = 0;
  std::array<uint8_t, 64> pending_{};
  size_t pendingBytes_ = 0;
};

// The digest of `bytes` as 32 lowercase hexadecimal digits.
Text Md5Hex(std::string_view bytes);
// A finished digest in the same form.
Text DigestHex(const std::array<uint8_t, 16>& digest);

}  // namespace onesetup

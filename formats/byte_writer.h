// Little-endian writes into byte strings: appended at the end, or put over bytes already there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace onesetup::formats {

inline void Append16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v));
  out.push_back(static_cast<char>(v >> 8));
}

inline void Append32(std::string& out, uint32_t v) {
  Append16(out, static_cast<uint16_t>(v));
  Append16(out, static_cast<uint16_t>(v >> 16));
}

inline void Put16(std::string& out, size_t at, uint16_t v) {
  out[at] = static_cast<char>(v);
  out[at + 1] = static_cast<char>(v >> 8);
}

inline void Put32(std::string& out, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) out[at + k] = static_cast<char>(v >> (8 * k));
}

}  // namespace onesetup::formats

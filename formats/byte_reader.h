// Bounds-checked little-endian reads of outside bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace onesetup::formats {

inline bool HasBytes(std::string_view bytes, uint64_t offset, uint64_t count) {
  return offset <= bytes.size() && count <= bytes.size() - offset;
}

inline uint8_t Byte(std::string_view bytes, size_t offset) { return static_cast<uint8_t>(bytes[offset]); }

inline std::optional<uint16_t> ReadU16(std::string_view bytes, uint64_t offset) {
  if (!HasBytes(bytes, offset, 2)) return std::nullopt;
  return static_cast<uint16_t>(Byte(bytes, offset) | Byte(bytes, offset + 1) << 8);
}

inline std::optional<uint32_t> ReadU32(std::string_view bytes, uint64_t offset) {
  if (!HasBytes(bytes, offset, 4)) return std::nullopt;
  return static_cast<uint32_t>(Byte(bytes, offset)) | static_cast<uint32_t>(Byte(bytes, offset + 1)) << 8 |
         static_cast<uint32_t>(Byte(bytes, offset + 2)) << 16 | static_cast<uint32_t>(Byte(bytes, offset + 3)) << 24;
}

inline std::optional<int32_t> ReadI32(std::string_view bytes, uint64_t offset) {
  auto value = ReadU32(bytes, offset);
  if (!value) return std::nullopt;
  return static_cast<int32_t>(*value);
}

}  // namespace onesetup::formats

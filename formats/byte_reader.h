// Bounds-checked reads of outside bytes: the one reader every parser of files and archives uses.
// Little-endian unless the name says big-endian (PNG and JPEG headers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace onesetup::formats {

inline bool HasBytes(std::string_view bytes, uint64_t offset, uint64_t count) {
  return offset <= bytes.size() && count <= bytes.size() - offset;
}

// One byte whose offset the caller has checked with HasBytes.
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

inline std::optional<uint16_t> ReadU16BigEndian(std::string_view bytes, uint64_t offset) {
  if (!HasBytes(bytes, offset, 2)) return std::nullopt;
  return static_cast<uint16_t>(Byte(bytes, offset) << 8 | Byte(bytes, offset + 1));
}

inline std::optional<uint32_t> ReadU32BigEndian(std::string_view bytes, uint64_t offset) {
  if (!HasBytes(bytes, offset, 4)) return std::nullopt;
  return static_cast<uint32_t>(Byte(bytes, offset)) << 24 | static_cast<uint32_t>(Byte(bytes, offset + 1)) << 16 |
         static_cast<uint32_t>(Byte(bytes, offset + 2)) << 8 | static_cast<uint32_t>(Byte(bytes, offset + 3));
}

// Reads the fields of one header or record: a read that does not fit gives 0 and marks the reader
// failed, so a parser reads every field it needs and then asks Ok() once instead of checking each.
class FieldReader {
 public:
  explicit FieldReader(std::string_view bytes) : bytes_(bytes) {}

  // Inline, so that a record of known size read at constant offsets (a zip header) costs the
  // installer no more than plain loads: the bounds checks fold away.
  [[gnu::always_inline]] uint16_t U16(uint64_t offset) {
    if (!Fits(offset, 2)) return 0;
    return static_cast<uint16_t>(Byte(bytes_, offset) | Byte(bytes_, offset + 1) << 8);
  }
  [[gnu::always_inline]] uint32_t U32(uint64_t offset) {
    if (!Fits(offset, 4)) return 0;
    return static_cast<uint32_t>(Byte(bytes_, offset)) | static_cast<uint32_t>(Byte(bytes_, offset + 1)) << 8 |
           static_cast<uint32_t>(Byte(bytes_, offset + 2)) << 16 |
           static_cast<uint32_t>(Byte(bytes_, offset + 3)) << 24;
  }
  int32_t I32(uint64_t offset) { return static_cast<int32_t>(U32(offset)); }
  uint64_t U64(uint64_t offset) { return U32(offset) | static_cast<uint64_t>(U32(offset + 4)) << 32; }
  uint16_t U16BigEndian(uint64_t offset) { return Fits(offset, 2) ? *ReadU16BigEndian(bytes_, offset) : 0; }
  uint32_t U32BigEndian(uint64_t offset) { return Fits(offset, 4) ? *ReadU32BigEndian(bytes_, offset) : 0; }

  // False once any read has fallen outside the bytes.
  bool Ok() const { return ok_; }

 private:
  [[gnu::always_inline]] bool Fits(uint64_t offset, size_t size) {
    // HasBytes, with the subtraction in the width of the bytes' size once the offset is known to fit.
    size_t have = bytes_.size();
    if (offset <= have && size <= have - static_cast<size_t>(offset)) return true;
    ok_ = false;
    return false;
  }

  std::string_view bytes_;
  bool ok_ = true;
};

}  // namespace onesetup::formats

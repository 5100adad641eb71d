// The zip format as the installer reads it and the builder writes it: record signatures and
// sizes, compression methods, flags, extra-field ids and attribute bits. One place for the
// reader (install/zip_reader.*), the writer (pack/zip_writer.*) and the tests' zip builder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace onesetup::zip {

// Records.
inline constexpr uint32_t kLocalHeaderSignature = 0x04034B50;
inline constexpr uint32_t kCentralHeaderSignature = 0x02014B50;
inline constexpr uint32_t kEndRecordSignature = 0x06054B50;
inline constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
inline constexpr uint32_t kZip64EndRecordSignature = 0x06064B50;
inline constexpr size_t kLocalHeaderSize = 30;
inline constexpr size_t kCentralHeaderSize = 46;
inline constexpr size_t kEndRecordSize = 22;
inline constexpr size_t kZip64LocatorSize = 20;
inline constexpr size_t kZip64EndRecordSize = 56;  // without an extensible data sector
inline constexpr size_t kMaxCommentSize = 65535;

// Compression methods of an entry: the writer's vocabulary, and the values the reader compares
// the headers' field with. Which of them an archive may use is formats/compression_methods.h's.
enum class Method : uint16_t { Stored = 0, Deflated = 8 };
inline constexpr uint16_t kMethodStored = static_cast<uint16_t>(Method::Stored);
inline constexpr uint16_t kMethodDeflated = static_cast<uint16_t>(Method::Deflated);

// General-purpose flags.
inline constexpr uint16_t kFlagEncrypted = 0x0001;
inline constexpr uint16_t kFlagDataDescriptor = 0x0008;
inline constexpr uint16_t kFlagStrongEncryption = 0x0040;

// Extra fields.
inline constexpr uint16_t kExtraZip64 = 0x0001;
inline constexpr uint16_t kExtraExtendedTime = 0x5455;

// Versions needed to extract (2.0 for deflate and folders, 1.0 for stored data) and made by
// (2.0 on host 0, MS-DOS: the external attributes are MS-DOS attributes).
inline constexpr uint16_t kVersionMadeBy = 20;
inline constexpr uint16_t kVersionStored = 10;
inline constexpr uint16_t kVersionDeflatedOrFolder = 20;
inline constexpr uint16_t kVersionZip64 = 45;

// 32-bit (16-bit) fields that hold these values defer to the zip64 record or extra block.
inline constexpr uint32_t kZip64Marker32 = 0xFFFFFFFF;
inline constexpr uint16_t kZip64Marker16 = 0xFFFF;

// External attributes.
inline constexpr uint32_t kAttributeDosFolder = 0x10;
inline constexpr uint32_t kAttributeDosArchive = 0x20;
inline constexpr uint32_t kAttributeUnixFolder = 0x40000000;  // S_IFDIR in the high word

}  // namespace onesetup::zip

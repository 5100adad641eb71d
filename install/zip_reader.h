// Reading zip archives: the end-of-central-directory record (with its zip64 record and locator
// where the 32-bit fields cannot hold the count, size or offset), the central directory and the
// local headers, with the zip64 extra blocks that carry sizes and offsets of 4 GiB or more.
// Single-disk archives only. Portable: the archive is reached through a ByteSource, so the same
// code reads a file on Windows, a buffer in a test and a file on the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/zip_format.h"

namespace onesetup::zip {

// Why an archive or an entry was refused. kOk is 0; every other value is a distinct reason.
enum class ZipError : int32_t {
  kOk = 0,
  kReadFailed,           // the source could not deliver bytes that lie inside it
  kNoEndRecord,          // no end-of-central-directory record in the last 65535 + 22 bytes
  kMultiDisk,            // the archive spans several disks
  kZip64,                // a 0xFFFF... field with no zip64 record or extra block to stand for it
  kBadDirectory,         // the central directory lies outside the file or does not parse
  kCountMismatch,        // the record's entry count disagrees with the directory
  kEncrypted,            // an entry is encrypted
  kUnknownMethod,        // neither stored (0) nor deflated (8)
  kUnsafeName,           // empty, absolute, drive, "..", ":", device name, control characters, too long
  kLocalHeaderMismatch,  // the local header disagrees with the central directory
  kDataOutOfRange,       // an entry's data reaches past the start of the central directory
  kOverlap,              // two entries share bytes
  kCorruptData,          // the deflate stream is broken or ends early
  kSizeMismatch,         // the data decodes to another size than declared
  kCrcMismatch,          // the CRC-32 of the decoded data differs
  kWriteFailed,          // the sink refused a piece
  // Solid archives: one .xz stream holding a zip of stored entries (install/solid_reader.h).
  kStreamCorrupt,        // the .xz stream does not decode: damaged data, a wrong check value, unknown options
  kStreamTooLarge,       // the .xz stream needs more memory than the decoder allows (a dictionary over 64 MiB)
  kUnsupportedCheck,     // the .xz stream's integrity check is one the decoder does not know
  kStreamTruncated,      // the .xz stream ends before its end
  kTrailingBytes,        // bytes follow the end of the .xz stream
  kStreamIndex,          // no readable .xz footer and index at the end of the file
  kNoMemory,             // the system gave no memory for the decoder
  kNotStored,            // an entry of a solid archive is compressed on its own
  kDataDescriptor,       // an entry of a solid archive has its sizes in a data descriptor
  kBadRecord,            // no local header, central header or end record where one must begin
  kBadFolderEntry,       // a folder entry that holds data, or a folder mark on a name without "/"
  kArchiveTruncated,     // the decoded archive ends inside an entry or before its end record
  kBytesAfterEndRecord,  // decoded bytes follow the end record
  kTooManyEntries,       // more entries or longer names than the reader keeps (kMaxEntries, ...)
  kZip64Mismatch,        // the zip64 end record contradicts the 32-bit one (a field that is not 0xFFFF...)
  kZip64OutOfRange,      // the zip64 locator or end record points outside the file, or does not parse
  kZip64ExtraShort,      // a zip64 extra block is missing or ends before a field its header marks
};

// What the reader holds of a directory at most: entries, and bytes of central directory.
inline constexpr uint64_t kMaxEntries = uint64_t{1} << 19;
inline constexpr uint64_t kMaxDirectoryBytes = uint64_t{64} << 20;

// The longest entry name the reader takes, in bytes. The extraction hands the file functions
// paths in their extended form ("\\?\"), which Windows takes up to 32,767 UTF-16 units long;
// a name's code-page-936 bytes are never fewer than the UTF-16 units it becomes, and 1,024 units
// are left for the destination folder, the form's prefix and what the system expands it to.
inline constexpr size_t kLongestEntryName = 32767 - 1024;

// Bytes of an archive by offset. ReadAt fills `size` bytes or fails.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  virtual bool ReadAt(uint64_t offset, void* buffer, size_t size) = 0;
};

// An archive held in memory.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(uint64_t offset, void* buffer, size_t size) override;

 private:
  std::string_view bytes_;
};

// Times of an extended-timestamp ("UT", 0x5455) extra block: Unix seconds, UTC.
struct ExtendedTimes {
  bool hasModified = false;
  bool hasAccessed = false;
  bool hasCreated = false;
  int32_t modified = 0;
  int32_t accessed = 0;
  int32_t created = 0;
};

struct ZipEntry {
  std::string name;  // bytes as stored (code page 936 in our archives), "/" separated
  uint16_t versionMadeBy = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t dosTime = 0;
  uint16_t dosDate = 0;
  uint32_t crc32 = 0;
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
  uint64_t localHeaderOffset = 0;
  uint32_t externalAttributes = 0;
  ExtendedTimes centralTimes;  // from the central directory's extra field
  ExtendedTimes localTimes;    // from the local header's extra field
  uint64_t dataOffset = 0;     // first byte of the entry's data, after its local header
};

// Reads the whole central directory in order and checks every entry against its local header,
// its name against the safety rules and its data range against the others. On failure `entries`
// is empty.
ZipError ListZipEntries(ByteSource& source, std::vector<ZipEntry>& entries);

// A folder entry: MS-DOS directory attribute (bit 4), the Unix directory bit (bit 30), or a name
// ending in "/" (archives that mark folders only by their name).
bool IsFolderEntry(const ZipEntry& entry);

// False for names that could reach outside the destination folder or name something other than a
// plain file or folder (install/windows_names.h): judged on the names' UTF-16 form, in which 0x80
// is one character and a trail byte 0x5C is part of its character, never a separator. The
// extraction on Windows judges the real conversion as well. Also false for a name longer than
// kLongestEntryName.
bool IsSafeEntryName(std::string_view name);

// Replaces the fields that hold their zip64 marker (0xFFFFFFFF; 0xFFFF for the disk) by the values
// of the extra field's zip64 block, which holds exactly those, 8 bytes each (the disk 4), in the
// order uncompressed size, compressed size, local header offset, disk. A null `offset` or `disk`
// is a field the header does not have (a local header). kZip64ExtraShort when a marked field has
// no value in the block.
ZipError ApplyZip64Extra(std::string_view extraField, uint64_t& uncompressedSize, uint64_t& compressedSize,
                         uint64_t* localHeaderOffset, uint32_t* disk);

// Parses an extra field and returns the extended-timestamp block's times, if any. Times that the
// flags announce but the block does not hold are left out.
ExtendedTimes ReadExtendedTimes(std::string_view extraField);

// A short English word for the error, for tests and tools.
const char* ZipErrorName(ZipError error);

}  // namespace onesetup::zip

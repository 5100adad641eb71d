#include "install/zip_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "formats/byte_reader.h"
#include "formats/compression_methods.h"
#include "install/windows_names.h"

namespace onesetup::zip {
namespace {

using formats::FieldReader;

std::string_view BytesOf(const unsigned char* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// Calls `visit(id, data)` for every well-formed block of an extra field; stops at the first block
// that claims more bytes than remain.
template <typename Visit>
void ForEachExtraBlock(std::string_view extra, Visit visit) {
  size_t pos = 0;
  FieldReader block(extra);
  while (extra.size() - pos >= 4) {
    uint16_t id = block.U16(pos);
    size_t size = block.U16(pos + 2);
    if (extra.size() - pos - 4 < size) return;
    visit(id, extra.substr(pos + 4, size));
    pos += 4 + size;
  }
}

struct CentralRecord {
  uint64_t offset = 0;
  uint64_t size = 0;
  uint64_t count = 0;
};

// The 32-bit record's fields as found; each is either its zip64 marker or the value.
struct EndFields {
  uint16_t disk = 0, directoryDisk = 0, entriesOnDisk = 0, entries = 0;
  uint32_t size = 0, offset = 0;
};

// The zip64 end record that the locator right before the 32-bit record points to. Every 32-bit
// field that is not its marker must agree with the zip64 one: an archive that reads one way
// through one record and another way through the other is refused.
ZipError ReadZip64End(ByteSource& source, uint64_t locatorOffset, const EndFields& end, CentralRecord& record,
                      uint64_t& recordOffset) {
  unsigned char locatorBytes[kZip64LocatorSize];
  if (!source.ReadAt(locatorOffset, locatorBytes, sizeof locatorBytes)) return ZipError::kReadFailed;
  FieldReader locator(BytesOf(locatorBytes, sizeof locatorBytes));
  uint32_t recordDisk = locator.U32(4), disks = locator.U32(16);
  recordOffset = locator.U64(8);
  if (recordDisk != 0 || disks > 1) return ZipError::kMultiDisk;
  if (recordOffset > locatorOffset || locatorOffset - recordOffset < kZip64EndRecordSize)
    return ZipError::kZip64OutOfRange;
  unsigned char recordBytes[kZip64EndRecordSize];
  if (!source.ReadAt(recordOffset, recordBytes, sizeof recordBytes)) return ZipError::kReadFailed;
  FieldReader z(BytesOf(recordBytes, sizeof recordBytes));
  // The record's own size counts the bytes after its first 12; an extensible data sector may follow
  // the fixed fields, but the record must end by the locator.
  uint64_t recordSize = z.U64(4);
  if (z.U32(0) != kZip64EndRecordSignature || recordSize < kZip64EndRecordSize - 12 ||
      recordSize > locatorOffset - recordOffset - 12)
    return ZipError::kZip64OutOfRange;
  uint32_t disk = z.U32(16), directoryDisk = z.U32(20);
  uint64_t entriesOnDisk = z.U64(24);
  record.count = z.U64(32);
  record.size = z.U64(40);
  record.offset = z.U64(48);
  if (disk != 0 || directoryDisk != 0 || entriesOnDisk != record.count) return ZipError::kMultiDisk;
  bool agree = (end.entries == kZip64Marker16 || end.entries == record.count) &&
               (end.entriesOnDisk == kZip64Marker16 || end.entriesOnDisk == record.count) &&
               (end.size == kZip64Marker32 || end.size == record.size) &&
               (end.offset == kZip64Marker32 || end.offset == record.offset) &&
               (end.disk == kZip64Marker16 || end.disk == 0) &&
               (end.directoryDisk == kZip64Marker16 || end.directoryDisk == 0);
  return agree ? ZipError::kOk : ZipError::kZip64Mismatch;
}

// Finds the 32-bit end record and, where a zip64 locator precedes it, the zip64 record. The
// directory must end where the record that describes it begins.
ZipError FindEndRecord(ByteSource& source, CentralRecord& record) {
  uint64_t fileSize = source.Size();
  if (fileSize < kEndRecordSize) return ZipError::kNoEndRecord;
  size_t tailSize = static_cast<size_t>(std::min<uint64_t>(fileSize, kMaxCommentSize + kEndRecordSize));
  std::vector<unsigned char> tail(tailSize);
  uint64_t tailStart = fileSize - tailSize;
  if (!source.ReadAt(tailStart, tail.data(), tailSize)) return ZipError::kReadFailed;

  // From the end backwards: a record whose comment ends exactly at the end of the file is taken
  // first; failing that, the last record whose comment fits.
  FieldReader tailFields(BytesOf(tail.data(), tailSize));
  size_t found = SIZE_MAX;
  for (int pass = 0; pass < 2 && found == SIZE_MAX; ++pass) {
    for (size_t pos = tailSize - kEndRecordSize + 1; pos-- > 0;) {
      if (tailFields.U32(pos) != kEndRecordSignature) continue;
      size_t end = pos + kEndRecordSize + tailFields.U16(pos + 20);
      if (pass == 0 ? end == tailSize : end <= tailSize) {
        found = pos;
        break;
      }
    }
  }
  if (found == SIZE_MAX) return ZipError::kNoEndRecord;
  FieldReader p(BytesOf(&tail[found], kEndRecordSize));
  uint64_t endRecordOffset = tailStart + found;
  EndFields end{p.U16(4), p.U16(6), p.U16(8), p.U16(10), p.U32(12), p.U32(16)};

  bool hasLocator = false;
  if (endRecordOffset >= kZip64LocatorSize) {
    unsigned char signature[4];
    if (!source.ReadAt(endRecordOffset - kZip64LocatorSize, signature, sizeof signature)) return ZipError::kReadFailed;
    hasLocator = FieldReader(BytesOf(signature, sizeof signature)).U32(0) == kZip64LocatorSignature;
  }
  uint64_t directoryEnd = endRecordOffset;
  if (hasLocator) {
    ZipError error = ReadZip64End(source, endRecordOffset - kZip64LocatorSize, end, record, directoryEnd);
    if (error != ZipError::kOk) return error;
  } else {
    if (end.entries == kZip64Marker16 || end.size == kZip64Marker32 || end.offset == kZip64Marker32)
      return ZipError::kZip64;
    if (end.disk != 0 || end.directoryDisk != 0 || end.entriesOnDisk != end.entries) return ZipError::kMultiDisk;
    record.offset = end.offset;
    record.size = end.size;
    record.count = end.entries;
  }
  if (record.offset > directoryEnd || record.size > directoryEnd - record.offset) return ZipError::kBadDirectory;
  return ZipError::kOk;
}

ZipError ParseCentralEntry(const std::vector<unsigned char>& directory, size_t& pos, ZipEntry& entry) {
  if (directory.size() - pos < kCentralHeaderSize) return ZipError::kBadDirectory;
  const unsigned char* p = &directory[pos];
  FieldReader header(BytesOf(p, kCentralHeaderSize));
  if (header.U32(0) != kCentralHeaderSignature) return ZipError::kBadDirectory;
  size_t nameSize = header.U16(28), extraSize = header.U16(30), commentSize = header.U16(32);
  if (directory.size() - pos - kCentralHeaderSize < nameSize + extraSize + commentSize) return ZipError::kBadDirectory;
  entry.versionMadeBy = header.U16(4);
  entry.flags = header.U16(8);
  entry.method = header.U16(10);
  entry.dosTime = header.U16(12);
  entry.dosDate = header.U16(14);
  entry.crc32 = header.U32(16);
  entry.compressedSize = header.U32(20);
  entry.uncompressedSize = header.U32(24);
  uint32_t startDisk = header.U16(34);
  entry.externalAttributes = header.U32(38);
  entry.localHeaderOffset = header.U32(42);
  const char* variable = reinterpret_cast<const char*>(p + kCentralHeaderSize);
  entry.name.assign(variable, nameSize);
  std::string_view extra(variable + nameSize, extraSize);
  pos += kCentralHeaderSize + nameSize + extraSize + commentSize;

  if (ZipError error =
          ApplyZip64Extra(extra, entry.uncompressedSize, entry.compressedSize, &entry.localHeaderOffset, &startDisk);
      error != ZipError::kOk)
    return error;
  if (startDisk != 0) return ZipError::kMultiDisk;
  if (entry.flags & (kFlagEncrypted | kFlagStrongEncryption)) return ZipError::kEncrypted;
  if (!compression::IsZipEntryMethod(entry.method)) return ZipError::kUnknownMethod;
  if (entry.method == kMethodStored && entry.compressedSize != entry.uncompressedSize) return ZipError::kSizeMismatch;
  if (!IsSafeEntryName(entry.name)) return ZipError::kUnsafeName;
  entry.centralTimes = ReadExtendedTimes(extra);
  return ZipError::kOk;
}

// The local header's sizes against the central directory's, unless a data descriptor holds them.
bool LocalSizesAgree(FieldReader& local, std::string_view extra, const ZipEntry& entry, ZipError& error) {
  if (local.U16(6) & kFlagDataDescriptor) return true;
  uint64_t compressed = local.U32(18), uncompressed = local.U32(22);
  error = ApplyZip64Extra(extra, uncompressed, compressed, nullptr, nullptr);
  if (error != ZipError::kOk) return false;
  error = ZipError::kLocalHeaderMismatch;
  return local.U32(14) == entry.crc32 && compressed == entry.compressedSize && uncompressed == entry.uncompressedSize;
}

// Checks the local header against the central directory and records where the data begins.
ZipError ReadLocalHeader(ByteSource& source, uint64_t directoryOffset, ZipEntry& entry) {
  unsigned char header[kLocalHeaderSize];
  uint64_t offset = entry.localHeaderOffset;
  if (offset > directoryOffset || directoryOffset - offset < kLocalHeaderSize) return ZipError::kDataOutOfRange;
  if (!source.ReadAt(offset, header, sizeof header)) return ZipError::kReadFailed;
  FieldReader local(BytesOf(header, sizeof header));
  if (local.U32(0) != kLocalHeaderSignature) return ZipError::kLocalHeaderMismatch;
  uint16_t flags = local.U16(6);
  size_t nameSize = local.U16(26), extraSize = local.U16(28);
  if (flags & (kFlagEncrypted | kFlagStrongEncryption)) return ZipError::kEncrypted;
  if (local.U16(8) != entry.method || nameSize != entry.name.size()) return ZipError::kLocalHeaderMismatch;
  uint64_t variableOffset = offset + kLocalHeaderSize;
  if (directoryOffset - variableOffset < nameSize + extraSize) return ZipError::kDataOutOfRange;
  std::string variable(nameSize + extraSize, '\0');
  if (!source.ReadAt(variableOffset, variable.data(), variable.size())) return ZipError::kReadFailed;
  if (std::string_view(variable).substr(0, nameSize) != entry.name) return ZipError::kLocalHeaderMismatch;
  std::string_view extra = std::string_view(variable).substr(nameSize);
  ZipError error = ZipError::kOk;
  if (!LocalSizesAgree(local, extra, entry, error)) return error;
  entry.localTimes = ReadExtendedTimes(extra);
  entry.dataOffset = variableOffset + nameSize + extraSize;
  if (entry.compressedSize > directoryOffset - entry.dataOffset) return ZipError::kDataOutOfRange;
  return ZipError::kOk;
}

int CompareLocalHeaderOffsets(const void* a, const void* b) {
  uint64_t left = (*static_cast<const ZipEntry* const*>(a))->localHeaderOffset;
  uint64_t right = (*static_cast<const ZipEntry* const*>(b))->localHeaderOffset;
  return left < right ? -1 : left > right ? 1 : 0;
}

// No two entries may share bytes: overlapping entries let a small archive expand into many large
// files (and the same data under two names is never written by an honest tool). Sorted with the C
// library's qsort: a std::sort instance would cost the installer a kilobyte of code.
ZipError CheckNoOverlap(const std::vector<ZipEntry>& entries) {
  std::vector<const ZipEntry*> byOffset;
  byOffset.reserve(entries.size());
  for (const ZipEntry& entry : entries) byOffset.push_back(&entry);
  if (!byOffset.empty()) std::qsort(byOffset.data(), byOffset.size(), sizeof byOffset[0], CompareLocalHeaderOffsets);
  for (size_t i = 1; i < byOffset.size(); ++i)
    if (byOffset[i - 1]->dataOffset + byOffset[i - 1]->compressedSize > byOffset[i]->localHeaderOffset)
      return ZipError::kOverlap;
  return ZipError::kOk;
}

ZipError ListInto(ByteSource& source, std::vector<ZipEntry>& entries) {
  CentralRecord record;
  if (ZipError error = FindEndRecord(source, record); error != ZipError::kOk) return error;

  // Every entry takes at least a fixed header, so a count the directory cannot hold is refused
  // before anything is sized by it; the directory itself lies inside the file, and the reader keeps
  // no more of it than a 32-bit process can spare.
  if (record.count > record.size / kCentralHeaderSize) return ZipError::kBadDirectory;
  if (record.count > kMaxEntries || record.size > kMaxDirectoryBytes) return ZipError::kTooManyEntries;
  std::vector<unsigned char> directory(static_cast<size_t>(record.size));
  if (!directory.empty() && !source.ReadAt(record.offset, directory.data(), directory.size()))
    return ZipError::kReadFailed;
  // Made at the full count and filled in place: no growth code for the installer to carry.
  entries = std::vector<ZipEntry>(static_cast<size_t>(record.count));
  size_t pos = 0;
  for (ZipEntry& entry : entries) {
    if (ZipError error = ParseCentralEntry(directory, pos, entry); error != ZipError::kOk) return error;
    if (ZipError error = ReadLocalHeader(source, record.offset, entry); error != ZipError::kOk) return error;
  }
  if (pos != directory.size()) return ZipError::kCountMismatch;
  return CheckNoOverlap(entries);
}

}  // namespace

bool MemorySource::ReadAt(uint64_t offset, void* buffer, size_t size) {
  if (offset > bytes_.size() || bytes_.size() - offset < size) return false;
  if (size != 0) std::memcpy(buffer, bytes_.data() + offset, size);
  return true;
}

ZipError ListZipEntries(ByteSource& source, std::vector<ZipEntry>& entries) {
  entries.clear();
  ZipError error = ListInto(source, entries);
  if (error != ZipError::kOk) entries.clear();
  return error;
}

ZipError ApplyZip64Extra(std::string_view extraField, uint64_t& uncompressedSize, uint64_t& compressedSize,
                         uint64_t* localHeaderOffset, uint32_t* disk) {
  bool marked = uncompressedSize == kZip64Marker32 || compressedSize == kZip64Marker32 ||
                (localHeaderOffset && *localHeaderOffset == kZip64Marker32) || (disk && *disk == kZip64Marker16);
  if (!marked) return ZipError::kOk;
  std::optional<std::string_view> block;
  ForEachExtraBlock(extraField, [&](uint16_t id, std::string_view data) {
    if (id == kExtraZip64 && !block) block = data;
  });
  if (!block) return ZipError::kZip64ExtraShort;
  FieldReader fields(*block);
  size_t pos = 0;
  for (uint64_t* field : {&uncompressedSize, &compressedSize, localHeaderOffset}) {
    if (!field || *field != kZip64Marker32) continue;
    *field = fields.U64(pos);
    pos += 8;
  }
  if (disk && *disk == kZip64Marker16) *disk = fields.U32(pos);
  return fields.Ok() ? ZipError::kOk : ZipError::kZip64ExtraShort;
}

bool IsFolderEntry(const ZipEntry& entry) {
  return (entry.externalAttributes & (kAttributeDosFolder | kAttributeUnixFolder)) != 0 ||
         (!entry.name.empty() && entry.name.back() == '/');
}

bool IsSafeEntryName(std::string_view name) {
  if (name.size() > kLongestEntryName) return false;
  std::optional<std::u16string> shape = Cp936Shape(name);
  bool folderName = !name.empty() && name.back() == '/';
  return shape && IsSafeWideRelativePath(*shape, folderName);
}

ExtendedTimes ReadExtendedTimes(std::string_view extraField) {
  ExtendedTimes times;
  ForEachExtraBlock(extraField, [&](uint16_t id, std::string_view data) {
    if (id != kExtraExtendedTime || data.empty()) return;
    FieldReader fields(data);
    uint8_t flags = formats::Byte(data, 0);
    size_t pos = 1;
    bool* present[] = {&times.hasModified, &times.hasAccessed, &times.hasCreated};
    int32_t* values[] = {&times.modified, &times.accessed, &times.created};
    for (int bit = 0; bit < 3; ++bit) {
      if (!(flags & (1 << bit))) continue;
      if (data.size() - pos < 4) break;
      *present[bit] = true;
      *values[bit] = fields.I32(pos);
      pos += 4;
    }
  });
  return times;
}

const char* ZipErrorName(ZipError error) {
  // clang-format off
  static constexpr const char* kNames[] = {
      "ok",           "read failed",  "no end record",   "multi-disk",           "zip64",
      "bad directory", "count mismatch", "encrypted",   "unknown method",       "unsafe name",
      "local header mismatch", "data out of range", "overlap", "corrupt data", "size mismatch",
      "crc mismatch", "write failed", "stream corrupt", "stream too large", "unsupported check",
      "stream truncated", "trailing bytes", "stream index", "no memory", "not stored", "data descriptor",
      "bad record", "bad folder entry", "archive truncated", "bytes after end record", "too many entries",
      "zip64 mismatch", "zip64 record outside", "zip64 extra short"};
  // clang-format on
  static_assert(std::size(kNames) == static_cast<size_t>(ZipError::kZip64ExtraShort) + 1);
  auto index = static_cast<size_t>(error);
  return index < std::size(kNames) ? kNames[index] : "unknown";
}

}  // namespace onesetup::zip

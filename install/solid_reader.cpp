#include "install/solid_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "formats/byte_reader.h"

namespace onesetup::zip {
namespace {

using formats::FieldReader;

std::string_view BytesOf(const unsigned char* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

bool EndsInSlash(std::string_view name) { return !name.empty() && name.back() == '/'; }

}  // namespace

SolidArchiveReader::SolidArchiveReader(DecodedStream& stream) : stream_(stream) {}

// Makes the current run hold bytes; kArchiveTruncated when the stream has none left.
ZipError SolidArchiveReader::Fill() {
  while (run_.empty()) {
    if (streamEnded_) return ZipError::kArchiveTruncated;
    if (ZipError error = stream_.Next(run_); error != ZipError::kOk) return error;
    streamEnded_ = run_.empty();
  }
  return ZipError::kOk;
}

ZipError SolidArchiveReader::ReadBytes(void* out, size_t size) {
  char* to = static_cast<char*>(out);
  while (size > 0) {
    if (ZipError error = Fill(); error != ZipError::kOk) return error;
    size_t piece = std::min(size, run_.size());
    std::memcpy(to, run_.data(), piece);
    run_.remove_prefix(piece);
    position_ += piece;
    to += piece;
    size -= piece;
  }
  return ZipError::kOk;
}

ZipError SolidArchiveReader::ReadString(std::string& out, size_t size) {
  out.resize(size);
  return ReadBytes(out.data(), size);
}

ZipError SolidArchiveReader::ReadSignature(uint32_t& signature) {
  unsigned char bytes[4];
  ZipError error = ReadBytes(bytes, sizeof bytes);
  signature = FieldReader(BytesOf(bytes, sizeof bytes)).U32(0);
  return error;
}

ZipError SolidArchiveReader::NextEntry(ZipEntry& entry, bool& more) {
  more = false;
  if (dataRemaining_ != 0) return ZipError::kBadRecord;  // the last entry's data was not read
  if (signature_ != 0) return ZipError::kOk;             // the entries have ended
  uint64_t start = position_;
  uint32_t signature = 0;
  if (ZipError error = ReadSignature(signature); error != ZipError::kOk) return error;
  if (signature == kCentralHeaderSignature || signature == kEndRecordSignature) {
    signature_ = signature;
    directoryStart_ = start;
    return ZipError::kOk;
  }
  if (signature != kLocalHeaderSignature) return ZipError::kBadRecord;
  if (seen_.size() == kMaxSolidEntries) return ZipError::kTooManyEntries;
  entry = ZipEntry{};
  entry.localHeaderOffset = start;
  if (ZipError error = ReadLocalHeader(entry); error != ZipError::kOk) return error;
  more = true;
  return ZipError::kOk;
}

// The local header after its signature, its name and its extra field.
ZipError SolidArchiveReader::ReadLocalHeader(ZipEntry& entry) {
  unsigned char header[kLocalHeaderSize - 4];
  if (ZipError error = ReadBytes(header, sizeof header); error != ZipError::kOk) return error;
  FieldReader local(BytesOf(header, sizeof header));
  // Offsets as in the whole header, which begins 4 bytes earlier.
  auto at = [](size_t offset) { return offset - 4; };
  entry.flags = local.U16(at(6));
  entry.method = local.U16(at(8));
  entry.dosTime = local.U16(at(10));
  entry.dosDate = local.U16(at(12));
  entry.crc32 = local.U32(at(14));
  entry.compressedSize = local.U32(at(18));
  entry.uncompressedSize = local.U32(at(22));
  size_t nameSize = local.U16(at(26)), extraSize = local.U16(at(28));
  if (entry.flags & (kFlagEncrypted | kFlagStrongEncryption)) return ZipError::kEncrypted;
  if (entry.flags & kFlagDataDescriptor) return ZipError::kDataDescriptor;
  if (entry.method != kMethodStored) return ZipError::kNotStored;
  if (names_.size() + nameSize > kMaxSolidNameBytes) return ZipError::kTooManyEntries;
  if (ZipError error = ReadString(entry.name, nameSize); error != ZipError::kOk) return error;
  std::string extra;
  if (ZipError error = ReadString(extra, extraSize); error != ZipError::kOk) return error;
  if (ZipError error = ApplyZip64Extra(extra, entry.uncompressedSize, entry.compressedSize, nullptr, nullptr);
      error != ZipError::kOk)
    return error;
  if (entry.compressedSize != entry.uncompressedSize) return ZipError::kSizeMismatch;
  if (!IsSafeEntryName(entry.name)) return ZipError::kUnsafeName;
  if (EndsInSlash(entry.name) && entry.uncompressedSize != 0) return ZipError::kBadFolderEntry;
  entry.localTimes = ReadExtendedTimes(extra);
  entry.dataOffset = position_;
  seen_.push_back(Seen{names_.size(), nameSize, entry.flags, entry.dosTime, entry.dosDate, entry.crc32,
                       entry.uncompressedSize, entry.localHeaderOffset});
  names_ += entry.name;
  dataRemaining_ = entry.uncompressedSize;
  return ZipError::kOk;
}

ZipError SolidArchiveReader::ReadEntryData(EntrySink& sink) {
  if (seen_.empty() || signature_ != 0) return ZipError::kBadRecord;
  uLong crc = crc32(0L, Z_NULL, 0);
  while (dataRemaining_ > 0) {
    if (ZipError error = Fill(); error != ZipError::kOk) return error;
    size_t piece = static_cast<size_t>(std::min<uint64_t>(dataRemaining_, run_.size()));
    const char* data = run_.data();
    run_.remove_prefix(piece);
    position_ += piece;
    dataRemaining_ -= piece;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(piece));
    if (!sink.Write(data, piece)) return ZipError::kWriteFailed;
  }
  if (static_cast<uint32_t>(crc) != seen_.back().crc32) return ZipError::kCrcMismatch;
  return ZipError::kOk;
}

// One central header after its signature, against the entry read from its local header.
ZipError SolidArchiveReader::CheckCentralHeader(const Seen& seen) {
  unsigned char header[kCentralHeaderSize - 4];
  if (ZipError error = ReadBytes(header, sizeof header); error != ZipError::kOk) return error;
  FieldReader central(BytesOf(header, sizeof header));
  auto at = [](size_t offset) { return offset - 4; };
  size_t nameSize = central.U16(at(28)), extraSize = central.U16(at(30)), commentSize = central.U16(at(32));
  uint32_t attributes = central.U32(at(38));
  uint64_t compressed = central.U32(at(20)), uncompressed = central.U32(at(24)), offset = central.U32(at(42));
  uint32_t disk = central.U16(at(34));
  std::string name, rest;
  if (ZipError error = ReadString(name, nameSize); error != ZipError::kOk) return error;
  if (ZipError error = ReadString(rest, extraSize); error != ZipError::kOk) return error;
  if (ZipError error = ApplyZip64Extra(rest, uncompressed, compressed, &offset, &disk); error != ZipError::kOk)
    return error;
  if (ZipError error = ReadString(rest, commentSize); error != ZipError::kOk) return error;
  if (disk != 0) return ZipError::kMultiDisk;
  if (central.U16(at(8)) != seen.flags || central.U16(at(10)) != kMethodStored || central.U16(at(12)) != seen.dosTime ||
      central.U16(at(14)) != seen.dosDate || central.U32(at(16)) != seen.crc32 || compressed != seen.size ||
      uncompressed != seen.size || offset != seen.localHeaderOffset ||
      std::string_view(names_).substr(seen.nameStart, seen.nameSize) != name)
    return ZipError::kLocalHeaderMismatch;
  if ((attributes & (kAttributeDosFolder | kAttributeUnixFolder)) != 0 && !EndsInSlash(name))
    return ZipError::kBadFolderEntry;
  return ZipError::kOk;
}

// The zip64 end record after its signature, then its locator, which must point back at it.
ZipError SolidArchiveReader::ReadZip64End(uint64_t recordStart, Directory& directory) {
  unsigned char record[kZip64EndRecordSize - 4];
  if (ZipError error = ReadBytes(record, sizeof record); error != ZipError::kOk) return error;
  FieldReader z(BytesOf(record, sizeof record));
  auto at = [](size_t offset) { return offset - 4; };
  uint64_t recordSize = z.U64(at(4));
  // An extensible data sector may follow the fixed fields; it is skipped, up to a bound.
  if (recordSize < kZip64EndRecordSize - 12 || recordSize - (kZip64EndRecordSize - 12) > kMaxCommentSize)
    return ZipError::kZip64OutOfRange;
  uint32_t disk = z.U32(at(16)), directoryDisk = z.U32(at(20));
  uint64_t onDisk = z.U64(at(24));
  directory.count = z.U64(at(32));
  directory.size = z.U64(at(40));
  directory.offset = z.U64(at(48));
  std::string skipped;
  if (ZipError error = ReadString(skipped, static_cast<size_t>(recordSize - (kZip64EndRecordSize - 12)));
      error != ZipError::kOk)
    return error;
  if (disk != 0 || directoryDisk != 0 || onDisk != directory.count) return ZipError::kMultiDisk;
  uint32_t signature = 0;
  if (ZipError error = ReadSignature(signature); error != ZipError::kOk) return error;
  if (signature != kZip64LocatorSignature) return ZipError::kBadRecord;
  unsigned char locatorBytes[kZip64LocatorSize - 4];
  if (ZipError error = ReadBytes(locatorBytes, sizeof locatorBytes); error != ZipError::kOk) return error;
  FieldReader locator(BytesOf(locatorBytes, sizeof locatorBytes));
  if (locator.U32(at(4)) != 0 || locator.U32(at(16)) > 1) return ZipError::kMultiDisk;
  if (locator.U64(at(8)) != recordStart) return ZipError::kZip64OutOfRange;
  return ZipError::kOk;
}

// The end record after its signature: one disk, the count of entries read, the directory where it
// was found, each field either as the zip64 record gives it or marked as standing in it; its
// comment may follow, then nothing.
ZipError SolidArchiveReader::CheckEndRecord(const Directory* zip64, uint64_t directoryEnd) {
  unsigned char record[kEndRecordSize - 4];
  if (ZipError error = ReadBytes(record, sizeof record); error != ZipError::kOk) return error;
  FieldReader end(BytesOf(record, sizeof record));
  auto at = [](size_t offset) { return offset - 4; };
  uint16_t disk = end.U16(at(4)), directoryDisk = end.U16(at(6)), onDisk = end.U16(at(8)), count = end.U16(at(10));
  uint32_t directorySize = end.U32(at(12)), directoryOffset = end.U32(at(16));
  Directory found{count, directorySize, directoryOffset};
  if (zip64) {
    bool agree = (count == kZip64Marker16 || count == zip64->count) &&
                 (onDisk == kZip64Marker16 || onDisk == zip64->count) &&
                 (directorySize == kZip64Marker32 || directorySize == zip64->size) &&
                 (directoryOffset == kZip64Marker32 || directoryOffset == zip64->offset) &&
                 (disk == kZip64Marker16 || disk == 0) && (directoryDisk == kZip64Marker16 || directoryDisk == 0);
    if (!agree) return ZipError::kZip64Mismatch;
    found = *zip64;
  } else {
    if (count == kZip64Marker16 || directorySize == kZip64Marker32 || directoryOffset == kZip64Marker32)
      return ZipError::kZip64;
    if (disk != 0 || directoryDisk != 0) return ZipError::kMultiDisk;
    if (onDisk != count) return ZipError::kCountMismatch;
  }
  if (found.count != seen_.size()) return ZipError::kCountMismatch;
  if (found.offset != directoryStart_ || found.size != directoryEnd - directoryStart_) return ZipError::kBadDirectory;
  std::string comment;
  if (ZipError error = ReadString(comment, end.U16(at(20))); error != ZipError::kOk) return error;
  if (!run_.empty()) return ZipError::kBytesAfterEndRecord;
  std::string_view more;
  while (!streamEnded_) {
    if (ZipError error = stream_.Next(more); error != ZipError::kOk) return error;
    if (!more.empty()) return ZipError::kBytesAfterEndRecord;
    streamEnded_ = true;
  }
  return ZipError::kOk;
}

ZipError SolidArchiveReader::Finish() {
  if (signature_ == 0) return ZipError::kBadRecord;  // called before the entries ended
  size_t index = 0;
  uint32_t signature = signature_;
  uint64_t directoryEnd = directoryStart_;
  while (signature == kCentralHeaderSignature) {
    if (index == seen_.size()) return ZipError::kCountMismatch;
    if (ZipError error = CheckCentralHeader(seen_[index++]); error != ZipError::kOk) return error;
    directoryEnd = position_;
    if (ZipError error = ReadSignature(signature); error != ZipError::kOk) return error;
  }
  if (index != seen_.size()) return ZipError::kCountMismatch;
  Directory zip64;
  bool hasZip64 = signature == kZip64EndRecordSignature;
  if (hasZip64) {
    uint64_t recordStart = position_ - 4;
    if (ZipError error = ReadZip64End(recordStart, zip64); error != ZipError::kOk) return error;
    if (ZipError error = ReadSignature(signature); error != ZipError::kOk) return error;
  }
  if (signature != kEndRecordSignature) return ZipError::kBadRecord;
  return CheckEndRecord(hasZip64 ? &zip64 : nullptr, directoryEnd);
}

}  // namespace onesetup::zip

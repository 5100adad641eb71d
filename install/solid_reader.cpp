#include "install/solid_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "formats/byte_reader.h"

namespace onesetup::zip {
namespace {

using formats::FieldReader;

constexpr uint32_t kZip64EndRecordSignature = 0x06064B50;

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
  if (start > UINT32_MAX) return ZipError::kZip64;
  if (seen_.size() == kMaxSolidEntries) return ZipError::kTooManyEntries;
  entry = ZipEntry{};
  entry.localHeaderOffset = static_cast<uint32_t>(start);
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
  if (entry.compressedSize == 0xFFFFFFFF || entry.uncompressedSize == 0xFFFFFFFF) return ZipError::kZip64;
  if (entry.method != kMethodStored) return ZipError::kNotStored;
  if (entry.compressedSize != entry.uncompressedSize) return ZipError::kSizeMismatch;
  if (names_.size() + nameSize > kMaxSolidNameBytes) return ZipError::kTooManyEntries;
  if (ZipError error = ReadString(entry.name, nameSize); error != ZipError::kOk) return error;
  std::string extra;
  if (ZipError error = ReadString(extra, extraSize); error != ZipError::kOk) return error;
  if (HasZip64Block(extra)) return ZipError::kZip64;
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
    dataRemaining_ -= static_cast<uint32_t>(piece);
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
  std::string name, rest;
  if (ZipError error = ReadString(name, nameSize); error != ZipError::kOk) return error;
  if (ZipError error = ReadString(rest, extraSize); error != ZipError::kOk) return error;
  if (HasZip64Block(rest)) return ZipError::kZip64;
  if (ZipError error = ReadString(rest, commentSize); error != ZipError::kOk) return error;
  if (central.U16(at(34)) != 0) return ZipError::kMultiDisk;
  if (central.U16(at(8)) != seen.flags || central.U16(at(10)) != kMethodStored || central.U16(at(12)) != seen.dosTime ||
      central.U16(at(14)) != seen.dosDate || central.U32(at(16)) != seen.crc32 || central.U32(at(20)) != seen.size ||
      central.U32(at(24)) != seen.size || central.U32(at(42)) != seen.localHeaderOffset ||
      std::string_view(names_).substr(seen.nameStart, seen.nameSize) != name)
    return ZipError::kLocalHeaderMismatch;
  if ((attributes & (kAttributeDosFolder | kAttributeUnixFolder)) != 0 && !EndsInSlash(name))
    return ZipError::kBadFolderEntry;
  return ZipError::kOk;
}

// The end record after its signature: one disk, the count of entries read, the directory where it
// was found; its comment may follow, then nothing.
ZipError SolidArchiveReader::CheckEndRecord(uint64_t directoryEnd) {
  unsigned char record[kEndRecordSize - 4];
  if (ZipError error = ReadBytes(record, sizeof record); error != ZipError::kOk) return error;
  FieldReader end(BytesOf(record, sizeof record));
  auto at = [](size_t offset) { return offset - 4; };
  uint16_t disk = end.U16(at(4)), directoryDisk = end.U16(at(6)), onDisk = end.U16(at(8)), count = end.U16(at(10));
  uint32_t directorySize = end.U32(at(12)), directoryOffset = end.U32(at(16));
  if (count == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF) return ZipError::kZip64;
  if (disk != 0 || directoryDisk != 0) return ZipError::kMultiDisk;
  if (onDisk != count || count != seen_.size()) return ZipError::kCountMismatch;
  if (directoryOffset != directoryStart_ || directorySize != directoryEnd - directoryStart_)
    return ZipError::kBadDirectory;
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
  if (signature == kZip64EndRecordSignature || signature == kZip64LocatorSignature) return ZipError::kZip64;
  if (signature != kEndRecordSignature) return ZipError::kBadRecord;
  return CheckEndRecord(directoryEnd);
}

}  // namespace onesetup::zip

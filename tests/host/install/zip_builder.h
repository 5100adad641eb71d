// A small zip writer for tests: builds archives entry by entry, with every header field open to
// change, so that tests can make both honest and hostile archives. Shared by the host and the
// Windows tests.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/zip_format.h"
#include "install/zip_extract.h"
#include "install/zip_reader.h"

namespace onesetup::testing {

struct TestEntry {
  std::string name;
  std::string data;  // uncompressed
  uint16_t method = 8;
  uint32_t externalAttributes = zip::kAttributeDosArchive;
  uint16_t dosTime = 0x6000;  // 12:00:00
  uint16_t dosDate = 0x5A21;  // 2025-01-01
  uint16_t flags = 0;
  std::string localExtra;
  std::string centralExtra;
  // Overrides applied to the headers after the honest values are computed.
  bool overrideCrc = false;
  uint32_t crc = 0;
  bool overrideSize = false;
  uint32_t uncompressedSize = 0;
  bool overrideLocalMethod = false;
  uint16_t localMethod = 0;
  std::string rawCompressed;  // when not empty: written as the data instead of compressing `data`
};

inline TestEntry FolderEntry(std::string name) {
  TestEntry entry;
  entry.name = std::move(name);
  entry.method = 0;
  entry.externalAttributes = zip::kAttributeDosFolder;
  return entry;
}

inline TestEntry FileEntry(std::string name, std::string data, uint16_t method = 8) {
  TestEntry entry;
  entry.name = std::move(name);
  entry.data = std::move(data);
  entry.method = method;
  return entry;
}

inline void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

inline std::string RawDeflate(std::string_view data, int level = Z_DEFAULT_COMPRESSION) {
  z_stream s{};
  deflateInit2(&s, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&s, static_cast<uLong>(data.size())) + 16, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// An extended-timestamp extra block with the given flags and times (as many as given).
inline std::string ExtendedTimeBlock(uint8_t flags, std::vector<int32_t> times) {
  std::string block;
  Put16(block, zip::kExtraExtendedTime);
  Put16(block, static_cast<uint32_t>(1 + 4 * times.size()));
  block += static_cast<char>(flags);
  for (int32_t t : times) Put32(block, static_cast<uint32_t>(t));
  return block;
}

struct BuiltZip {
  std::string bytes;
  std::vector<uint32_t> localOffsets;
  uint32_t directoryOffset = 0;
};

inline BuiltZip BuildZip(const std::vector<TestEntry>& entries, std::string_view comment = {}) {
  BuiltZip zip;
  std::string directory;
  for (const TestEntry& e : entries) {
    std::string compressed = !e.rawCompressed.empty() ? e.rawCompressed : e.method == 8 ? RawDeflate(e.data) : e.data;
    uint32_t crc = e.overrideCrc
                       ? e.crc
                       : static_cast<uint32_t>(crc32(crc32(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(e.data.data()),
                                                     static_cast<uInt>(e.data.size())));
    uint32_t size = e.overrideSize ? e.uncompressedSize : static_cast<uint32_t>(e.data.size());
    uint32_t offset = static_cast<uint32_t>(zip.bytes.size());
    zip.localOffsets.push_back(offset);
    std::string& out = zip.bytes;
    Put32(out, zip::kLocalHeaderSignature);
    Put16(out, 20);
    Put16(out, e.flags);
    Put16(out, e.overrideLocalMethod ? e.localMethod : e.method);
    Put16(out, e.dosTime);
    Put16(out, e.dosDate);
    Put32(out, crc);
    Put32(out, static_cast<uint32_t>(compressed.size()));
    Put32(out, size);
    Put16(out, static_cast<uint32_t>(e.name.size()));
    Put16(out, static_cast<uint32_t>(e.localExtra.size()));
    out += e.name;
    out += e.localExtra;
    out += compressed;

    Put32(directory, zip::kCentralHeaderSignature);
    Put16(directory, zip::kVersionMadeBy);
    Put16(directory, 20);
    Put16(directory, e.flags);
    Put16(directory, e.method);
    Put16(directory, e.dosTime);
    Put16(directory, e.dosDate);
    Put32(directory, crc);
    Put32(directory, static_cast<uint32_t>(compressed.size()));
    Put32(directory, size);
    Put16(directory, static_cast<uint32_t>(e.name.size()));
    Put16(directory, static_cast<uint32_t>(e.centralExtra.size()));
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0);
    Put32(directory, e.externalAttributes);
    Put32(directory, offset);
    directory += e.name;
    directory += e.centralExtra;
  }
  zip.directoryOffset = static_cast<uint32_t>(zip.bytes.size());
  zip.bytes += directory;
  Put32(zip.bytes, zip::kEndRecordSignature);
  Put16(zip.bytes, 0);
  Put16(zip.bytes, 0);
  Put16(zip.bytes, static_cast<uint32_t>(entries.size()));
  Put16(zip.bytes, static_cast<uint32_t>(entries.size()));
  Put32(zip.bytes, static_cast<uint32_t>(directory.size()));
  Put32(zip.bytes, zip.directoryOffset);
  Put16(zip.bytes, static_cast<uint32_t>(comment.size()));
  zip.bytes += comment;
  return zip;
}

inline void Poke16(std::string& bytes, size_t offset, uint32_t v) {
  bytes[offset] = static_cast<char>(v & 0xFF);
  bytes[offset + 1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void Poke32(std::string& bytes, size_t offset, uint32_t v) {
  Poke16(bytes, offset, v & 0xFFFF);
  Poke16(bytes, offset + 2, v >> 16);
}

// An entry's bytes gathered in memory; `refuse` makes every write fail, and a piece larger than
// the extraction promises is noted.
class StringSink final : public zip::EntrySink {
 public:
  bool Write(const char* data, size_t size) override {
    if (size > zip::kPieceSize) oversizedPiece = true;
    bytes.append(data, size);
    return !refuse;
  }
  std::string bytes;
  bool refuse = false;
  bool oversizedPiece = false;
};

// The archive's directory, then every entry's data (into `outputs` when given).
inline zip::ZipError ListAndExtractAll(const std::string& archive, std::vector<std::string>* outputs = nullptr) {
  zip::MemorySource source(archive);
  std::vector<zip::ZipEntry> entries;
  if (zip::ZipError error = zip::ListZipEntries(source, entries); error != zip::ZipError::kOk) return error;
  for (const zip::ZipEntry& entry : entries) {
    StringSink sink;
    if (zip::ZipError error = zip::ExtractEntryData(source, entry, sink); error != zip::ZipError::kOk) return error;
    if (outputs) outputs->push_back(sink.bytes);
  }
  return zip::ZipError::kOk;
}

}  // namespace onesetup::testing

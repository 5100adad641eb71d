// Reading a solid archive's entries in the order they were decoded: the .xz stream holds a zip
// whose entries are all stored, local headers and data first, then the central directory and the
// end record. Entries are taken one by one from their local headers as the bytes come, and at the
// end the central directory must agree with every entry read. Portable, as the zip reader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "install/xz_stream.h"
#include "install/zip_extract.h"
#include "install/zip_reader.h"

namespace onesetup::zip {

// What the reader keeps of every entry to check the central directory against: as many entries as
// the zip reader keeps, whose names together may take at most this many bytes.
inline constexpr size_t kMaxSolidEntries = static_cast<size_t>(kMaxEntries);
inline constexpr size_t kMaxSolidNameBytes = 8 * 1024 * 1024;

class SolidArchiveReader {
 public:
  // `stream` must outlive the reader.
  explicit SolidArchiveReader(DecodedStream& stream);

  // The next entry from its local header, with the fields that a local header holds (the
  // attributes and the central times stay 0; folder entries are the names ending in "/", which
  // hold no data). `more` is false, and `entry` untouched, where the central directory begins.
  // Sizes of 4 GiB or more come from the zip64 extra block. Refused: compressed, encrypted and
  // data-descriptor entries, unsafe names.
  ZipError NextEntry(ZipEntry& entry, bool& more);

  // Passes the data of the entry just read to `sink` (runs of decoded bytes, at most as many as its
  // local header declares) and checks their CRC-32. Called for every file entry before the next.
  ZipError ReadEntryData(EntrySink& sink);

  // After the last entry: the central directory and the end record (with its zip64 record and
  // locator where present) must agree with the entries read (count, names, CRC-32, sizes, local
  // header offsets, times, flags, folder marks), and the stream must end right after the end record.
  ZipError Finish();

  // Decoded bytes taken from the stream so far.
  uint64_t position() const { return position_; }

 private:
  struct Seen {
    size_t nameStart = 0;  // in names_
    size_t nameSize = 0;
    uint16_t flags = 0;
    uint16_t dosTime = 0;
    uint16_t dosDate = 0;
    uint32_t crc32 = 0;
    uint64_t size = 0;
    uint64_t localHeaderOffset = 0;
  };

  // The directory's place and count as the end records give them.
  struct Directory {
    uint64_t count = 0;
    uint64_t size = 0;
    uint64_t offset = 0;
  };

  ZipError Fill();
  ZipError ReadBytes(void* out, size_t size);
  ZipError ReadString(std::string& out, size_t size);
  ZipError ReadSignature(uint32_t& signature);
  ZipError ReadLocalHeader(ZipEntry& entry);
  ZipError CheckCentralHeader(const Seen& seen);
  ZipError ReadZip64End(uint64_t recordStart, Directory& directory);
  ZipError CheckEndRecord(const Directory* zip64, uint64_t directoryEnd);

  DecodedStream& stream_;
  std::string_view run_;  // the current run's bytes not yet taken
  bool streamEnded_ = false;
  uint64_t position_ = 0;
  uint64_t directoryStart_ = 0;
  uint32_t signature_ = 0;      // the signature that ended the entries
  uint64_t dataRemaining_ = 0;  // of the entry just read
  std::vector<Seen> seen_;
  std::string names_;
};

}  // namespace onesetup::zip

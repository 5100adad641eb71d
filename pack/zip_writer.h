// The builder's zip writer: the archive that the installer writes to disk and extracts.
//
// What it writes: no data descriptors, no comments; names as given (the builder gives code page 936
// with "/"); folder entries marked by the MS-DOS directory attribute and a trailing "/". zip64 only
// where a field cannot hold its value: a zip64 extra block in the local header of an entry whose
// source is 4 GiB or more (both sizes), in the central header for each size or offset of
// 0xFFFFFFFF or more (only those), and the zip64 end record and locator when there are 65535
// entries or more or the directory's size or offset reaches 0xFFFFFFFF; otherwise no extra fields.
// The bytes depend only on the entries given, so the same entries give the same archive, whether
// their data was compressed in place or ahead on another thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/zip_format.h"

namespace onesetup::zip {

// An MS-DOS date and time as zip headers hold them.
struct DosTime {
  uint16_t time = 0;
  uint16_t date = 0;
};
// The UTC calendar time of `unixSeconds`, in 2-second steps (rounded down), held to the range
// MS-DOS times can hold (1980-01-01 to 2107-12-31). The installer takes it as UTC.
DosTime DosTimeFromUnix(int64_t unixSeconds);

// CRC-32 as zip uses it; feed pieces by passing the previous result.
uint32_t Crc32(std::string_view bytes, uint32_t crc = 0);

// Called with the number of source bytes read so far for the current entry.
using ReadProgress = std::function<void(uint64_t bytesRead)>;

// An entry's data as the archive holds it.
struct EntryData {
  Method method = Method::Stored;
  uint32_t crc = 0;
  uint64_t size = 0;
  uint64_t compressedSize = 0;
};

// Where an archive's bytes go, in order. A local header is completed in place once its entry's
// data is known (Overwrite), and an entry deflated and then stored after all is cut back (Truncate).
// Each call returns false when the bytes could not be taken.
class Output {
 public:
  virtual ~Output() = default;
  virtual bool Append(std::string_view bytes) = 0;
  virtual uint64_t Size() const = 0;
  virtual bool Overwrite(uint64_t offset, std::string_view bytes) = 0;
  virtual bool Truncate(uint64_t size) = 0;
  // Why the last call failed, when the output can say (a file's error), or empty.
  virtual std::string Problem() const { return {}; }
};

// An output held in memory: appends to `out`.
class StringOutput final : public Output {
 public:
  explicit StringOutput(std::string& out) : out_(out) {}
  bool Append(std::string_view bytes) override;
  uint64_t Size() const override { return out_.size(); }
  bool Overwrite(uint64_t offset, std::string_view bytes) override;
  bool Truncate(uint64_t size) override;
  std::string& bytes() { return out_; }

 private:
  std::string& out_;
};

// Turns an entry's bytes into what the archive holds: deflated (raw, zlib `level`), or stored
// when asked or when deflate would not make them smaller. One per thread: it keeps its zlib stream
// and buffers from entry to entry.
class Compressor {
 public:
  explicit Compressor(int level);
  ~Compressor();
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  // Appends the data of the file (read in pieces) or of `bytes` to `out`, adding at most
  // `outLimit` bytes. False with `error` (one line) on failure.
  bool CompressFile(const std::filesystem::path& source, Method method, std::string& out, EntryData& data,
                    uint64_t outLimit, std::string& error, const ReadProgress& progress = {});
  bool CompressBytes(std::string_view bytes, std::string_view name, Method method, std::string& out, EntryData& data,
                     uint64_t outLimit, std::string& error);

  class Source;  // where an entry's bytes come from

  // The same into an output.
  bool CompressFile(const std::filesystem::path& source, Method method, Output& out, EntryData& data, uint64_t outLimit,
                    std::string& error, const ReadProgress& progress = {});
  bool CompressBytes(std::string_view bytes, std::string_view name, Method method, Output& out, EntryData& data,
                     uint64_t outLimit, std::string& error);

 private:
  bool Compress(Source& source, Method method, Output& out, EntryData& data, uint64_t outLimit, std::string& error,
                const ReadProgress& progress);
  bool Deflate(Source& source, Output& out, EntryData& data, uint64_t outLimit, std::string& error,
               const ReadProgress& progress);
  bool Store(Source& source, Output& out, EntryData& data, uint64_t outLimit, std::string& error,
             const ReadProgress& progress);

  int level_;
  struct Stream;
  std::unique_ptr<Stream> stream_;
  std::string readBuffer_;
  std::string deflateBuffer_;
};

// An entry's data made ahead of the writer, for example on a worker thread.
struct PreparedEntry {
  EntryData data;
  std::string bytes;
};

// What the central directory says of one entry.
struct EntryRecord {
  std::string name;
  EntryData data;
  uint64_t localHeaderOffset = 0;
  DosTime time;
  bool isFolder = false;
  bool localZip64 = false;  // the local header holds a zip64 extra block
};

class Writer {
 public:
  // Appends the archive to `out`; bytes already in `out` stay in front, and offsets inside the
  // archive count from where it starts. `level` is zlib's, 1 to 9. The archive may not grow past
  // `sizeLimit` bytes.
  Writer(Output& out, Method method, int level = 6, uint64_t sizeLimit = UINT64_MAX);
  Writer(std::string& out, Method method, int level = 6, uint64_t sizeLimit = UINT64_MAX);
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Names are used as given, "/" between levels; a folder's ends in "/". Each call returns false
  // with `error` (one line) on failure; the archive is then unusable.
  bool AddFolder(std::string_view name, DosTime time, std::string& error);
  // Reads `source` in pieces, straight into the archive.
  bool AddFile(std::string_view name, const std::filesystem::path& source, DosTime time, std::string& error,
               const ReadProgress& progress = {});
  bool AddFileBytes(std::string_view name, std::string_view bytes, DosTime time, std::string& error);
  // Data made by a Compressor with this writer's method and level.
  bool AddPrepared(std::string_view name, DosTime time, const PreparedEntry& prepared, std::string& error);
  // The central directory and its end record.
  bool Finish(std::string& error);

  const std::vector<EntryRecord>& Entries() const { return entries_; }
  // Where the archive starts in `out`.
  uint64_t ArchiveStart() const { return start_; }
  Method method() const { return method_; }
  int level() const { return level_; }
  // How many more bytes the archive may take.
  uint64_t Room() const;

 private:
  bool BeginEntry(std::string_view name, DosTime time, bool isFolder, uint64_t sizeHint, std::string& error);
  bool EndEntry(const EntryData& data, std::string& error);
  bool WithinLimit(std::string& error) const;
  bool Written(bool ok, std::string& error) const;
  void AppendCentralHeader(std::string& directory, const EntryRecord& entry) const;
  void AppendEndRecords(std::string& tail, uint64_t directoryOffset, uint64_t directorySize) const;

  std::unique_ptr<StringOutput> ownOutput_;  // for a writer given a string
  Output& out_;
  uint64_t start_;
  Method method_;
  int level_;
  uint64_t sizeLimit_;
  Compressor compressor_;
  std::vector<EntryRecord> entries_;
  bool finished_ = false;
};

// Why the archive cannot grow: the message for a size limit.
std::string TooLarge(uint64_t sizeLimit);

}  // namespace onesetup::zip

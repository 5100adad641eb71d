/*
 * Writes zip archives into an Output: Writer lays down each entry's local header with zeroed
 * fields, has its Compressor append the entry's data, then overwrites the header's version,
 * method, CRC and sizes in place, and at Finish appends a central directory built from the
 * EntryRecords it kept. Compressor reads a Source (a file or a byte view) in pieces and deflates
 * it raw with one zlib stream reused across entries; when the result is not smaller it cuts the
 * output back and stores the data on a second pass, which must give the same CRC. Offsets count
 * from where the archive starts in the output, and entry data may take only the room left under
 * the writer's size limit. Each entry goes BeginEntry then EndEntry, and nothing may be added
 * after Finish.
 */
#include "pack/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>

#include "formats/byte_writer.h"
#include "formats/zip_format.h"
#include "pack/file_io.h"

namespace onesetup::zip {

namespace {

// The largest read, and the size at which Finish sends a piece of the directory out.
constexpr size_t kReadSize = size_t{1} << 20;
// The smallest read, so a source that should have nothing left is still asked for more; also the
// smallest deflate output step.
constexpr size_t kSmallestRead = 4096;
// The largest output buffer handed to one deflate call.
constexpr size_t kDeflateOutputStep = size_t{256} << 10;
// A local zip64 extra block: 2-byte id and 2-byte length, then two 8-byte sizes.
constexpr size_t kZip64LocalExtraSize = 4 + 16;  // both sizes

using formats::Append16;
using formats::Append32;

// Zip64 entries use kVersionZip64 instead; the callers choose that.
uint16_t VersionNeeded(const EntryRecord& entry) {
  return entry.isFolder || entry.data.method == Method::Deflated ? kVersionDeflatedOrFolder : kVersionStored;
}

// Days since 1970-01-01 to a civil date (Howard Hinnant's algorithm): no time-zone database,
// no gmtime (which differs between platforms for far dates).
void CivilFromDays(int64_t days, int& year, unsigned& month, unsigned& day) {
  // Shifts the epoch to 0000-03-01 so a leap day falls at the end of its year; an era is 400 years
  // of 146097 days, floored for negative days. For day 0: days 719468, era 4, dayOfEra 135080,
  // yearOfEra 369, dayOfYear 306.
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Month counted from March, 0 to 11; for dayOfYear 306, mp is 1532 / 153 = 10 and day is 306 -
  // 306 + 1 = 1.
  unsigned mp = (5 * dayOfYear + 2) / 153;
  day = dayOfYear - (153 * mp + 2) / 5 + 1;
  // Months 10 and 11 of a March-based year are January and February, which belong to the next
  // civil year: mp 10 gives month 1 and year 369 + 1600 + 1 = 1970.
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

// How much to read next: what the source still expects (a small file in one piece, then an empty
// read at its end), at least a little in case it grew, at most kReadSize.
size_t NextRead(uint64_t expected, uint64_t done) {
  uint64_t left = expected > done ? expected - done : 0;
  // Expected 10000 bytes: first read 10000, then 4096 which should return 0; for a 5 GiB file each
  // read is 1 MiB.
  return static_cast<size_t>(std::clamp<uint64_t>(left, kSmallestRead, kReadSize));
}

// A value a 32-bit field cannot hold: it goes to the zip64 record or extra block instead.
bool Needs64(uint64_t value) { return value >= kZip64Marker32; }

// The marker in the 32-bit field tells readers to look in the zip64 block.
uint32_t Field32(uint64_t value) { return Needs64(value) ? kZip64Marker32 : static_cast<uint32_t>(value); }

// Little-endian: the low word first, as zip stores all integers.
void Append64(std::string& out, uint64_t value) {
  Append32(out, static_cast<uint32_t>(value));
  Append32(out, static_cast<uint32_t>(value >> 32));
}

}  // namespace

// AddFile and AddFileBytes compare error strings with this message to recognise a limit failure,
// so its text must depend only on the limit.
std::string TooLarge(uint64_t sizeLimit) {
  return "the archive is too large for a 32-bit installer: it would pass " + std::to_string(sizeLimit) + " bytes";
}

bool StringOutput::Append(std::string_view bytes) {
  out_.append(bytes);
  return true;
}

bool StringOutput::Overwrite(uint64_t offset, std::string_view bytes) {
  // Rejects a write that would run past the end, compared so that offset plus size cannot
  // overflow.
  if (offset > out_.size() || out_.size() - offset < bytes.size()) return false;
  out_.replace(static_cast<size_t>(offset), bytes.size(), bytes);
  return true;
}

bool StringOutput::Truncate(uint64_t size) {
  // Only cuts back; asking for a larger size fails.
  if (size > out_.size()) return false;
  out_.resize(static_cast<size_t>(size));
  return true;
}

DosTime DosTimeFromUnix(int64_t unixSeconds) {
  constexpr int64_t kFirst = 315532800;  // 1980-01-01 00:00:00 UTC
  constexpr int64_t kLast = 4354819198;  // 2107-12-31 23:59:58 UTC
  // Clamped first, so days and secondOfDay are never negative; the last second is even because
  // MS-DOS halves seconds.
  unixSeconds = std::clamp(unixSeconds, kFirst, kLast);
  int64_t days = unixSeconds / 86400, secondOfDay = unixSeconds % 86400;
  int year;
  unsigned month, day;
  CivilFromDays(days, year, month, day);
  DosTime t;
  // Year since 1980 in bits 9-15, month in 5-8, day in 0-4: any time before 1980 becomes (0 << 9)
  // | (1 << 5) | 1 = 33, 1980-01-01.
  t.date = static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
  // Hours in bits 11-15, minutes in 5-10, seconds halved in 0-4: 13:45:31 gives (13 << 11) | (45
  // << 5) | 15.
  t.time =
      static_cast<uint16_t>(((secondOfDay / 3600) << 11) | (((secondOfDay / 60) % 60) << 5) | ((secondOfDay % 60) / 2));
  return t;
}

uint32_t Crc32(std::string_view bytes, uint32_t crc) {
  // zlib takes lengths as uInt: feed it in slices.
  while (!bytes.empty()) {
    // 1 GiB slices always fit zlib's uInt length.
    size_t n = std::min<size_t>(bytes.size(), 1u << 30);
    crc = static_cast<uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n)));
    bytes.remove_prefix(n);
  }
  return crc;
}

// The bytes of one entry, read in pieces; a second pass is possible when a deflated entry is
// stored after all.
class Compressor::Source {
 public:
  virtual ~Source() = default;
  // Up to `size` bytes into `buffer`; the count (0 at the end), or nothing with `error`.
  virtual std::optional<size_t> Read(char* buffer, size_t size, std::string& error) = 0;
  // Returns to the first byte for the storing pass after an unhelpful deflate.
  virtual bool Rewind(std::string& error) = 0;
  virtual std::string Describe() const = 0;
  // The size the source expects to have, so that buffers fit small entries.
  virtual uint64_t SizeHint() const = 0;
};

namespace {

class FileSource final : public Compressor::Source {
 public:
  explicit FileSource(const std::filesystem::path& path) : path_(path) {}
  bool Open(std::string& error) {
    in_.open(path_, std::ios::binary);
    if (!in_) {
      error = fileio::Utf8FromPath(path_) + ": cannot open: " + std::strerror(errno);
      return false;
    }
    std::error_code code;
    size_ = std::filesystem::file_size(path_, code);
    // With the size unknown, the hint asks for full 1 MiB reads.
    if (code) size_ = kReadSize;
    return true;
  }
  uint64_t SizeHint() const override { return size_; }
  std::optional<size_t> Read(char* buffer, size_t size, std::string& error) override {
    // At the end of the file read sets eofbit and failbit but not badbit, so a short or zero
    // gcount is returned as a count, not an error.
    in_.read(buffer, static_cast<std::streamsize>(size));
    if (in_.bad()) {
      error = fileio::Utf8FromPath(path_) + ": cannot read";
      return std::nullopt;
    }
    return static_cast<size_t>(in_.gcount());
  }
  bool Rewind(std::string& error) override {
    // Clears the end-of-file state from the first pass; seekg would fail while it is set.
    in_.clear();
    in_.seekg(0);
    if (!in_) {
      error = fileio::Utf8FromPath(path_) + ": cannot read it again";
      return false;
    }
    return true;
  }
  std::string Describe() const override { return fileio::Utf8FromPath(path_); }

 private:
  std::filesystem::path path_;
  std::ifstream in_;
  uint64_t size_ = 0;
};

class BytesSource final : public Compressor::Source {
 public:
  // Keeps only a view of `data`, which must outlive the source.
  BytesSource(std::string_view name, std::string_view data) : name_(name), data_(data) {}
  std::optional<size_t> Read(char* buffer, size_t size, std::string&) override {
    // at_ never passes the data's size, so at the end this returns 0.
    size_t n = std::min(size, data_.size() - at_);
    std::memcpy(buffer, data_.data() + at_, n);
    at_ += n;
    return n;
  }
  bool Rewind(std::string&) override {
    at_ = 0;
    return true;
  }
  std::string Describe() const override { return name_; }
  uint64_t SizeHint() const override { return data_.size(); }

 private:
  std::string name_;
  std::string_view data_;
  size_t at_ = 0;
};

}  // namespace

struct Compressor::Stream {
  z_stream z{};
  // Set only once deflateInit2 succeeds, so the destructor ends only an initialised stream.
  bool ready = false;
  ~Stream() {
    if (ready) deflateEnd(&z);
  }
};

Compressor::Compressor(int level) : level_(level) {}
Compressor::~Compressor() = default;

bool Compressor::CompressFile(const std::filesystem::path& source, Method method, std::string& out, EntryData& data,
                              uint64_t outLimit, std::string& error, const ReadProgress& progress) {
  StringOutput output(out);
  return CompressFile(source, method, output, data, outLimit, error, progress);
}

bool Compressor::CompressBytes(std::string_view bytes, std::string_view name, Method method, std::string& out,
                               EntryData& data, uint64_t outLimit, std::string& error) {
  StringOutput output(out);
  return CompressBytes(bytes, name, method, output, data, outLimit, error);
}

bool Compressor::CompressFile(const std::filesystem::path& source, Method method, Output& out, EntryData& data,
                              uint64_t outLimit, std::string& error, const ReadProgress& progress) {
  FileSource file(source);
  if (!file.Open(error)) return false;
  return Compress(file, method, out, data, outLimit, error, progress);
}

bool Compressor::CompressBytes(std::string_view bytes, std::string_view name, Method method, Output& out,
                               EntryData& data, uint64_t outLimit, std::string& error) {
  BytesSource source(name, bytes);
  return Compress(source, method, out, data, outLimit, error, {});
}

namespace {

// The message for an output that failed, with its reason where it gives one.
std::string CannotWrite(const Output& out, const std::string& what) {
  std::string problem = out.Problem();
  return what + (problem.empty() ? "" : ": " + problem);
}

bool Appended(Output& out, std::string_view bytes, const Compressor::Source& source, std::string& error) {
  if (out.Append(bytes)) return true;
  error = CannotWrite(out, source.Describe() + ": cannot write its data to the archive");
  return false;
}

}  // namespace

bool Compressor::Compress(Source& source, Method method, Output& out, EntryData& data, uint64_t outLimit,
                          std::string& error, const ReadProgress& progress) {
  // Remembered so that a stored retry can cut the deflated bytes back off.
  uint64_t start = out.Size();
  if (method == Method::Stored) return Store(source, out, data, outLimit, error, progress);
  if (!Deflate(source, out, data, outLimit, error, progress)) return false;
  // Equal sizes count as no gain: the entry is stored.
  if (data.compressedSize < data.size) return true;
  // Deflate did not shrink it (already compressed, or tiny): store it, as zip does.
  uint32_t firstCrc = data.crc;
  if (!out.Truncate(start)) {
    error = CannotWrite(out, source.Describe() + ": cannot write its data to the archive");
    return false;
  }
  // No progress on the second pass, so the reported count does not start over.
  if (!source.Rewind(error) || !Store(source, out, data, outLimit, error, {})) return false;
  // Both passes read the same bytes only if their CRCs agree; otherwise the file changed in
  // between.
  if (data.crc != firstCrc) {
    error = source.Describe() + ": changed while it was being read";
    return false;
  }
  return true;
}

bool Compressor::Store(Source& source, Output& out, EntryData& data, uint64_t outLimit, std::string& error,
                       const ReadProgress& progress) {
  uint64_t total = 0;
  uint32_t crc = 0;
  for (;;) {
    size_t want = NextRead(source.SizeHint(), total);
    // The buffer only grows, and is kept for the next entry.
    if (readBuffer_.size() < want) readBuffer_.resize(want);
    auto n = source.Read(readBuffer_.data(), want, error);
    if (!n) return false;
    // Only an empty read ends the entry, which is why NextRead asks again past the expected size.
    if (*n == 0) break;
    std::string_view piece(readBuffer_.data(), *n);
    crc = Crc32(piece, crc);
    total += *n;
    // Checked before appending, so storing never writes past outLimit.
    if (total > outLimit) {
      error = TooLarge(outLimit);
      return false;
    }
    if (!Appended(out, piece, source, error)) return false;
    if (progress) progress(total);
  }
  data.method = Method::Stored;
  data.crc = crc;
  data.size = data.compressedSize = total;
  return true;
}

bool Compressor::Deflate(Source& source, Output& out, EntryData& data, uint64_t outLimit, std::string& error,
                         const ReadProgress& progress) {
  if (!stream_) {
    stream_ = std::make_unique<Stream>();
    // Raw deflate (no zlib header or trailer), as zip entries hold it.
    if (deflateInit2(&stream_->z, level_, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      stream_.reset();
      error = "zlib: cannot start deflate (level " + std::to_string(level_) + ")";
      return false;
    }
    stream_->ready = true;
  } else {
    // Reuses the stream and its level; only its state is reset.
    deflateReset(&stream_->z);
  }
  z_stream& z = stream_->z;
  // At least 1 MiB, since NextRead may ask for that much.
  readBuffer_.resize(std::max(readBuffer_.size(), kReadSize));
  uint64_t total = 0, produced = 0;
  uint32_t crc = 0;
  bool atEnd = false;
  while (!atEnd) {
    auto n = source.Read(readBuffer_.data(), NextRead(source.SizeHint(), total), error);
    if (!n) return false;
    // The empty read at the end still goes through deflate, with no input and Z_FINISH, to flush
    // the stream.
    atEnd = *n == 0;
    crc = Crc32(std::string_view(readBuffer_.data(), *n), crc);
    total += *n;
    z.next_in = reinterpret_cast<Bytef*>(readBuffer_.data());
    z.avail_in = static_cast<uInt>(*n);
    int flush = atEnd ? Z_FINISH : Z_NO_FLUSH;
    int result;
    do {
      // In steps that fit small entries.
      size_t step = std::clamp<size_t>(deflateBound(&z, z.avail_in), kSmallestRead, kDeflateOutputStep);
      if (deflateBuffer_.size() < step) deflateBuffer_.resize(step);
      z.next_out = reinterpret_cast<Bytef*>(deflateBuffer_.data());
      z.avail_out = static_cast<uInt>(step);
      // Called again while the buffer comes back full (more may be waiting) or, when finishing,
      // until Z_STREAM_END.
      result = deflate(&z, flush);
      if (result == Z_STREAM_ERROR) {
        error = "zlib: deflate failed on " + source.Describe();
        return false;
      }
      if (!Appended(out, std::string_view(deflateBuffer_.data(), step - z.avail_out), source, error)) return false;
      produced += step - z.avail_out;
    } while (z.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    // Deflate never grows data by much; past the room left, even storing could not help.
    if (produced > outLimit && total > outLimit) {
      error = TooLarge(outLimit);
      return false;
    }
    // Skipped on the final empty read, which adds nothing.
    if (progress && *n > 0) progress(total);
  }
  data.method = Method::Deflated;
  data.crc = crc;
  data.size = total;
  data.compressedSize = produced;
  return true;
}

// The output's current size becomes offset 0 of the archive.
Writer::Writer(Output& out, Method method, int level, uint64_t sizeLimit)
    : out_(out), start_(out.Size()), method_(method), level_(level), sizeLimit_(sizeLimit), compressor_(level) {}

// ownOutput_ is declared before out_, so it is built first and out_ can refer to it.
Writer::Writer(std::string& out, Method method, int level, uint64_t sizeLimit)
    : ownOutput_(std::make_unique<StringOutput>(out)),
      out_(*ownOutput_),
      start_(out.size()),
      method_(method),
      level_(level),
      sizeLimit_(sizeLimit),
      compressor_(level) {}

uint64_t Writer::Room() const {
  uint64_t used = out_.Size() - start_;
  // 0 once the archive has reached or passed its limit.
  return used >= sizeLimit_ ? 0 : sizeLimit_ - used;
}

bool Writer::WithinLimit(std::string& error) const {
  // Exactly at the limit is still allowed; one byte more fails.
  if (out_.Size() - start_ > sizeLimit_) {
    error = TooLarge(sizeLimit_);
    return false;
  }
  return true;
}

bool Writer::Written(bool ok, std::string& error) const {
  if (!ok) error = CannotWrite(out_, "cannot write the archive");
  return ok;
}

// `sizeHint` is what the entry's source holds as it is opened: from 4 GiB on, the local header
// makes room for both sizes in a zip64 extra block, filled in once the data is written.
bool Writer::BeginEntry(std::string_view name, DosTime time, bool isFolder, uint64_t sizeHint, std::string& error) {
  if (finished_) {
    error = "internal error: entry added after the end of the archive";
    return false;
  }
  // The name must be non-empty, fit the 16-bit length field, and end in "/" exactly when it is a
  // folder.
  if (name.empty() || name.size() > 0xFFFF || (name.back() == '/') != isFolder) {
    error = "archive entry name '" + std::string(name) + "' is not usable";
    return false;
  }
  EntryRecord entry;
  entry.name = std::string(name);
  entry.isFolder = isFolder;
  entry.time = time;
  entry.localHeaderOffset = out_.Size() - start_;
  // Decided before the data is read; if the data later reaches 4 GiB without this, EndEntry fails.
  entry.localZip64 = Needs64(sizeHint);

  // The local header; version, method, CRC and sizes are filled in once the data is written.
  std::string header;
  Append32(header, kLocalHeaderSignature);
  Append16(header, 0);  // version needed
  Append16(header, 0);  // flags: no data descriptor, names in the legacy code page
  Append16(header, 0);  // method
  Append16(header, time.time);
  Append16(header, time.date);
  // CRC, compressed and uncompressed sizes, zero until EndEntry writes them.
  Append32(header, 0);
  Append32(header, 0);
  Append32(header, 0);
  Append16(header, static_cast<uint16_t>(name.size()));
  Append16(header, static_cast<uint16_t>(entry.localZip64 ? kZip64LocalExtraSize : 0));
  header.append(name);
  if (entry.localZip64) {
    Append16(header, kExtraZip64);
    Append16(header, 16);
    Append64(header, 0);
    Append64(header, 0);
  }
  // Recorded before the header is written, since EndEntry completes entries_.back().
  entries_.push_back(std::move(entry));
  return Written(out_.Append(header), error) && WithinLimit(error);
}

bool Writer::EndEntry(const EntryData& data, std::string& error) {
  // Relies on BeginEntry having succeeded for this entry just before.
  EntryRecord& entry = entries_.back();
  entry.data = data;
  if (!entry.localZip64 && (Needs64(data.size) || Needs64(data.compressedSize))) {
    error = "archive entry '" + entry.name + "' grew to 4 GiB or more while it was read";
    return false;
  }
  std::string fields;
  Append16(fields, entry.localZip64 ? kVersionZip64 : VersionNeeded(entry));
  Append16(fields, 0);
  Append16(fields, static_cast<uint16_t>(data.method));
  Append16(fields, entry.time.time);
  Append16(fields, entry.time.date);
  Append32(fields, data.crc);
  // With a local zip64 block both 32-bit sizes hold the marker and the real sizes go into the
  // block.
  Append32(fields, entry.localZip64 ? kZip64Marker32 : static_cast<uint32_t>(data.compressedSize));
  Append32(fields, entry.localZip64 ? kZip64Marker32 : static_cast<uint32_t>(data.size));
  uint64_t at = start_ + entry.localHeaderOffset;
  // Skips the 4-byte signature; the fields run from the version needed to the uncompressed size in
  // header order.
  bool ok = out_.Overwrite(at + 4, fields);
  if (entry.localZip64) {
    std::string sizes;
    Append64(sizes, data.size);
    Append64(sizes, data.compressedSize);
    // Past the fixed header and the name, then the block's 4-byte id and length, to the
    // uncompressed and compressed sizes in that order.
    ok = ok && out_.Overwrite(at + kLocalHeaderSize + entry.name.size() + 4, sizes);
  }
  return Written(ok, error) && WithinLimit(error);
}

bool Writer::AddFolder(std::string_view name, DosTime time, std::string& error) {
  // An empty EntryData: stored, CRC 0, both sizes 0.
  return BeginEntry(name, time, true, 0, error) && EndEntry(EntryData{}, error);
}

bool Writer::AddFile(std::string_view name, const std::filesystem::path& source, DosTime time, std::string& error,
                     const ReadProgress& progress) {
  EntryData data;
  std::error_code code;
  uint64_t sizeHint = std::filesystem::file_size(source, code);
  // An unreadable size gives hint 0: no local zip64 block.
  if (code) sizeHint = 0;
  if (!BeginEntry(name, time, false, sizeHint, error)) return false;
  // Taken after the header is written, so the data gets only what is left.
  uint64_t room = Room();
  bool compressed = compressor_.CompressFile(source, method_, out_, data, room, error, progress);
  // An entry that outgrew the room it was given names the archive's limit, not that room.
  if (!compressed && error == TooLarge(room)) error = TooLarge(sizeLimit_);
  return compressed && EndEntry(data, error);
}

bool Writer::AddFileBytes(std::string_view name, std::string_view bytes, DosTime time, std::string& error) {
  EntryData data;
  if (!BeginEntry(name, time, false, bytes.size(), error)) return false;
  uint64_t room = Room();
  bool compressed = compressor_.CompressBytes(bytes, name, method_, out_, data, room, error);
  if (!compressed && error == TooLarge(room)) error = TooLarge(sizeLimit_);
  return compressed && EndEntry(data, error);
}

bool Writer::AddPrepared(std::string_view name, DosTime time, const PreparedEntry& prepared, std::string& error) {
  if (!BeginEntry(name, time, false, prepared.data.size, error)) return false;
  // BeginEntry used prepared.data.size as the hint; the ready bytes are checked against the room
  // before any is written.
  if (prepared.bytes.size() > Room()) {
    error = TooLarge(sizeLimit_);
    return false;
  }
  return Written(out_.Append(prepared.bytes), error) && EndEntry(prepared.data, error);
}

// One central header: each size or offset that a 32-bit field cannot hold goes to a zip64 extra
// block, in the order the format gives (uncompressed size, compressed size, local header offset).
void Writer::AppendCentralHeader(std::string& directory, const EntryRecord& entry) const {
  std::string zip64;
  for (uint64_t value : {entry.data.size, entry.data.compressedSize, entry.localHeaderOffset})
    if (Needs64(value)) Append64(zip64, value);
  // An entry whose local header has a zip64 block also declares kVersionZip64 here, so both
  // headers agree.
  bool uses64 = entry.localZip64 || !zip64.empty();
  Append32(directory, kCentralHeaderSignature);
  Append16(directory, kVersionMadeBy);
  Append16(directory, uses64 ? kVersionZip64 : VersionNeeded(entry));
  Append16(directory, 0);
  Append16(directory, static_cast<uint16_t>(entry.data.method));
  Append16(directory, entry.time.time);
  Append16(directory, entry.time.date);
  Append32(directory, entry.data.crc);
  Append32(directory, Field32(entry.data.compressedSize));
  Append32(directory, Field32(entry.data.size));
  Append16(directory, static_cast<uint16_t>(entry.name.size()));
  // A 5 GiB stored entry at offset 100 puts both sizes in the block (16 bytes, extra length 20),
  // writes the marker in both size fields and 100 as the offset.
  Append16(directory, static_cast<uint16_t>(zip64.empty() ? 0 : 4 + zip64.size()));
  Append16(directory, 0);  // comment
  Append16(directory, 0);  // disk
  Append16(directory, 0);  // internal attributes
  // Folders are marked by the MS-DOS directory attribute, files by the archive attribute.
  Append32(directory, entry.isFolder ? kAttributeDosFolder : kAttributeDosArchive);
  Append32(directory, Field32(entry.localHeaderOffset));
  directory.append(entry.name);
  if (!zip64.empty()) {
    Append16(directory, kExtraZip64);
    Append16(directory, static_cast<uint16_t>(zip64.size()));
    directory.append(zip64);
  }
}

// The end record, after a zip64 end record and its locator when the count, the directory's size or
// its offset does not fit; each field the 32-bit record cannot hold is marked there.
void Writer::AppendEndRecords(std::string& tail, uint64_t directoryOffset, uint64_t directorySize) const {
  uint64_t count = entries_.size();
  // kZip64Marker16 itself is not a usable count.
  bool countFits = count < kZip64Marker16;
  if (!countFits || Needs64(directorySize) || Needs64(directoryOffset)) {
    // The zip64 end record follows the directory directly; the locator after it gives its offset.
    uint64_t recordOffset = directoryOffset + directorySize;
    Append32(tail, kZip64EndRecordSignature);
    // The record's size leaves out its first 12 bytes: the signature and this size field.
    Append64(tail, kZip64EndRecordSize - 12);
    Append16(tail, kVersionZip64);
    Append16(tail, kVersionZip64);
    Append32(tail, 0);  // disk
    Append32(tail, 0);  // disk of the directory
    Append64(tail, count);
    Append64(tail, count);
    Append64(tail, directorySize);
    Append64(tail, directoryOffset);
    Append32(tail, kZip64LocatorSignature);
    Append32(tail, 0);  // disk of the zip64 end record
    Append64(tail, recordOffset);
    Append32(tail, 1);  // disks
  }
  uint16_t count16 = countFits ? static_cast<uint16_t>(count) : kZip64Marker16;
  Append32(tail, kEndRecordSignature);
  Append16(tail, 0);
  Append16(tail, 0);
  Append16(tail, count16);
  Append16(tail, count16);
  Append32(tail, Field32(directorySize));
  Append32(tail, Field32(directoryOffset));
  Append16(tail, 0);  // comment
}

bool Writer::Finish(std::string& error) {
  // A second call writes nothing; finished_ is set only after a successful write.
  if (finished_) return true;
  uint64_t directoryOffset = out_.Size() - start_;
  // Written in pieces, so that a directory of many entries is never held whole twice.
  std::string piece;
  uint64_t directorySize = 0;
  for (const EntryRecord& entry : entries_) {
    AppendCentralHeader(piece, entry);
    // Pieces go out once they reach 1 MiB, so at most about one piece is held.
    if (piece.size() < kReadSize) continue;
    directorySize += piece.size();
    if (!Written(out_.Append(piece), error)) return false;
    piece.clear();
  }
  directorySize += piece.size();
  // The end records follow the last directory piece in the same write.
  AppendEndRecords(piece, directoryOffset, directorySize);
  if (!Written(out_.Append(piece), error)) return false;
  finished_ = true;
  // The limit is checked once the directory and end records are all written.
  return WithinLimit(error);
}

}  // namespace onesetup::zip

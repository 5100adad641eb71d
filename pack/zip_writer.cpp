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

constexpr size_t kReadSize = size_t{1} << 20;
constexpr size_t kSmallestRead = 4096;
constexpr size_t kDeflateOutputStep = size_t{256} << 10;
constexpr uint64_t kLargestEntry = 0xFFFFFFFE;  // 0xFFFFFFFF in a size field would mean "see zip64"

using formats::Append16;
using formats::Append32;
using formats::Put16;
using formats::Put32;

uint16_t VersionNeeded(const EntryRecord& entry) {
  return entry.isFolder || entry.data.method == Method::Deflated ? kVersionDeflatedOrFolder : kVersionStored;
}

// Days since 1970-01-01 to a civil date (Howard Hinnant's algorithm): no time-zone database,
// no gmtime (which differs between platforms for far dates).
void CivilFromDays(int64_t days, int& year, unsigned& month, unsigned& day) {
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  unsigned mp = (5 * dayOfYear + 2) / 153;
  day = dayOfYear - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

// How much to read next: what the source still expects (a small file in one piece, then an empty
// read at its end), at least a little in case it grew, at most kReadSize.
size_t NextRead(uint64_t expected, uint64_t done) {
  uint64_t left = expected > done ? expected - done : 0;
  return static_cast<size_t>(std::clamp<uint64_t>(left, kSmallestRead, kReadSize));
}

std::string Zip64Needed(const std::string& what) { return what + ": 4 GiB or larger, which needs zip64 (not written)"; }

}  // namespace

std::string TooLarge(uint64_t sizeLimit) {
  return sizeLimit >= 0xFFFFFFFF
             ? "the archive would pass 4 GiB, which needs zip64 (not written)"
             : "the archive is too large for a 32-bit installer: it would pass " + std::to_string(sizeLimit) + " bytes";
}

DosTime DosTimeFromUnix(int64_t unixSeconds) {
  constexpr int64_t kFirst = 315532800;  // 1980-01-01 00:00:00 UTC
  constexpr int64_t kLast = 4354819198;  // 2107-12-31 23:59:58 UTC
  unixSeconds = std::clamp(unixSeconds, kFirst, kLast);
  int64_t days = unixSeconds / 86400, secondOfDay = unixSeconds % 86400;
  int year;
  unsigned month, day;
  CivilFromDays(days, year, month, day);
  DosTime t;
  t.date = static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
  t.time =
      static_cast<uint16_t>(((secondOfDay / 3600) << 11) | (((secondOfDay / 60) % 60) << 5) | ((secondOfDay % 60) / 2));
  return t;
}

uint32_t Crc32(std::string_view bytes, uint32_t crc) {
  // zlib takes lengths as uInt: feed it in slices.
  while (!bytes.empty()) {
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
    if (code) size_ = kReadSize;
    return true;
  }
  uint64_t SizeHint() const override { return size_; }
  std::optional<size_t> Read(char* buffer, size_t size, std::string& error) override {
    in_.read(buffer, static_cast<std::streamsize>(size));
    if (in_.bad()) {
      error = fileio::Utf8FromPath(path_) + ": cannot read";
      return std::nullopt;
    }
    return static_cast<size_t>(in_.gcount());
  }
  bool Rewind(std::string& error) override {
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
  BytesSource(std::string_view name, std::string_view data) : name_(name), data_(data) {}
  std::optional<size_t> Read(char* buffer, size_t size, std::string&) override {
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
  bool ready = false;
  ~Stream() {
    if (ready) deflateEnd(&z);
  }
};

Compressor::Compressor(int level) : level_(level) {}
Compressor::~Compressor() = default;

bool Compressor::CompressFile(const std::filesystem::path& source, Method method, std::string& out, EntryData& data,
                              uint64_t outLimit, std::string& error, const ReadProgress& progress) {
  FileSource file(source);
  if (!file.Open(error)) return false;
  return Compress(file, method, out, data, outLimit, error, progress);
}

bool Compressor::CompressBytes(std::string_view bytes, std::string_view name, Method method, std::string& out,
                               EntryData& data, uint64_t outLimit, std::string& error) {
  BytesSource source(name, bytes);
  return Compress(source, method, out, data, outLimit, error, {});
}

bool Compressor::Compress(Source& source, Method method, std::string& out, EntryData& data, uint64_t outLimit,
                          std::string& error, const ReadProgress& progress) {
  size_t start = out.size();
  if (method == Method::Stored) return Store(source, out, data, outLimit, error, progress);
  if (!Deflate(source, out, data, outLimit, error, progress)) return false;
  if (data.compressedSize < data.size) return true;
  // Deflate did not shrink it (already compressed, or tiny): store it, as zip does.
  uint32_t firstCrc = data.crc;
  out.resize(start);
  if (!source.Rewind(error) || !Store(source, out, data, outLimit, error, {})) return false;
  if (data.crc != firstCrc) {
    error = source.Describe() + ": changed while it was being read";
    return false;
  }
  return true;
}

bool Compressor::Store(Source& source, std::string& out, EntryData& data, uint64_t outLimit, std::string& error,
                       const ReadProgress& progress) {
  // Read straight into the archive: no copy in between.
  uint64_t total = 0;
  uint32_t crc = 0;
  for (;;) {
    size_t at = out.size(), want = NextRead(source.SizeHint(), total);
    out.resize(at + want);
    auto n = source.Read(out.data() + at, want, error);
    out.resize(at + n.value_or(0));
    if (!n) return false;
    if (*n == 0) break;
    crc = Crc32(std::string_view(out.data() + at, *n), crc);
    total += *n;
    if (total > kLargestEntry) {
      error = Zip64Needed(source.Describe());
      return false;
    }
    if (total > outLimit) {
      error = TooLarge(outLimit);
      return false;
    }
    if (progress) progress(total);
  }
  data.method = Method::Stored;
  data.crc = crc;
  data.size = data.compressedSize = static_cast<uint32_t>(total);
  return true;
}

bool Compressor::Deflate(Source& source, std::string& out, EntryData& data, uint64_t outLimit, std::string& error,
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
    deflateReset(&stream_->z);
  }
  z_stream& z = stream_->z;
  readBuffer_.resize(kReadSize);
  uint64_t total = 0, produced = 0;
  uint32_t crc = 0;
  bool atEnd = false;
  while (!atEnd) {
    auto n = source.Read(readBuffer_.data(), NextRead(source.SizeHint(), total), error);
    if (!n) return false;
    atEnd = *n == 0;
    crc = Crc32(std::string_view(readBuffer_.data(), *n), crc);
    total += *n;
    if (total > kLargestEntry) {
      error = Zip64Needed(source.Describe());
      return false;
    }
    z.next_in = reinterpret_cast<Bytef*>(readBuffer_.data());
    z.avail_in = static_cast<uInt>(*n);
    int flush = atEnd ? Z_FINISH : Z_NO_FLUSH;
    int result;
    do {
      // Deflate straight into the archive's buffer, in steps that fit small entries.
      size_t at = out.size();
      size_t step = std::clamp<size_t>(deflateBound(&z, z.avail_in), kSmallestRead, kDeflateOutputStep);
      out.resize(at + step);
      z.next_out = reinterpret_cast<Bytef*>(out.data() + at);
      z.avail_out = static_cast<uInt>(step);
      result = deflate(&z, flush);
      out.resize(out.size() - z.avail_out);
      if (result == Z_STREAM_ERROR) {
        error = "zlib: deflate failed on " + source.Describe();
        return false;
      }
      produced += step - z.avail_out;
    } while (z.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    // Deflate never grows data by much; past the room left, even storing could not help.
    if (produced > outLimit && total > outLimit) {
      error = TooLarge(outLimit);
      return false;
    }
    if (progress && *n > 0) progress(total);
  }
  data.method = Method::Deflated;
  data.crc = crc;
  data.size = static_cast<uint32_t>(total);
  // Past 4 GiB only for data that is then stored, which the size check above refuses.
  data.compressedSize = static_cast<uint32_t>(std::min<uint64_t>(produced, 0xFFFFFFFF));
  return true;
}

Writer::Writer(std::string& out, Method method, int level, uint64_t sizeLimit)
    : out_(out), start_(out.size()), method_(method), level_(level), sizeLimit_(sizeLimit), compressor_(level) {}

uint64_t Writer::Room() const {
  uint64_t used = out_.size() - start_;
  return used >= sizeLimit_ ? 0 : sizeLimit_ - used;
}

bool Writer::WithinLimit(std::string& error) const {
  if (out_.size() - start_ > sizeLimit_) {
    error = TooLarge(sizeLimit_);
    return false;
  }
  return true;
}

bool Writer::BeginEntry(std::string_view name, DosTime time, bool isFolder, std::string& error) {
  if (finished_) {
    error = "internal error: entry added after the end of the archive";
    return false;
  }
  if (name.empty() || name.size() > 0xFFFF || (name.back() == '/') != isFolder) {
    error = "archive entry name '" + std::string(name) + "' is not usable";
    return false;
  }
  if (entries_.size() >= 0xFFFE) {  // 0xFFFF in the end record would mean "see zip64"
    error = "more than 65534 archive entries, which needs zip64 (not written)";
    return false;
  }
  uint64_t offset = out_.size() - start_;
  if (offset >= 0xFFFFFFFF) {
    error = TooLarge(0xFFFFFFFF);
    return false;
  }
  EntryRecord entry;
  entry.name = std::string(name);
  entry.isFolder = isFolder;
  entry.time = time;
  entry.localHeaderOffset = static_cast<uint32_t>(offset);
  entries_.push_back(std::move(entry));

  // The local header; version, method, CRC and sizes are filled in once the data is written.
  Append32(out_, kLocalHeaderSignature);
  Append16(out_, 0);  // version needed
  Append16(out_, 0);  // flags: no data descriptor, names in the legacy code page
  Append16(out_, 0);  // method
  Append16(out_, time.time);
  Append16(out_, time.date);
  Append32(out_, 0);
  Append32(out_, 0);
  Append32(out_, 0);
  Append16(out_, static_cast<uint16_t>(name.size()));
  Append16(out_, 0);  // no extra field
  out_.append(name);
  return WithinLimit(error);
}

bool Writer::EndEntry(const EntryData& data, std::string& error) {
  EntryRecord& entry = entries_.back();
  entry.data = data;
  size_t at = start_ + entry.localHeaderOffset;
  Put16(out_, at + 4, VersionNeeded(entry));
  Put16(out_, at + 8, static_cast<uint16_t>(data.method));
  Put32(out_, at + 14, data.crc);
  Put32(out_, at + 18, data.compressedSize);
  Put32(out_, at + 22, data.size);
  return WithinLimit(error);
}

bool Writer::AddFolder(std::string_view name, DosTime time, std::string& error) {
  return BeginEntry(name, time, true, error) && EndEntry(EntryData{}, error);
}

bool Writer::AddFile(std::string_view name, const std::filesystem::path& source, DosTime time, std::string& error,
                     const ReadProgress& progress) {
  EntryData data;
  if (!BeginEntry(name, time, false, error)) return false;
  bool compressed = compressor_.CompressFile(source, method_, out_, data, Room(), error, progress);
  // An entry that outgrew the room it was given names the archive's limit, not that room.
  if (!compressed) WithinLimit(error);
  return compressed && EndEntry(data, error);
}

bool Writer::AddFileBytes(std::string_view name, std::string_view bytes, DosTime time, std::string& error) {
  EntryData data;
  if (!BeginEntry(name, time, false, error)) return false;
  bool compressed = compressor_.CompressBytes(bytes, name, method_, out_, data, Room(), error);
  if (!compressed) WithinLimit(error);
  return compressed && EndEntry(data, error);
}

bool Writer::AddPrepared(std::string_view name, DosTime time, const PreparedEntry& prepared, std::string& error) {
  if (!BeginEntry(name, time, false, error)) return false;
  if (prepared.bytes.size() > Room()) {
    error = TooLarge(sizeLimit_);
    return false;
  }
  out_.append(prepared.bytes);
  return EndEntry(prepared.data, error);
}

bool Writer::Finish(std::string& error) {
  if (finished_) return true;
  uint64_t directoryOffset = out_.size() - start_;
  for (const EntryRecord& entry : entries_) {
    Append32(out_, kCentralHeaderSignature);
    Append16(out_, kVersionMadeBy);
    Append16(out_, VersionNeeded(entry));
    Append16(out_, 0);
    Append16(out_, static_cast<uint16_t>(entry.data.method));
    Append16(out_, entry.time.time);
    Append16(out_, entry.time.date);
    Append32(out_, entry.data.crc);
    Append32(out_, entry.data.compressedSize);
    Append32(out_, entry.data.size);
    Append16(out_, static_cast<uint16_t>(entry.name.size()));
    Append16(out_, 0);  // extra field
    Append16(out_, 0);  // comment
    Append16(out_, 0);  // disk
    Append16(out_, 0);  // internal attributes
    Append32(out_, entry.isFolder ? kAttributeDosFolder : kAttributeDosArchive);
    Append32(out_, entry.localHeaderOffset);
    out_.append(entry.name);
  }
  uint64_t directorySize = out_.size() - start_ - directoryOffset;
  if (directoryOffset >= 0xFFFFFFFF || directorySize >= 0xFFFFFFFF) {
    error = TooLarge(0xFFFFFFFF);
    return false;
  }
  Append32(out_, kEndRecordSignature);
  Append16(out_, 0);
  Append16(out_, 0);
  Append16(out_, static_cast<uint16_t>(entries_.size()));
  Append16(out_, static_cast<uint16_t>(entries_.size()));
  Append32(out_, static_cast<uint32_t>(directorySize));
  Append32(out_, static_cast<uint32_t>(directoryOffset));
  Append16(out_, 0);  // comment
  finished_ = true;
  return WithinLimit(error);
}

}  // namespace onesetup::zip

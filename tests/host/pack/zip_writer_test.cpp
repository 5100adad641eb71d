// The zip writer: known answers for times and CRC-32, the archive read back by the installer's own
// zip reader and extraction core (install/) and by zlib's inflate, the size limit, and the
// zip64 end record where the count needs it, read back on the plain and the solid path.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include "formats/byte_reader.h"
#include "formats/zip_format.h"
#include "install/solid_reader.h"
#include "install/xz_stream.h"
#include "install/zip_extract.h"
#include "install/zip_reader.h"
#include "pack/prepare_ahead.h"
#include "pack/zip_writer.h"
#include "pack_test_support.h"
#include "tests/host/install/xz_builder.h"

namespace onesetup::zip {
namespace {

using onesetup::testing::TempFolder;

std::string Inflate(std::string_view compressed, size_t size) {
  std::string out(size, '\0');
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(z.avail_out, 0u);
  inflateEnd(&z);
  return out;
}

// The data of an entry as stored.
std::string_view EntryData(std::string_view archive, const ZipEntry& entry) {
  return archive.substr(entry.dataOffset, entry.compressedSize);
}

// The entries as the installer's reader lists them; empty (and a failure) when it refuses them.
std::vector<ZipEntry> Listed(std::string_view archive) {
  MemorySource source(archive);
  std::vector<ZipEntry> entries;
  ZipError error = ListZipEntries(source, entries);
  EXPECT_EQ(error, ZipError::kOk) << ZipErrorName(error);
  return entries;
}

// An entry's bytes as the installer's extraction decodes them (size and CRC-32 checked).
std::string Extracted(std::string_view archive, const ZipEntry& entry) {
  struct Sink final : EntrySink {
    std::string bytes;
    bool Write(const char* data, size_t size) override {
      bytes.append(data, size);
      return true;
    }
  } sink;
  MemorySource source(archive);
  ZipError error = ExtractEntryData(source, entry, sink);
  EXPECT_EQ(error, ZipError::kOk) << entry.name << ": " << ZipErrorName(error);
  return sink.bytes;
}

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

TEST(DosTime, KnownAnswers) {
  struct Case {
    int64_t unixSeconds;
    uint16_t date, time;
  } cases[] = {
      {315532800, (0 << 9) | (1 << 5) | 1, 0},                                  // 1980-01-01 00:00:00
      {0, (0 << 9) | (1 << 5) | 1, 0},                                          // before 1980: held there
      {1709214331, (44 << 9) | (2 << 5) | 29, (13 << 11) | (45 << 5) | 15},     // 2024-02-29 13:45:31
      {951782400, (20 << 9) | (2 << 5) | 29, 0},                                // 2000-02-29 00:00:00
      {4354819198, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},   // 2107-12-31 23:59:58
      {99999999999, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},  // past 2107: held there
  };
  for (const Case& c : cases) {
    DosTime t = DosTimeFromUnix(c.unixSeconds);
    EXPECT_EQ(t.date, c.date) << c.unixSeconds;
    EXPECT_EQ(t.time, c.time) << c.unixSeconds;
  }
}

TEST(Crc32, KnownAnswers) {
  EXPECT_EQ(Crc32(""), 0u);
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc32("56789", Crc32("1234")), 0xCBF43926u);
}

TEST(ZipWriter, EntriesReadBackWithTheirData) {
  std::string out = "prefix";
  Writer writer(out, Method::Deflated);
  std::string error;
  std::string text(10000, 'a');
  std::string noise = RandomBytes(5000, 1);
  DosTime time = DosTimeFromUnix(1709214331);
  ASSERT_TRUE(writer.AddFolder("app/", time, error)) << error;
  ASSERT_TRUE(writer.AddFileBytes("app/text.txt", text, time, error)) << error;
  ASSERT_TRUE(writer.AddFileBytes("app/noise.bin", noise, time, error)) << error;
  ASSERT_TRUE(writer.AddFileBytes("app/empty", "", time, error)) << error;
  ASSERT_TRUE(writer.Finish(error)) << error;
  EXPECT_EQ(out.substr(0, 6), "prefix");
  std::string_view archive = std::string_view(out).substr(writer.ArchiveStart());
  EXPECT_EQ(archive.substr(0, 4), "PK\3\4");

  std::vector<ZipEntry> entries = Listed(archive);
  ASSERT_EQ(entries.size(), 4u);
  const ZipEntry &folder = entries[0], &textEntry = entries[1], &noiseEntry = entries[2], &empty = entries[3];
  EXPECT_EQ(folder.name, "app/");
  EXPECT_TRUE(IsFolderEntry(folder));
  EXPECT_EQ(folder.externalAttributes, 0x10u);
  EXPECT_EQ(folder.uncompressedSize, 0u);

  EXPECT_EQ(textEntry.method, 8);
  EXPECT_LT(textEntry.compressedSize, 200u);
  EXPECT_EQ(textEntry.crc32, Crc32(text));
  EXPECT_EQ(Inflate(EntryData(archive, textEntry), textEntry.uncompressedSize), text);
  EXPECT_EQ(Extracted(archive, textEntry), text);
  EXPECT_EQ(textEntry.dosDate, time.date);
  EXPECT_EQ(textEntry.dosTime, time.time);
  EXPECT_FALSE(IsFolderEntry(textEntry));
  EXPECT_EQ(textEntry.externalAttributes, 0x20u);

  // Random bytes do not shrink: stored, as zip does.
  EXPECT_EQ(noiseEntry.method, 0);
  EXPECT_EQ(noiseEntry.compressedSize, 5000u);
  EXPECT_EQ(EntryData(archive, noiseEntry), noise);
  EXPECT_EQ(Extracted(archive, noiseEntry), noise);
  EXPECT_EQ(noiseEntry.crc32, Crc32(noise));

  EXPECT_EQ(empty.method, 0);
  EXPECT_EQ(empty.uncompressedSize, 0u);
  EXPECT_EQ(empty.crc32, 0u);
  for (const ZipEntry& entry : entries) EXPECT_EQ(entry.flags, 0) << entry.name;
}

TEST(ZipWriter, TheAcceptanceTestOfTheInstallerPasses) {
  // The installer's acceptance test: 32 bytes, the local-header signature, and the signed 32-bit integer at 24 >= 1.
  std::string out;
  Writer writer(out, Method::Stored);
  std::string error;
  ASSERT_TRUE(writer.AddFolder("a/", DosTime{}, error));
  ASSERT_TRUE(writer.Finish(error));
  ASSERT_GE(out.size(), 32u);
  EXPECT_EQ(out.substr(0, 4), "PK\3\4");
  int32_t at24 = static_cast<int32_t>(static_cast<unsigned char>(out[24]) | static_cast<unsigned char>(out[25]) << 8 |
                                      static_cast<unsigned char>(out[26]) << 16 |
                                      static_cast<uint32_t>(static_cast<unsigned char>(out[27])) << 24);
  EXPECT_GE(at24, 1);
}

TEST(ZipWriter, StoredOnRequestAndFromFiles) {
  TempFolder folder;
  std::string text(70000, 'x');
  onesetup::testing::WriteFile(folder / "big.txt", text);
  std::string out;
  Writer writer(out, Method::Stored);
  std::string error;
  std::vector<uint64_t> progress;
  ASSERT_TRUE(writer.AddFile("big.txt", folder / "big.txt", DosTime{}, error, [&](uint64_t read) {
    progress.push_back(read);
  })) << error;
  ASSERT_TRUE(writer.Finish(error));
  std::vector<ZipEntry> entries = Listed(out);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].method, 0);
  EXPECT_EQ(EntryData(out, entries[0]), text);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 70000u);
}

TEST(ZipWriter, BigFileIsReadInPiecesAndDeflated) {
  TempFolder folder;
  std::string bytes;
  for (int i = 0; i < 300000; ++i) bytes += "line " + std::to_string(i) + "\n";  // several read pieces
  onesetup::testing::WriteFile(folder / "lines.txt", bytes);
  std::string out;
  Writer writer(out, Method::Deflated, 9);
  std::string error;
  ASSERT_TRUE(writer.AddFile("lines.txt", folder / "lines.txt", DosTime{}, error)) << error;
  ASSERT_TRUE(writer.Finish(error));
  std::vector<ZipEntry> entries = Listed(out);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].method, 8);
  EXPECT_EQ(entries[0].uncompressedSize, bytes.size());
  EXPECT_EQ(Extracted(out, entries[0]), bytes);
}

TEST(ZipWriter, SameEntriesGiveSameBytes) {
  auto make = [] {
    std::string out;
    Writer writer(out, Method::Deflated);
    std::string error;
    writer.AddFolder("d/", DosTimeFromUnix(1700000000), error);
    writer.AddFileBytes("d/f", std::string(3000, 'q') + RandomBytes(100, 7), DosTimeFromUnix(1700000000), error);
    writer.Finish(error);
    return out;
  };
  EXPECT_EQ(make(), make());
}

TEST(ZipWriter, PreparedAheadOnThreadsGivesTheSameBytes) {
  TempFolder folder;
  std::vector<PrepareAhead::Job> jobs;
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    std::string bytes = i % 3 == 0 ? RandomBytes(1000 + 97 * i, i) : std::string(5000 + 1000 * i, 'a' + i % 26);
    std::string name = "d/f" + std::to_string(i);
    onesetup::testing::WriteFile(folder / name, bytes);
    jobs.push_back({folder / name, bytes.size()});
    names.push_back(name);
  }
  auto sequential = [&] {
    std::string out, error;
    Writer writer(out, Method::Deflated, 6);
    EXPECT_TRUE(writer.AddFolder("d/", DosTime{}, error));
    for (size_t i = 0; i < jobs.size(); ++i) EXPECT_TRUE(writer.AddFile(names[i], jobs[i].source, DosTime{}, error));
    EXPECT_TRUE(writer.Finish(error));
    return out;
  }();
  // A budget smaller than one file still makes progress, one file at a time.
  for (uint64_t budget : {uint64_t{1}, uint64_t{20000}, uint64_t{1} << 30}) {
    std::string out, error;
    Writer writer(out, Method::Deflated, 6);
    PrepareAhead ahead(jobs, Method::Deflated, 6, 4, budget, 0xFFFFFFFF);
    EXPECT_TRUE(writer.AddFolder("d/", DosTime{}, error));
    for (size_t i = 0; i < jobs.size(); ++i) {
      PreparedEntry prepared;
      ASSERT_TRUE(ahead.TakeNext(prepared, error)) << error;
      ASSERT_TRUE(writer.AddPrepared(names[i], DosTime{}, prepared, error)) << error;
    }
    EXPECT_TRUE(writer.Finish(error));
    EXPECT_EQ(out, sequential) << budget;
  }
  // A job that fails hands its error over in its turn.
  jobs[5].source = folder / "missing";
  PrepareAhead ahead(jobs, Method::Deflated, 6, 3, 1 << 20, 0xFFFFFFFF);
  PreparedEntry prepared;
  std::string error;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(ahead.TakeNext(prepared, error)) << error;
  EXPECT_FALSE(ahead.TakeNext(prepared, error));
  EXPECT_NE(error.find("missing: cannot open"), std::string::npos) << error;
}

TEST(ZipWriter, RefusesWhatIsMalformed) {
  std::string out, error;
  {
    Writer writer(out, Method::Stored);
    EXPECT_FALSE(writer.AddFileBytes("folder-like/", "x", DosTime{}, error));
  }
  {
    out.clear();
    Writer writer(out, Method::Stored);
    EXPECT_FALSE(writer.AddFolder("no-slash", DosTime{}, error));
    EXPECT_FALSE(writer.AddFileBytes("", "x", DosTime{}, error));
  }
  // The message names the archive's limit, also for an entry that finds less room left.
  for (Method method : {Method::Stored, Method::Deflated}) {
    out.clear();
    Writer writer(out, method, 6, 1000);
    ASSERT_TRUE(writer.AddFileBytes("first", std::string(600, 'y'), DosTime{}, error)) << error;
    EXPECT_FALSE(writer.AddFileBytes("big", RandomBytes(2000, 3), DosTime{}, error));
    EXPECT_EQ(error, "the archive is too large for a 32-bit installer: it would pass 1000 bytes");
  }
}

// The entries of an archive read as the inner zip of a solid archive; their count, or 0 when refused.
size_t ReadAsSolid(const std::string& archive) {
  std::string xz = onesetup::testing::BuildXz(archive);
  MemorySource source(xz);
  XzDecodedStream stream(source);
  SolidArchiveReader reader(stream);
  struct Discard final : EntrySink {
    bool Write(const char*, size_t) override { return true; }
  } sink;
  size_t count = 0;
  for (;;) {
    ZipEntry entry;
    bool more = false;
    if (ZipError error = reader.NextEntry(entry, more); error != ZipError::kOk) return 0;
    if (!more) break;
    if (!IsFolderEntry(entry) && reader.ReadEntryData(sink) != ZipError::kOk) return 0;
    ++count;
  }
  return reader.Finish() == ZipError::kOk ? count : 0;
}

// Up to 65534 entries the end record holds the count; from 65535 on it is marked and the zip64 end
// record and its locator hold it, as other zip tools write it. Both read back on both paths.
TEST(ZipWriter, CountsFrom65535OnGoToTheZip64EndRecord) {
  for (size_t count : {size_t{0xFFFE}, size_t{0xFFFF}, size_t{70002}}) {
    std::string out = "bytes in front";
    Writer writer(out, Method::Deflated, 1);
    std::string error;
    for (size_t i = 0; i < count; ++i) {
      std::string name = "d" + std::to_string(i / 1000) + "/" + std::to_string(i);
      bool added = i % 1000 == 0 ? writer.AddFolder(name + "/", DosTime{}, error)
                                 : writer.AddFileBytes(name, "entry " + std::to_string(i), DosTime{}, error);
      ASSERT_TRUE(added) << i << ": " << error;
    }
    ASSERT_TRUE(writer.Finish(error)) << error;
    std::string archive = out.substr(writer.ArchiveStart());
    bool zip64 = count >= 0xFFFF;
    size_t end = archive.size() - kEndRecordSize;
    EXPECT_EQ(formats::FieldReader(archive).U16(end + 10), zip64 ? 0xFFFF : count) << count;
    EXPECT_EQ(formats::FieldReader(archive).U32(end - kZip64LocatorSize) == kZip64LocatorSignature, zip64) << count;
    EXPECT_EQ(archive.find("PK\x06\x06"), zip64 ? end - kZip64LocatorSize - kZip64EndRecordSize : std::string::npos);
    std::vector<ZipEntry> entries = Listed(archive);
    ASSERT_EQ(entries.size(), count);
    EXPECT_EQ(entries.back().name, "d" + std::to_string((count - 1) / 1000) + "/" + std::to_string(count - 1));
    EXPECT_EQ(Extracted(archive, entries.back()), "entry " + std::to_string(count - 1));
    // The solid path takes stored entries.
    std::string stored;
    Writer storedWriter(stored, Method::Stored);
    for (const ZipEntry& entry : entries) {
      bool added = IsFolderEntry(entry) ? storedWriter.AddFolder(entry.name, DosTime{}, error)
                                        : storedWriter.AddFileBytes(entry.name, entry.name, DosTime{}, error);
      ASSERT_TRUE(added) << error;
    }
    ASSERT_TRUE(storedWriter.Finish(error)) << error;
    EXPECT_EQ(ReadAsSolid(stored), count);
  }
}

// An archive of gigabytes held as its non-zero runs: runs of zeros are only counted. The writer
// writes to it through its Output, and the reader reads it back through a ByteSource.
class SparseArchive final : public Output, public ByteSource {
 public:
  bool Append(std::string_view bytes) override {
    bool zeros = bytes.size() >= 4096 && bytes.find_first_not_of('\0') == std::string_view::npos;
    if (!zeros) {
      if (runs_.empty() || runs_.back().first + runs_.back().second.size() != size_) runs_.push_back({size_, {}});
      runs_.back().second.append(bytes);
    }
    size_ += bytes.size();
    return true;
  }
  uint64_t Size() const override { return size_; }
  bool Overwrite(uint64_t offset, std::string_view bytes) override {
    for (auto& [start, run] : runs_)
      if (offset >= start && offset + bytes.size() <= start + run.size()) {
        run.replace(offset - start, bytes.size(), bytes);
        return true;
      }
    return false;
  }
  bool Truncate(uint64_t size) override {
    if (size > size_) return false;
    while (!runs_.empty() && runs_.back().first >= size) runs_.pop_back();
    if (!runs_.empty() && runs_.back().first + runs_.back().second.size() > size)
      runs_.back().second.resize(size - runs_.back().first);
    size_ = size;
    return true;
  }
  bool ReadAt(uint64_t offset, void* buffer, size_t size) override {
    if (offset > size_ || size_ - offset < size) return false;
    std::memset(buffer, 0, size);
    for (const auto& [start, run] : runs_) {
      uint64_t from = std::max(offset, start), to = std::min(offset + size, start + run.size());
      if (from < to) std::memcpy(static_cast<char*>(buffer) + (from - offset), run.data() + (from - start), to - from);
    }
    return true;
  }

 private:
  std::vector<std::pair<uint64_t, std::string>> runs_;
  uint64_t size_ = 0;
};

// The sizes of the entries of a stored archive read as the decoded bytes of a solid archive, in runs
// of 1 MiB; empty when the reader refuses them.
std::vector<uint64_t> SolidEntriesOf(ByteSource& archive) {
  struct Runs final : DecodedStream {
    explicit Runs(ByteSource& source) : source_(source), buffer_(1 << 20, '\0') {}
    ZipError Next(std::string_view& run) override {
      size_t size = static_cast<size_t>(std::min<uint64_t>(buffer_.size(), source_.Size() - at_));
      if (!source_.ReadAt(at_, buffer_.data(), size)) return ZipError::kReadFailed;
      at_ += size;
      run = std::string_view(buffer_.data(), size);
      return ZipError::kOk;
    }
    ByteSource& source_;
    std::string buffer_;
    uint64_t at_ = 0;
  } runs(archive);
  struct Counting final : EntrySink {
    bool Write(const char*, size_t) override { return true; }
  } sink;
  SolidArchiveReader reader(runs);
  std::vector<uint64_t> sizes;
  for (;;) {
    ZipEntry entry;
    bool more = false;
    if (reader.NextEntry(entry, more) != ZipError::kOk) return {};
    if (!more) break;
    if (reader.ReadEntryData(sink) != ZipError::kOk) return {};
    sizes.push_back(entry.uncompressedSize);
  }
  return reader.Finish() == ZipError::kOk ? sizes : std::vector<uint64_t>{};
}

// An entry of 4 GiB and more: its sizes go to zip64 blocks in its local and its central header;
// stored, the next entry's offset and the directory's pass 4 GiB as well. The source is a sparse
// file of zeros. Reading and checking 4 GiB takes seconds, so the test runs only when
// ONESETUP_LARGE_TESTS is set.
TEST(ZipWriter, EntryOf4GiBAndMoreHasItsSizesAndTheOffsetsAfterItInZip64Records) {
  if (!std::getenv("ONESETUP_LARGE_TESTS")) GTEST_SKIP() << "set ONESETUP_LARGE_TESTS=1 to run";
  TempFolder folder;
  std::filesystem::path big = folder.path() / "big.bin";
  constexpr uint64_t kBig = (uint64_t{4} << 30) + 12345;
  std::ofstream(big, std::ios::binary).close();
  std::filesystem::resize_file(big, kBig);
  for (Method method : {Method::Deflated, Method::Stored}) {
    SCOPED_TRACE(method == Method::Stored ? "stored" : "deflated");
    SparseArchive archive;
    std::string error;
    Writer writer(archive, method, 1);
    ASSERT_TRUE(writer.AddFile("big.bin", big, DosTime{}, error)) << error;
    ASSERT_TRUE(writer.AddFileBytes("after.txt", "after the big one", DosTime{}, error)) << error;
    ASSERT_TRUE(writer.Finish(error)) << error;
    std::vector<ZipEntry> entries;
    ASSERT_EQ(ListZipEntries(archive, entries), ZipError::kOk);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].uncompressedSize, kBig);
    EXPECT_EQ(entries[1].localHeaderOffset > 0xFFFFFFFF, method == Method::Stored);
    unsigned char header[kLocalHeaderSize];
    ASSERT_TRUE(archive.ReadAt(0, header, sizeof header));
    EXPECT_EQ(formats::FieldReader(std::string_view(reinterpret_cast<char*>(header), sizeof header)).U32(22),
              kZip64Marker32);
    struct CheckingSink final : EntrySink {
      std::string bytes;
      uint64_t size = 0;
      bool zeros = true;
      bool Write(const char* data, size_t n) override {
        static const char kZeros[kPieceSize] = {};
        zeros = zeros && n <= kPieceSize && std::memcmp(data, kZeros, n) == 0;
        if (size < 64) bytes.append(data, n);
        size += n;
        return true;
      }
    } bigSink, afterSink;
    ASSERT_EQ(ExtractEntryData(archive, entries[1], afterSink), ZipError::kOk);
    EXPECT_EQ(afterSink.bytes, "after the big one");
    ASSERT_EQ(ExtractEntryData(archive, entries[0], bigSink), ZipError::kOk);
    EXPECT_EQ(bigSink.size, kBig);
    EXPECT_TRUE(bigSink.zeros);
    // Stored, it is also what a solid archive decodes to: read in order, as the installer does.
    if (method == Method::Stored) {
      EXPECT_EQ(SolidEntriesOf(archive), std::vector<uint64_t>({kBig, 17}));
    }
  }
}

}  // namespace
}  // namespace onesetup::zip

// The solid archive reader against .xz streams made here with liblzma's encoder: honest ones read
// back exactly, hostile ones refused with their reason and never written past a declared size.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "install/solid_reader.h"
#include "install/xz_stream.h"
#include "install/zip_reader.h"
#include "tests/host/install/xz_builder.h"
#include "tests/host/install/xz_rule_cases.h"
#include "tests/host/install/zip_builder.h"

namespace onesetup::zip {
namespace {

using testing::BuildXz;
using testing::BuildZip;
using testing::BuiltZip;
using testing::FileEntry;
using testing::StringSink;
using testing::FolderEntry;
using testing::TestEntry;
using testing::XzBlock;

struct SolidRead {
  ZipError error = ZipError::kOk;
  std::vector<ZipEntry> entries;
  std::vector<std::string> data;
  bool pastDeclaredSize = false;
  uint64_t indexedSize = 0;
  uint64_t position = 0;
};

// Reads every entry and the directory, as the installer does; with `indexFirst` the decoded size
// is read from the stream's index before anything is decoded.
SolidRead ReadSolid(const std::string& xz, bool indexFirst) {
  SolidRead read;
  MemorySource source(xz);
  if (indexFirst && (read.error = ReadXzDecodedSize(source, read.indexedSize)) != ZipError::kOk) return read;
  XzDecodedStream stream(source);
  SolidArchiveReader reader(stream);
  for (;;) {
    ZipEntry entry;
    bool more = false;
    if ((read.error = reader.NextEntry(entry, more)) != ZipError::kOk || !more) break;
    StringSink sink;
    read.error = reader.ReadEntryData(sink);
    read.pastDeclaredSize = read.pastDeclaredSize || sink.bytes.size() > entry.uncompressedSize;
    read.entries.push_back(entry);
    read.data.push_back(sink.bytes);
    if (read.error != ZipError::kOk) return read;
  }
  if (read.error == ZipError::kOk) read.error = reader.Finish();
  read.position = reader.position();
  return read;
}

// The installer's rule (install/xz_rule.h) decides, not the liblzma that decodes: the host's
// decodes delta filters and SHA-256 checks, and the reader refuses them all the same, with the
// reasons that the installer's own liblzma gives (the Windows tests extract the same streams).
TEST(SolidReader, JudgesEachStreamByTheInstallersRule) {
  for (const testing::XzRuleCase& c : testing::kXzRuleCases) {
    SCOPED_TRACE(c.what);
    SolidRead read = ReadSolid(std::string(c.stream), true);
    EXPECT_EQ(read.error, c.verdict) << ZipErrorName(read.error);
    if (c.verdict != ZipError::kOk) continue;
    EXPECT_EQ(read.position, testing::kXzRuleZip.size());
    ASSERT_EQ(read.entries.size(), 3u);
    EXPECT_EQ(read.entries[2].name, "app/readme.txt");
  }
}

// Bytes that look a little like machine code: calls and jumps with nearby targets among others.
std::string Code(size_t size, uint32_t seed) {
  std::string data(size, '\0');
  uint32_t x = seed;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    data[i] = static_cast<char>(i % 16 == 0  ? 0xE8
                                : i % 16 < 3 ? (i / 64) & 0xFF
                                             : "\x8B\x45\x08\x89\xC3"[(x >> 16) % 5]);
  }
  return data;
}

std::vector<TestEntry> Payload() {
  TestEntry timed = FileEntry("软件/誠/淺.txt", "说明文字 text text text", 0);  // 誠 and 淺 end in 0x5C
  timed.localExtra = testing::ExtendedTimeBlock(0x03, {1700000000, 1700000500});
  timed.dosTime = 0x7BCF;
  timed.dosDate = 0x5A8C;
  return {FolderEntry("软件/"),
          FolderEntry("软件/誠/"),
          timed,
          FileEntry("软件/empty.txt", "", 0),
          FileEntry("软件/app.exe", Code(300000, 1), 0),
          FileEntry("软件/data.bin", Code(200000, 2), 0)};
}

TEST(SolidReader, ReadsEveryEntryBackWhateverTheFilterChains) {
  std::vector<TestEntry> entries = Payload();
  BuiltZip zip = BuildZip(entries);
  size_t half = zip.bytes.size() / 2;
  struct Case {
    const char* what;
    std::vector<XzBlock> blocks;
    lzma_check check;
  } cases[] = {
      {"LZMA2 alone", {XzBlock{}}, LZMA_CHECK_CRC64},
      {"x86 filter and LZMA2", {XzBlock{SIZE_MAX, true}}, LZMA_CHECK_CRC64},
      {"two blocks, the second with the x86 filter", {XzBlock{half, false}, XzBlock{SIZE_MAX, true}}, LZMA_CHECK_CRC64},
      {"three blocks, a small dictionary, CRC-32",
       {XzBlock{1000}, XzBlock{half, true, 4096}, XzBlock{}},
       LZMA_CHECK_CRC32},
      {"no check", {XzBlock{}}, LZMA_CHECK_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string xz = BuildXz(zip.bytes, c.blocks, c.check);
    ASSERT_FALSE(xz.empty());
    SolidRead read = ReadSolid(xz, true);
    ASSERT_EQ(read.error, ZipError::kOk) << ZipErrorName(read.error);
    EXPECT_EQ(read.indexedSize, zip.bytes.size());
    EXPECT_EQ(read.position, zip.bytes.size());
    ASSERT_EQ(read.entries.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      const ZipEntry& entry = read.entries[i];
      EXPECT_EQ(entry.name, entries[i].name);
      EXPECT_TRUE(read.data[i] == entries[i].data) << entry.name;
      EXPECT_EQ(entry.localHeaderOffset, zip.localOffsets[i]);
      EXPECT_EQ(entry.uncompressedSize, entries[i].data.size());
      EXPECT_EQ(entry.dosTime, entries[i].dosTime);
      EXPECT_EQ(entry.dosDate, entries[i].dosDate);
      EXPECT_EQ(IsFolderEntry(entry), entries[i].name.back() == '/');
    }
    const ExtendedTimes& times = read.entries[2].localTimes;
    EXPECT_TRUE(times.hasModified && times.hasAccessed && !times.hasCreated);
    EXPECT_EQ(times.modified, 1700000000);
    EXPECT_EQ(times.accessed, 1700000500);
  }
}

// The limit lies between the dictionary sizes that LZMA2 can state: 64 MiB passes, 96 MiB does not.
TEST(SolidReader, DictionaryOf64MiBIsTheLargestAdmitted) {
  std::string zip = BuildZip(Payload()).bytes;
  std::string xz = BuildXz(zip, {XzBlock{SIZE_MAX, false, 4096}});
  ASSERT_TRUE(testing::SetFirstBlockDictionary(xz, 64u << 20));
  EXPECT_EQ(ReadSolid(xz, true).error, ZipError::kOk);
  ASSERT_TRUE(testing::SetFirstBlockDictionary(xz, 96u << 20));
  EXPECT_EQ(ReadSolid(xz, true).error, ZipError::kStreamTooLarge);
}

TEST(SolidReader, EmptyArchiveHasNoEntries) {
  SolidRead read = ReadSolid(BuildXz(BuildZip({}).bytes), true);
  EXPECT_EQ(read.error, ZipError::kOk);
  EXPECT_TRUE(read.entries.empty());
}

// Changes made to the zip inside the stream, to its header fields by offset.
std::string Xz(const std::string& zip) { return BuildXz(zip, {XzBlock{zip.size() / 2}, XzBlock{SIZE_MAX, true}}); }

std::string ZipWith(std::function<void(std::vector<TestEntry>&)> change) {
  std::vector<TestEntry> entries = Payload();
  change(entries);
  return BuildZip(entries).bytes;
}

std::string PatchedZip(std::function<void(BuiltZip&)> patch) {
  BuiltZip zip = BuildZip(Payload());
  patch(zip);
  return zip.bytes;
}

// The app.exe entry's local header declares `size` bytes, with the CRC-32 of the bytes that
// follow its header when `matchingCrc`.
std::string LocalSizeLies(int64_t change, bool matchingCrc) {
  return PatchedZip([&](BuiltZip& zip) {
    size_t header = zip.localOffsets[4];
    size_t data = header + 30 + std::string_view("软件/app.exe").size();
    uint32_t size = static_cast<uint32_t>(300000 + change);
    testing::Poke32(zip.bytes, header + 18, size);
    testing::Poke32(zip.bytes, header + 22, size);
    if (matchingCrc)
      testing::Poke32(zip.bytes, header + 14,
                      static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(zip.bytes.data() + data), size)));
  });
}

// The offset of the i-th central header.
size_t CentralHeader(const BuiltZip& zip, size_t i) {
  size_t at = zip.directoryOffset;
  for (size_t k = 0; k < i; ++k)
    at += 46 + (uint8_t(zip.bytes[at + 28]) | uint8_t(zip.bytes[at + 29]) << 8) +
          (uint8_t(zip.bytes[at + 30]) | uint8_t(zip.bytes[at + 31]) << 8);
  return at;
}

// The last central header dropped (fewer = true) or repeated, with the end record made to agree.
std::string CentralCountChanged(bool fewer) {
  return PatchedZip([&](BuiltZip& zip) {
    size_t last = CentralHeader(zip, 5), end = zip.bytes.size() - 22;
    std::string record = zip.bytes.substr(last, end - last), tail = zip.bytes.substr(end);
    zip.bytes.resize(fewer ? last : end);
    if (!fewer) zip.bytes += record;
    uint32_t count = fewer ? 5 : 7;
    testing::Poke16(tail, 8, count);
    testing::Poke16(tail, 10, count);
    testing::Poke32(tail, 12, static_cast<uint32_t>(zip.bytes.size() - zip.directoryOffset));
    zip.bytes += tail;
  });
}

std::string WithEntry(std::function<void(TestEntry&)> change) {
  return ZipWith([&](std::vector<TestEntry>& entries) { change(entries[4]); });
}

std::string Appended(std::string bytes, std::string_view tail) { return bytes + std::string(tail); }

std::string FlippedAt(std::string bytes, size_t offset) {
  bytes[offset] = static_cast<char>(bytes[offset] ^ 0x10);
  return bytes;
}

struct HostileStream {
  const char* what;
  std::function<std::string()> make;
  ZipError decoded;  // read from the first byte on, without the index
  ZipError whole;    // read as the installer does: the index first
};

const std::vector<HostileStream>& HostileStreams() {
  static const std::string honestZip = BuildZip(Payload()).bytes;
  static const std::string honest = Xz(honestZip);
  auto cut = [](size_t keep) { return [keep] { return honest.substr(0, keep); }; };
  constexpr ZipError kUnsafe = ZipError::kUnsafeName;
  // clang-format off
  static const std::vector<HostileStream> cases = {
      {"nothing at all", cut(0), ZipError::kStreamTruncated, ZipError::kStreamIndex},
      {"cut inside the stream header", cut(6), ZipError::kStreamTruncated, ZipError::kStreamIndex},
      {"cut after the stream header", cut(12), ZipError::kStreamTruncated, ZipError::kStreamIndex},
      {"cut inside the first block", cut(honest.size() / 3), ZipError::kStreamTruncated, ZipError::kStreamIndex},
      {"cut before the footer", cut(honest.size() - 12), ZipError::kStreamTruncated, ZipError::kStreamIndex},
      {"cut by one byte", cut(honest.size() - 1), ZipError::kStreamTruncated, ZipError::kStreamIndex},
      {"flipped byte in the compressed data", [] { return FlippedAt(honest, 200); },
       ZipError::kStreamCorrupt, ZipError::kStreamCorrupt},
      {"wrong check value", [] { return FlippedAt(honest, testing::FirstBlockCheckEnd(honest) - 1); },
       ZipError::kStreamCorrupt, ZipError::kStreamCorrupt},
      {"flipped byte in the index", [] { return FlippedAt(honest, honest.size() - 14); },
       ZipError::kStreamCorrupt, ZipError::kStreamIndex},
      {"dictionary of 96 MiB", [] { std::string xz = honest; testing::SetFirstBlockDictionary(xz, 96u << 20); return xz; },
       ZipError::kStreamTooLarge, ZipError::kStreamTooLarge},
      {"bytes after the stream", [] { return Appended(honest, "junk"); }, ZipError::kTrailingBytes, ZipError::kStreamIndex},
      {"stream padding after the stream", [] { return Appended(honest, std::string(4, '\0')); },
       ZipError::kTrailingBytes, ZipError::kStreamIndex},
      {"a second stream", [] { return Appended(honest, BuildXz("more")); }, ZipError::kTrailingBytes, ZipError::kTrailingBytes},
      {"local size larger", [] { return Xz(LocalSizeLies(+1000, false)); }, ZipError::kCrcMismatch, ZipError::kCrcMismatch},
      {"local size smaller", [] { return Xz(LocalSizeLies(-1000, false)); }, ZipError::kCrcMismatch, ZipError::kCrcMismatch},
      {"local size larger, its CRC of the bytes it takes", [] { return Xz(LocalSizeLies(+1000, true)); },
       ZipError::kBadRecord, ZipError::kBadRecord},
      {"local size smaller, its CRC of the bytes it takes", [] { return Xz(LocalSizeLies(-1000, true)); },
       ZipError::kBadRecord, ZipError::kBadRecord},
      {"central name differs", [] { return Xz(PatchedZip([](BuiltZip& z) { z.bytes[CentralHeader(z, 4) + 46] ^= 1; })); },
       ZipError::kLocalHeaderMismatch, ZipError::kLocalHeaderMismatch},
      {"central CRC differs", [] { return Xz(PatchedZip([](BuiltZip& z) { z.bytes[CentralHeader(z, 4) + 16] ^= 1; })); },
       ZipError::kLocalHeaderMismatch, ZipError::kLocalHeaderMismatch},
      {"central time differs", [] { return Xz(PatchedZip([](BuiltZip& z) { z.bytes[CentralHeader(z, 2) + 12] ^= 1; })); },
       ZipError::kLocalHeaderMismatch, ZipError::kLocalHeaderMismatch},
      {"central offset differs", [] { return Xz(PatchedZip([](BuiltZip& z) { z.bytes[CentralHeader(z, 3) + 42] ^= 1; })); },
       ZipError::kLocalHeaderMismatch, ZipError::kLocalHeaderMismatch},
      {"end record counts one less", [] { return Xz(PatchedZip([](BuiltZip& z) {
         testing::Poke16(z.bytes, z.bytes.size() - 14, 5); testing::Poke16(z.bytes, z.bytes.size() - 12, 5); })); },
       ZipError::kCountMismatch, ZipError::kCountMismatch},
      {"a central header fewer", [] { return Xz(CentralCountChanged(true)); }, ZipError::kCountMismatch, ZipError::kCountMismatch},
      {"a central header more", [] { return Xz(CentralCountChanged(false)); }, ZipError::kCountMismatch, ZipError::kCountMismatch},
      {"end record's directory offset", [] { return Xz(PatchedZip([](BuiltZip& z) { z.bytes[z.bytes.size() - 6] ^= 1; })); },
       ZipError::kBadDirectory, ZipError::kBadDirectory},
      {"folder mark on a file name", [] { return Xz(WithEntry([](TestEntry& e) { e.externalAttributes = kAttributeDosFolder; })); },
       ZipError::kBadFolderEntry, ZipError::kBadFolderEntry},
      {"folder entry with data", [] { return Xz(ZipWith([](std::vector<TestEntry>& e) { e[1].data = "x"; })); },
       ZipError::kBadFolderEntry, ZipError::kBadFolderEntry},
      {"bytes after the end record", [] { return Xz(honestZip + "x"); }, ZipError::kBytesAfterEndRecord,
       ZipError::kBytesAfterEndRecord},
      {"archive cut inside an entry", [] { return Xz(honestZip.substr(0, 200000)); }, ZipError::kArchiveTruncated,
       ZipError::kArchiveTruncated},
      {"no local header", [] { return Xz("PK\x03\x05" + honestZip.substr(4)); }, ZipError::kBadRecord, ZipError::kBadRecord},
      {"deflated entry", [] { return Xz(WithEntry([](TestEntry& e) { e.method = 8; })); }, ZipError::kNotStored,
       ZipError::kNotStored},
      {"encrypted entry", [] { return Xz(WithEntry([](TestEntry& e) { e.flags = 1; })); }, ZipError::kEncrypted,
       ZipError::kEncrypted},
      {"data descriptor", [] { return Xz(WithEntry([](TestEntry& e) { e.flags = 8; })); }, ZipError::kDataDescriptor,
       ZipError::kDataDescriptor},
      {"zip64 size marker with an empty block", [] { return Xz(WithEntry([](TestEntry& e) {
         e.overrideSize = true; e.uncompressedSize = 0xFFFFFFFF; e.localExtra = std::string("\x01\x00\x00\x00", 4); })); },
       ZipError::kZip64ExtraShort, ZipError::kZip64ExtraShort},
      {"parent folder", [] { return Xz(WithEntry([](TestEntry& e) { e.name = "../x"; })); }, kUnsafe, kUnsafe},
      {"drive", [] { return Xz(WithEntry([](TestEntry& e) { e.name = "C:x"; })); }, kUnsafe, kUnsafe},
      {"device in a folder", [] { return Xz(WithEntry([](TestEntry& e) { e.name = "a/CON"; })); }, kUnsafe, kUnsafe},
      {"backslash parent", [] { return Xz(WithEntry([](TestEntry& e) { e.name = "a\x5c.."; })); }, kUnsafe, kUnsafe},
      {"device after 0x80", [] { return Xz(WithEntry([](TestEntry& e) { e.name = "\x80/NUL"; })); }, kUnsafe, kUnsafe},
      {"parent after 0x80", [] { return Xz(WithEntry([](TestEntry& e) { e.name = "\x80\\..\\x"; })); }, kUnsafe, kUnsafe},
  };
  // clang-format on
  return cases;
}

TEST(SolidHostileStreams, EachIsRefusedWithItsReason) {
  for (const HostileStream& c : HostileStreams()) {
    SCOPED_TRACE(c.what);
    std::string xz = c.make();
    SolidRead decoded = ReadSolid(xz, false);
    EXPECT_STREQ(ZipErrorName(decoded.error), ZipErrorName(c.decoded));
    EXPECT_FALSE(decoded.pastDeclaredSize);
    SolidRead whole = ReadSolid(xz, true);
    EXPECT_STREQ(ZipErrorName(whole.error), ZipErrorName(c.whole));
    EXPECT_FALSE(whole.pastDeclaredSize);
  }
}

// Every length short of the whole stream fails, and no flipped byte crashes the reader.
TEST(SolidHostileStreams, EveryCutAndEveryFlippedByteFailsCleanly) {
  std::string xz = BuildXz(BuildZip({FolderEntry("d/"), FileEntry("d/a", Code(3000, 3), 0)}).bytes);
  ASSERT_EQ(ReadSolid(xz, true).error, ZipError::kOk);
  for (size_t length = 0; length < xz.size(); ++length) {
    EXPECT_NE(ReadSolid(xz.substr(0, length), false).error, ZipError::kOk) << "length " << length;
    EXPECT_NE(ReadSolid(xz.substr(0, length), true).error, ZipError::kOk) << "length " << length;
  }
  for (size_t i = 0; i < xz.size(); ++i) {
    SolidRead read = ReadSolid(FlippedAt(xz, i), true);
    EXPECT_FALSE(read.pastDeclaredSize) << "byte " << i;
  }
}

}  // namespace
}  // namespace onesetup::zip

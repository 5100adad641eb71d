// The portable zip reader and extraction core against archives built here: honest ones, and
// hostile or broken ones that must be refused with their reason.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "install/extract_paths.h"
#include "install/extraction_status.h"
#include "install/zip_extract.h"
#include "install/zip_reader.h"
#include "tests/host/install/zip_builder.h"

namespace onesetup::zip {
namespace {

using testing::BuildZip;
using testing::BuiltZip;
using testing::FileEntry;
using testing::FolderEntry;
using testing::ListAndExtractAll;
using testing::StringSink;
using testing::TestEntry;

// Bytes that compress a little, so deflate uses several blocks and pieces.
std::string Payload(size_t size, uint32_t seed = 1) {
  std::string data(size, '\0');
  uint32_t x = seed;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    data[i] = static_cast<char>((x >> 16) % 7 == 0 ? (x >> 8) : 'a' + (i % 13));
  }
  return data;
}

TEST(ZipReader, ListsEntriesInDirectoryOrderWithTheirFields) {
  TestEntry folder = FolderEntry("数据/");
  TestEntry file = FileEntry("数据/说明.txt", "hello, hello, hello");
  file.dosTime = 0x7BCF;
  file.dosDate = 0x5A8C;
  file.localExtra = testing::ExtendedTimeBlock(0x07, {1700000000, 1700000100, 1600000000});
  file.centralExtra = testing::ExtendedTimeBlock(0x07, {1700000000});
  TestEntry stored = FileEntry("plain.bin", "stored bytes", 0);
  stored.externalAttributes = 0x01;
  BuiltZip zip = BuildZip({folder, file, stored}, "a comment");

  MemorySource source(zip.bytes);
  std::vector<ZipEntry> entries;
  ASSERT_EQ(ListZipEntries(source, entries), ZipError::kOk);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "数据/");
  EXPECT_TRUE(IsFolderEntry(entries[0]));
  EXPECT_EQ(entries[1].name, "数据/说明.txt");
  EXPECT_FALSE(IsFolderEntry(entries[1]));
  EXPECT_EQ(entries[1].method, kMethodDeflated);
  EXPECT_EQ(entries[1].uncompressedSize, 19u);
  EXPECT_EQ(entries[1].dosTime, 0x7BCF);
  EXPECT_EQ(entries[1].dosDate, 0x5A8C);
  EXPECT_EQ(entries[1].localHeaderOffset, zip.localOffsets[1]);
  EXPECT_TRUE(entries[1].localTimes.hasModified && entries[1].localTimes.hasAccessed &&
              entries[1].localTimes.hasCreated);
  EXPECT_EQ(entries[1].localTimes.created, 1600000000);
  // The central block announces three times but holds only one.
  EXPECT_TRUE(entries[1].centralTimes.hasModified);
  EXPECT_FALSE(entries[1].centralTimes.hasAccessed);
  EXPECT_EQ(entries[2].method, kMethodStored);
  EXPECT_EQ(entries[2].externalAttributes, 0x01u);
}

TEST(ZipReader, FolderEntriesByAttributeOrByName) {
  ZipEntry entry;
  entry.name = "a/";
  entry.externalAttributes = 0;
  EXPECT_TRUE(IsFolderEntry(entry));  // written by tools that mark folders only by name
  entry.name = "a";
  entry.externalAttributes = 0x41ED0000;  // Unix drwxr-xr-x
  EXPECT_TRUE(IsFolderEntry(entry));
  entry.externalAttributes = 0x81A40000;  // Unix -rw-r--r--
  EXPECT_FALSE(IsFolderEntry(entry));
}

TEST(ZipExtract, StoredAndDeflatedRoundTripInPiecesOfAtMost16K) {
  std::string big = Payload(100000);
  std::vector<std::string> outputs;
  BuiltZip zip =
      BuildZip({FileEntry("empty", "", 0), FileEntry("empty-deflated", "", 8), FileEntry("big.stored", big, 0),
                FileEntry("big.deflated", big, 8), FileEntry("zeros", std::string(300000, '\0'), 8)});
  ASSERT_EQ(ListAndExtractAll(zip.bytes, &outputs), ZipError::kOk);
  ASSERT_EQ(outputs.size(), 5u);
  EXPECT_EQ(outputs[0], "");
  EXPECT_EQ(outputs[1], "");
  EXPECT_EQ(outputs[2], big);
  EXPECT_EQ(outputs[3], big);
  EXPECT_EQ(outputs[4], std::string(300000, '\0'));

  MemorySource source(zip.bytes);
  std::vector<ZipEntry> entries;
  ASSERT_EQ(ListZipEntries(source, entries), ZipError::kOk);
  StringSink sink;
  ASSERT_EQ(ExtractEntryData(source, entries[4], sink), ZipError::kOk);
  EXPECT_FALSE(sink.oversizedPiece);
}

TEST(ZipExtract, RefusedWriteIsReported) {
  BuiltZip zip = BuildZip({FileEntry("a", "data", 8)});
  MemorySource source(zip.bytes);
  std::vector<ZipEntry> entries;
  ASSERT_EQ(ListZipEntries(source, entries), ZipError::kOk);
  StringSink sink;
  sink.refuse = true;
  EXPECT_EQ(ExtractEntryData(source, entries[0], sink), ZipError::kWriteFailed);
}

struct HostileCase {
  const char* what;
  std::function<std::string()> make;
  ZipError expected;
};

std::string Archive(std::vector<TestEntry> entries) { return BuildZip(entries).bytes; }

std::string WithEntry(std::function<void(TestEntry&)> change) {
  TestEntry entry = FileEntry("a.txt", Payload(5000));
  change(entry);
  return Archive({FolderEntry("dir/"), entry});
}

// Changes the archive's bytes after it was built.
std::string Patched(std::vector<TestEntry> entries, std::function<void(BuiltZip&)> patch) {
  BuiltZip zip = BuildZip(entries);
  patch(zip);
  return zip.bytes;
}

const std::vector<HostileCase>& HostileCases() {
  // clang-format off
  static const std::vector<HostileCase> cases = {
      {"parent folder", [] { return WithEntry([](TestEntry& e) { e.name = "../evil.txt"; }); }, ZipError::kUnsafeName},
      {"parent inside", [] { return WithEntry([](TestEntry& e) { e.name = "dir/../../evil"; }); }, ZipError::kUnsafeName},
      {"backslash parent", [] { return WithEntry([](TestEntry& e) { e.name = "dir\\..\\..\\x"; }); }, ZipError::kUnsafeName},
      {"absolute", [] { return WithEntry([](TestEntry& e) { e.name = "/etc/passwd"; }); }, ZipError::kUnsafeName},
      {"absolute backslash", [] { return WithEntry([](TestEntry& e) { e.name = "\\Windows\\x"; }); }, ZipError::kUnsafeName},
      {"drive", [] { return WithEntry([](TestEntry& e) { e.name = "C:/Windows/x.dll"; }); }, ZipError::kUnsafeName},
      {"stream", [] { return WithEntry([](TestEntry& e) { e.name = "a.txt:hidden"; }); }, ZipError::kUnsafeName},
      {"device", [] { return WithEntry([](TestEntry& e) { e.name = "dir/NUL.txt"; }); }, ZipError::kUnsafeName},
      {"device lower case", [] { return WithEntry([](TestEntry& e) { e.name = "com1"; }); }, ZipError::kUnsafeName},
      {"dots and blanks", [] { return WithEntry([](TestEntry& e) { e.name = ".. /x"; }); }, ZipError::kUnsafeName},
      {"empty name", [] { return WithEntry([](TestEntry& e) { e.name = ""; }); }, ZipError::kUnsafeName},
      {"unknown method", [] { return WithEntry([](TestEntry& e) { e.method = 12; e.rawCompressed = "xyz"; }); },
       ZipError::kUnknownMethod},
      {"encrypted", [] { return WithEntry([](TestEntry& e) { e.flags = 1; }); }, ZipError::kEncrypted},
      {"strong encryption", [] { return WithEntry([](TestEntry& e) { e.flags = 0x41; }); }, ZipError::kEncrypted},
      {"zip64 size marker without its block", [] { return WithEntry([](TestEntry& e) { e.overrideSize = true; e.uncompressedSize = 0xFFFFFFFF; }); },
       ZipError::kZip64ExtraShort},
      {"zip64 size marker with an empty block", [] { return WithEntry([](TestEntry& e) {
         e.overrideSize = true; e.uncompressedSize = 0xFFFFFFFF; e.centralExtra = std::string("\x01\x00\x00\x00", 4); }); },
       ZipError::kZip64ExtraShort},
      {"local method differs", [] { return WithEntry([](TestEntry& e) { e.overrideLocalMethod = true; e.localMethod = 0; }); },
       ZipError::kLocalHeaderMismatch},
      {"crc mismatch", [] { return WithEntry([](TestEntry& e) { e.overrideCrc = true; e.crc = 0x12345678; }); },
       ZipError::kCrcMismatch},
      {"crc mismatch with descriptor flag", [] { return WithEntry([](TestEntry& e) { e.flags = 8; e.overrideCrc = true; e.crc = 1; }); },
       ZipError::kCrcMismatch},
      {"inflates past declared size", [] { return WithEntry([](TestEntry& e) { e.overrideSize = true; e.uncompressedSize = 100; }); },
       ZipError::kSizeMismatch},
      {"inflates short of declared size", [] { return WithEntry([](TestEntry& e) { e.overrideSize = true; e.uncompressedSize = 6000; }); },
       ZipError::kSizeMismatch},
      {"stored sizes differ", [] { return WithEntry([](TestEntry& e) { e.method = 0; e.overrideSize = true; e.uncompressedSize = 4; }); },
       ZipError::kSizeMismatch},
      {"broken deflate stream", [] { return WithEntry([](TestEntry& e) { e.rawCompressed = std::string(64, '\xFF'); }); },
       ZipError::kCorruptData},
      {"deflate stream cut short", [] { return WithEntry([](TestEntry& e) {
         e.rawCompressed = testing::RawDeflate(e.data);
         e.rawCompressed.resize(e.rawCompressed.size() / 2); }); },
       ZipError::kCorruptData},
      {"bytes after the deflate stream", [] { return WithEntry([](TestEntry& e) {
         e.rawCompressed = testing::RawDeflate(e.data) + "junk"; }); },
       ZipError::kCorruptData},
      {"no end record", [] { return std::string("PK\x03\x04 this is not an archive at all", 38); }, ZipError::kNoEndRecord},
      {"multi-disk", [] { return Patched({FileEntry("a", "x")}, [](BuiltZip& z) { testing::Poke16(z.bytes, z.bytes.size() - 18, 1); }); },
       ZipError::kMultiDisk},
      {"count too high", [] { return Patched({FileEntry("a", "x")}, [](BuiltZip& z) {
         testing::Poke16(z.bytes, z.bytes.size() - 14, 2); testing::Poke16(z.bytes, z.bytes.size() - 12, 2); }); },
       ZipError::kBadDirectory},
      {"count too low", [] { return Patched({FileEntry("a", "x"), FileEntry("b", "y")}, [](BuiltZip& z) {
         testing::Poke16(z.bytes, z.bytes.size() - 14, 1); testing::Poke16(z.bytes, z.bytes.size() - 12, 1); }); },
       ZipError::kCountMismatch},
      {"zip64 count marker", [] { return Patched({FileEntry("a", "x")}, [](BuiltZip& z) {
         testing::Poke16(z.bytes, z.bytes.size() - 14, 0xFFFF); testing::Poke16(z.bytes, z.bytes.size() - 12, 0xFFFF); }); },
       ZipError::kZip64},
      {"directory past the end", [] { return Patched({FileEntry("a", "x")}, [](BuiltZip& z) {
         testing::Poke32(z.bytes, z.bytes.size() - 6, 0x7FFFFFF0); }); },
       ZipError::kBadDirectory},
      {"local offset past the directory", [] { return Patched({FileEntry("a", "x")}, [](BuiltZip& z) {
         testing::Poke32(z.bytes, z.directoryOffset + 42, 0x10000); }); },
       ZipError::kDataOutOfRange},
      {"local signature wrong", [] { return Patched({FileEntry("a", "x")}, [](BuiltZip& z) { z.bytes[0] = 'Q'; }); },
       ZipError::kLocalHeaderMismatch},
      {"local name differs", [] { return Patched({FileEntry("a", "x")}, [](BuiltZip& z) { z.bytes[30] = 'b'; }); },
       ZipError::kLocalHeaderMismatch},
      {"compressed size past the directory", [] { return Patched({FileEntry("a", "xyz", 0)}, [](BuiltZip& z) {
         testing::Poke32(z.bytes, 18, 1000); testing::Poke32(z.bytes, 22, 1000);
         testing::Poke32(z.bytes, z.directoryOffset + 20, 1000); testing::Poke32(z.bytes, z.directoryOffset + 24, 1000); }); },
       ZipError::kDataOutOfRange},
      {"two entries share one local header", [] { return Patched({FileEntry("a", "x"), FileEntry("a", "x")}, [](BuiltZip& z) {
         testing::Poke32(z.bytes, z.bytes.size() - 22 - 47 + 42, 0); }); },
       ZipError::kOverlap},
  };
  // clang-format on
  return cases;
}

TEST(ZipHostileArchives, EachIsRefusedWithItsReason) {
  for (const HostileCase& c : HostileCases()) {
    SCOPED_TRACE(c.what);
    std::string archive = c.make();
    EXPECT_STREQ(ZipErrorName(ListAndExtractAll(archive)), ZipErrorName(c.expected));
  }
}

TEST(ZipHostileArchives, EveryTruncationAndEveryFlippedByteFailsCleanly) {
  TestEntry timed = FileEntry("d/t.txt", Payload(3000), 8);
  timed.localExtra = testing::ExtendedTimeBlock(3, {1, 2});
  std::string archive = Archive({FolderEntry("d/"), timed, FileEntry("d/s", "stored", 0)});
  ASSERT_EQ(ListAndExtractAll(archive), ZipError::kOk);
  for (size_t length = 0; length < archive.size(); ++length)
    EXPECT_NE(ListAndExtractAll(archive.substr(0, length)), ZipError::kOk) << "length " << length;
  // Flipped bytes may still give a valid archive (a changed time, say); they must never crash.
  for (size_t i = 0; i < archive.size(); ++i) {
    std::string copy = archive;
    copy[i] = static_cast<char>(copy[i] ^ 0x5A);
    ListAndExtractAll(copy);
  }
}

TEST(ZipEntryNames, SafetyRules) {
  // clang-format off
  struct Case {
    const char* name;
    bool safe;
  } cases[] = {
      {"a.txt", true},       {"dir/", true},          {"dir/sub/file.exe", true}, {"数据/说明.txt", true},
      {"誠/x", true},        {"a..b", true},          {".hidden", true},          {"CONSOLE.txt", true},
      {"com10", true},       {"", false},             {"/", false},               {"a//b", false},
      {"dir//", false},      {"./a", false},          {"a/./b", false},           {"..", false},
      {"a/..", false},       {"a/../b", false},       {"...", false},             {"a. ", false},
      {"a ", false},         {"C:x", false},          {"c:\\x", false},           {"\\\\server\\x", false},
      {"a*b", false},        {"a?b", false},          {"a|b", false},             {"a<b", false},
      {"a\"b", false},       {"a\tb", false},         {"aux", false},             {"Aux.h", false},
      {"lpt9.log", false},   {"PRN ", false},         {"conin$", false},          {"dir/CON/x", false},
      // 0x80 is one character ("€") in code page 936: what follows it is read on its own.
      {"\x80/NUL", false},   {"\x80/COM1.txt", false}, {"x\x80:s", false},        {"\x80\\..\\x", false},
      {"nul.", false},       {"Aux .tar.gz", false},  {"\x80/a.txt", true},      {"a\x80\xFF.txt", true},
      // A lead byte whose next byte cannot be its trail byte.
      {"\x81/x", false},     {"\xB0:x", false},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(IsSafeEntryName(c.name), c.safe) << c.name;
  // A lead byte without its trail byte, and a trail byte 0x5C that is no separator.
  EXPECT_FALSE(IsSafeEntryName(std::string("a\xB0", 2)));
  EXPECT_TRUE(IsSafeEntryName(std::string("\xD5\x5C", 2)));
  EXPECT_FALSE(IsSafeEntryName(std::string("a\0b", 3)));
}

// Names as long as the extended form of a path leaves room for below a destination folder: deep
// trees pass Windows' plain limit of 260 characters by far, the limit itself is kept.
TEST(ZipEntryNames, LengthUpToWhatAnExtendedPathHolds) {
  std::string deep = "App/";
  while (deep.size() < 900) deep += "node_modules/package-with-a-long-name/";
  EXPECT_TRUE(IsSafeEntryName(deep + "index.js"));
  std::string longest;
  while (longest.size() < kLongestEntryName) longest += "level/";
  longest.resize(kLongestEntryName - 1);
  longest += "x";
  EXPECT_TRUE(IsSafeEntryName(longest));
  EXPECT_FALSE(IsSafeEntryName(longest + "x"));
  EXPECT_FALSE(IsSafeEntryName(std::string(kLongestEntryName + 1, 'a')));
}

TEST(ZipExtendedTimes, ReadsOnlyWhatTheBlockHolds) {
  std::string other = std::string(
      "\x0A\x00\x04\x00"
      "abcd",
      8);
  ExtendedTimes times = ReadExtendedTimes(other + testing::ExtendedTimeBlock(0x05, {100, 300}));
  EXPECT_TRUE(times.hasModified);
  EXPECT_FALSE(times.hasAccessed);
  EXPECT_TRUE(times.hasCreated);
  EXPECT_EQ(times.modified, 100);
  EXPECT_EQ(times.created, 300);
  EXPECT_FALSE(ReadExtendedTimes(testing::ExtendedTimeBlock(0x01, {})).hasModified);
  EXPECT_FALSE(ReadExtendedTimes(std::string("\x55\x54\x09\x00\x01", 5)).hasModified);  // overruns the field
  EXPECT_EQ(ReadExtendedTimes(testing::ExtendedTimeBlock(0x01, {-5})).modified, -5);
}

}  // namespace
}  // namespace onesetup::zip

namespace onesetup {
namespace {

TEST(ExtractionRules, ProgressPercentFollowsTheFloatingPointRule) {
  std::vector<int32_t> seen;
  for (uint32_t i = 0; i < 25; ++i) seen.push_back(ExtractionPercent(i, 25));
  seen.push_back(ExtractionPercent(25, 25));
  std::vector<int32_t> expected;
  for (int32_t v = 0; v <= 96; v += 4) expected.push_back(v);
  expected.push_back(100);
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(ExtractionPercent(0, 0), 0);
  EXPECT_EQ(ExtractionPercent(29, 100), 28);  // 0.29 * 100 is just below 29 in double precision
  EXPECT_EQ(ExtractionPercent(1, 3), 33);
  EXPECT_EQ(ExtractionPercent(0xFFFFFFFFu, 0xFFFFFFFFu), 100);
}

// A solid archive's events follow its decoded bytes; a total that the stream understates stops at 100.
TEST(ExtractionRules, DecodedPercentOfASolidArchive) {
  EXPECT_EQ(DecodedPercent(0, 0), 0);
  EXPECT_EQ(DecodedPercent(5, 0), 0);
  EXPECT_EQ(DecodedPercent(29, 100), 28);  // the same double-precision rule as ExtractionPercent
  EXPECT_EQ(DecodedPercent(1, 3), 33);
  EXPECT_EQ(DecodedPercent(150661388, 150661389), 99);
  EXPECT_EQ(DecodedPercent(150661389, 150661389), 100);
  EXPECT_EQ(DecodedPercent(7, 5), 100);
  EXPECT_EQ(DecodedPercent(uint64_t{6} << 32, uint64_t{8} << 32), 75);  // beyond 32 bits
}

TEST(ExtractionRules, FailureLineNamesTheStepAndTheError) {
  ExtractionStatus failure;
  failure.step = ExtractionStep::kSolidArchive;
  failure.zipError = zip::ZipError::kStreamTooLarge;
  failure.entry = 0;
  EXPECT_EQ(DescribeExtractionStatus(failure),
            "extraction failed: step 10 (solid archive), entry 0, zip error 18 (stream too large), Windows error 0");
}

TEST(ExtractionRules, InstallFolderAndTargetPaths) {
  EXPECT_EQ(InstallFolderFrom("C:\\Apps"), "C:\\Apps\\");
  EXPECT_EQ(InstallFolderFrom("C:\\Apps\\"), "C:\\Apps\\");
  EXPECT_EQ(InstallFolderFrom(""), "\\");
  // Every join looks at the last character: a trail byte 0x5C (誠 is D5 5C, 淺 9C 5C) is no "\",
  // while 0x80 ("€") is a character of its own, so "€\" does end in one.
  EXPECT_EQ(InstallFolderFrom("C:\\誠"), "C:\\誠\\");
  EXPECT_EQ(InstallFolderFrom("C:\\安装\\淺"), "C:\\安装\\淺\\");
  EXPECT_EQ(InstallFolderFrom("C:\\安装\\淺\\"), "C:\\安装\\淺\\");
  EXPECT_EQ(InstallFolderFrom("C:\\x\x80\\"), "C:\\x\x80\\");
  EXPECT_EQ(InstallFolderFrom("C:\\x\x80"), "C:\\x\x80\\");
  EXPECT_EQ(EntryTargetPath("C:\\Apps", "a/b/c.txt"), "C:\\Apps\\a\\b\\c.txt");
  EXPECT_EQ(EntryTargetPath("C:\\Apps\\", "a/"), "C:\\Apps\\a\\");
  // The target rule looks at the last character: a trail byte 0x5C does not count.
  EXPECT_EQ(EntryTargetPath("C:\\誠", "x"), "C:\\誠\\x");
  EXPECT_EQ(EntryTargetPath(InstallFolderFrom("C:\\謀"), "x"), "C:\\謀\\x");
}

TEST(ExtractionRules, FolderPrefixesStepOverTwoByteCharacters) {
  EXPECT_EQ(FolderPathPrefixes("C:\\a\\b"), (std::vector<Text>{"C:\\", "C:\\a\\", "C:\\a\\b\\"}));
  EXPECT_EQ(FolderPathPrefixes("C:\\誠\\x\\"), (std::vector<Text>{"C:\\", "C:\\誠\\", "C:\\誠\\x\\"}));
  EXPECT_EQ(FolderPathPrefixes("rel"), (std::vector<Text>{"rel\\"}));
  EXPECT_EQ(FolderPathPrefixes("C:\\\x80\\b"), (std::vector<Text>{"C:\\", "C:\\\x80\\", "C:\\\x80\\b\\"}));
}

}  // namespace
}  // namespace onesetup

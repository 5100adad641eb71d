// ExtractZipToFolder and UnpackArchive on real files under Wine, with archives built here.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/installer_state.h"
#include "install/install_sequence.h"
#include "install/zip_folder.h"
#include "tests/host/install/zip_builder.h"
#include "tests/windows/install/recording_window.h"
#include "tests/windows/install/test_files.h"
#include "tests/windows/install/zip64_fixtures.h"

namespace onesetup {
namespace {

// The installer's record that these tests fill and hand to the install sequence.
InstallerState testState;

using testing::BuildZip;
using testing::FileEntry;
using testing::FolderEntry;
using testing::Recorded;
using testing::TempFolder;
using testing::TestEntry;

std::vector<int32_t> progressSeen;
void RecordProgress(int32_t percent) { progressSeen.push_back(percent); }
const ZipComponent kComponent{RecordProgress, nullptr};

// Windows reads back FILE_ATTRIBUTE_NORMAL; Wine reports a file without attributes as
// FILE_ATTRIBUTE_ARCHIVE. Either way no read-only, hidden or system bit may remain.
bool HasNormalAttributeOnly(DWORD attributes) {
  return attributes == FILE_ATTRIBUTE_NORMAL || attributes == FILE_ATTRIBUTE_ARCHIVE;
}

int32_t Extract(std::string_view archive, std::string_view destination) {
  progressSeen.clear();
  return ExtractZipToFolder(kComponent, archive, destination);
}

std::string Big(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7 + i / 1000) & 0xFF);
  return data;
}

// The reason kept beside a failed extraction's 0.
struct Reason {
  ExtractionStep step = ExtractionStep::kNone;
  zip::ZipError zipError = zip::ZipError::kOk;
  uint32_t entry = ExtractionStatus::kNoEntry;
  uint32_t windowsError = 0;
};

struct ArchiveCase {
  const char* what;
  std::vector<TestEntry> entries;
  int32_t expectedCode;
  std::vector<int32_t> expectedProgress;
  Reason expectedReason = {};
};

constexpr ExtractionStep kListed = ExtractionStep::kListEntries;
constexpr zip::ZipError kUnsafe = zip::ZipError::kUnsafeName;

// Each case: the archive is written into a fresh folder and extracted there, as the installer does.
TEST(ExtractZipToFolder, TableOfArchives) {
  // clang-format off
  std::vector<ArchiveCase> cases = {
      {"stored, folders first",
       {FolderEntry("软件/"), FolderEntry("软件/数据/"), FileEntry("软件/说明.txt", "说明文字", 0),
        FileEntry("软件/数据/big.bin", Big(70000), 0)},
       1, {0, 25, 50, 75, 100}},
      {"deflated", {FolderEntry("app/"), FileEntry("app/a.txt", Big(50000)), FileEntry("top.txt", "top")},
       1, {0, 33, 66, 100}},
      {"folder named only by its trailing slash",
       {[] { TestEntry e = FolderEntry("bare/"); e.externalAttributes = 0; return e; }(), FileEntry("bare/x", "x")},
       1, {0, 50, 100}},
      {"file whose folder has no entry ahead of it", {FileEntry("first.txt", "1"), FileEntry("nofolder/x.txt", "x")},
       0, {0, 100}, {ExtractionStep::kCreateFile, zip::ZipError::kOk, 1, ERROR_PATH_NOT_FOUND}},
      {"crc mismatch",
       {FileEntry("ok.txt", "fine"), [] { TestEntry e = FileEntry("bad.txt", "data"); e.overrideCrc = true; e.crc = 7; return e; }()},
       0, {0, 100}, {ExtractionStep::kEntryData, zip::ZipError::kCrcMismatch, 1}},
      {"inflates past its declared size",
       {[] { TestEntry e = FileEntry("bomb.txt", std::string(100000, 'z')); e.overrideSize = true; e.uncompressedSize = 10; return e; }()},
       0, {100}, {ExtractionStep::kEntryData, zip::ZipError::kSizeMismatch, 0}},
      {"parent folder in a name", {FileEntry("a.txt", "a"), FileEntry("../escaped.txt", "evil")}, 0, {0},
       {kListed, kUnsafe}},
      {"drive in a name", {FileEntry("C:/escaped.txt", "evil")}, 0, {0}, {kListed, kUnsafe}},
      {"stream in a name", {FileEntry("a.txt:stream", "evil")}, 0, {0}, {kListed, kUnsafe}},
      {"device name", {FileEntry("CON", "evil")}, 0, {0}, {kListed, kUnsafe}},
      // Hostile names as Windows reads them: 0x80 is one character ("€") in code page 936, so the
      // byte after it is a separator, a ":" or a dot of its own.
      {"device after 0x80", {FolderEntry("\x80/"), FileEntry("\x80/NUL", "evil")}, 0, {0}, {kListed, kUnsafe}},
      {"device with extension after 0x80", {FolderEntry("\x80/"), FileEntry("\x80/COM1.txt", "evil")}, 0, {0},
       {kListed, kUnsafe}},
      {"stream after 0x80", {FileEntry("x\x80:s", "evil")}, 0, {0}, {kListed, kUnsafe}},
      {"parent folder after 0x80", {FileEntry("\x80\\..\\escaped.txt", "evil")}, 0, {0}, {kListed, kUnsafe}},
      {"device with trailing dot", {FileEntry("nul.", "evil")}, 0, {0}, {kListed, kUnsafe}},
      {"device with blanks before its extension", {FileEntry("Aux .tar.gz", "evil")}, 0, {0}, {kListed, kUnsafe}},
      {"lead byte without a valid trail byte", {FileEntry("ok.txt", "fine"), FileEntry("a\x81\x7F.txt", "x")}, 0, {0},
       {kListed, kUnsafe}},
      {"lead byte whose trail is a separator", {FileEntry("\x81/escaped.txt", "evil")}, 0, {0}, {kListed, kUnsafe}},
      {"0x80 and a trail byte 0x5C are plain characters",
       {FolderEntry("\x80/"), FileEntry("\x80/\xB4\x5C.txt", "淺"), FileEntry("a\x80" "b.txt", "euro")}, 1, {0, 33, 66, 100}},
      {"unknown method", {[] { TestEntry e = FileEntry("m.txt", "x"); e.method = 14; e.rawCompressed = "x"; return e; }()},
       0, {0}, {kListed, zip::ZipError::kUnknownMethod}},
      {"encrypted", {[] { TestEntry e = FileEntry("e.txt", "x"); e.flags = 1; return e; }()}, 0, {0},
       {kListed, zip::ZipError::kEncrypted}},
  };
  // clang-format on
  for (const ArchiveCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder outer("table");
    Text destination = outer / "dest\\";
    ASSERT_TRUE(CreateDirectoryW(testing::Wide(destination).c_str(), nullptr));
    Text archive = destination + "包.zip";
    ASSERT_TRUE(testing::WriteWholeFile(archive, BuildZip(c.entries).bytes));
    ExtractionStatus why;
    progressSeen.clear();
    EXPECT_EQ(ExtractZipToFolder(kComponent, archive, destination, &why), c.expectedCode);
    EXPECT_EQ(progressSeen, c.expectedProgress);
    EXPECT_EQ(why.step, c.expectedReason.step) << DescribeExtractionStatus(why);
    EXPECT_EQ(why.zipError, c.expectedReason.zipError) << DescribeExtractionStatus(why);
    EXPECT_EQ(why.entry, c.expectedReason.entry) << DescribeExtractionStatus(why);
    EXPECT_EQ(why.windowsError, c.expectedReason.windowsError) << DescribeExtractionStatus(why);
    // Nothing lands beside the destination folder.
    EXPECT_FALSE(testing::Exists(outer / "escaped.txt"));
    if (c.expectedCode != 1) continue;
    for (const TestEntry& entry : c.entries) {
      Text target = destination + entry.name;
      for (char& ch : target)
        if (ch == '/') ch = '\\';
      if (entry.name.back() == '/') {
        EXPECT_TRUE(testing::AttributesOf(target) & FILE_ATTRIBUTE_DIRECTORY) << entry.name;
        continue;
      }
      std::string bytes;
      ASSERT_TRUE(testing::ReadWholeFile(target, bytes)) << entry.name;
      EXPECT_EQ(bytes, entry.data) << entry.name;
      EXPECT_TRUE(HasNormalAttributeOnly(testing::AttributesOf(target))) << entry.name;
    }
  }
}

int keepAliveCalls = 0;
void CountKeepAlive() { ++keepAliveCalls; }

// The window must be looked after while one long entry blocks the thread, not only between entries.
TEST(ExtractZipToFolder, LongEntriesCallTheKeepAliveHookAsTheyAreWritten) {
  TempFolder folder("keepalive");
  std::string large = Big(3 * 1024 * 1024 + 100);
  ASSERT_TRUE(testing::WriteWholeFile(
      folder / "a.zip", BuildZip({FileEntry("stored.bin", large, 0), FileEntry("deflated.bin", large)}).bytes));
  keepAliveCalls = 0;
  const ZipComponent component{RecordProgress, CountKeepAlive};
  EXPECT_EQ(ExtractZipToFolder(component, folder / "a.zip", folder.path()), 1);
  EXPECT_EQ(keepAliveCalls, 6);  // three per entry: after each full MiB
}

TEST(ExtractZipToFolder, MissingArchiveGivesMinusOneAndOneEventOfZero) {
  TempFolder folder("missing");
  ExtractionStatus why;
  EXPECT_EQ(ExtractZipToFolder(kComponent, folder / "none.zip", folder.path(), &why), -1);
  EXPECT_EQ(why.step, ExtractionStep::kOpenArchive);
  EXPECT_EQ(why.windowsError, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(Extract(folder / "none.zip", folder.path()), -1);
  EXPECT_EQ(progressSeen, std::vector<int32_t>{0});
  EXPECT_EQ(Extract("", folder.path()), -1);
  EXPECT_EQ(Extract(folder / "none.zip", ""), -1);
}

TEST(ExtractZipToFolder, AcceptanceTestOfTheFirst32Bytes) {
  TempFolder folder("accept");
  std::string honest = BuildZip({FileEntry("a", "a")}).bytes;
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"shorter than 32 bytes", honest.substr(0, 31)},
      {"wrong signature", "PK\x05\x06" + honest.substr(4)},
      {"empty file", ""},
      {"a first name length of 0 and no size",
       [&] {
         std::string b = BuildZip({FileEntry("", "")}).bytes;
         return b;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(testing::WriteWholeFile(folder / "x.zip", c.bytes));
    ExtractionStatus why;
    EXPECT_EQ(ExtractZipToFolder(kComponent, folder / "x.zip", folder.path(), &why), 0);
    EXPECT_EQ(why.step, ExtractionStep::kNotAZip) << DescribeExtractionStatus(why);
  }
}

TEST(ExtractZipToFolder, TwentyFiveEntriesMoveTheBarByFours) {
  std::vector<TestEntry> entries;
  for (int i = 0; i < 13; ++i) {
    std::string folder = "f" + std::to_string(i) + "/";
    entries.push_back(FolderEntry(folder));
    if (i < 12) entries.push_back(FileEntry(folder + "file.txt", "entry " + std::to_string(i), 0));
  }
  ASSERT_EQ(entries.size(), 25u);
  TempFolder folder("25");
  ASSERT_TRUE(testing::WriteWholeFile(folder / "a.zip", BuildZip(entries).bytes));
  EXPECT_EQ(Extract(folder / "a.zip", folder.path()), 1);
  std::vector<int32_t> expected;
  for (int32_t v = 0; v <= 96; v += 4) expected.push_back(v);
  expected.push_back(100);
  EXPECT_EQ(progressSeen, expected);
}

TEST(ExtractZipToFolder, ReadOnlyTargetIsReplacedAndEveryFileEndsNormal) {
  TempFolder folder("readonly");
  Text target = folder / "locked.txt";
  ASSERT_TRUE(testing::WriteWholeFile(target, "old contents that are longer"));
  ASSERT_TRUE(SetFileAttributesW(testing::Wide(target).c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  TestEntry entry = FileEntry("locked.txt", "new");
  entry.externalAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM;
  ASSERT_TRUE(testing::WriteWholeFile(folder / "a.zip", BuildZip({entry}).bytes));
  EXPECT_EQ(Extract(folder / "a.zip", folder.path()), 1);
  std::string bytes;
  ASSERT_TRUE(testing::ReadWholeFile(target, bytes));
  EXPECT_EQ(bytes, "new");
  EXPECT_TRUE(HasNormalAttributeOnly(testing::AttributesOf(target))) << testing::AttributesOf(target);
}

// Files of an earlier installation are written over in place and cut to the new length: whatever
// the old file held, exactly the new bytes remain, with the normal attribute.
TEST(ExtractZipToFolder, OverwritesEarlierFilesWithExactlyTheNewBytes) {
  struct Case {
    const char* name;
    std::string before;
    DWORD attributes;
    std::string after;
  } cases[] = {
      {"longer.txt", std::string(300000, 'o'), FILE_ATTRIBUTE_NORMAL, "short now"},
      {"shorter.txt", "old", FILE_ATTRIBUTE_NORMAL, Big(200000)},
      {"emptied.txt", "not empty", FILE_ATTRIBUTE_NORMAL, ""},
      {"hidden.txt", "hidden and longer", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, "seen"},
  };
  TempFolder folder("overwrite");
  std::vector<TestEntry> entries;
  for (const Case& c : cases) {
    ASSERT_TRUE(testing::WriteWholeFile(folder / c.name, c.before));
    ASSERT_TRUE(SetFileAttributesW(testing::Wide(folder / c.name).c_str(), c.attributes));
    entries.push_back(FileEntry(c.name, c.after));
  }
  ASSERT_TRUE(testing::WriteWholeFile(folder / "a.zip", BuildZip(entries).bytes));
  EXPECT_EQ(Extract(folder / "a.zip", folder.path()), 1);
  for (const Case& c : cases) {
    std::string bytes;
    ASSERT_TRUE(testing::ReadWholeFile(folder / c.name, bytes)) << c.name;
    EXPECT_EQ(bytes.size(), c.after.size()) << c.name;
    EXPECT_TRUE(bytes == c.after) << c.name;
    EXPECT_TRUE(HasNormalAttributeOnly(testing::AttributesOf(folder / c.name))) << c.name;
  }
}

ULONGLONG DosTicks(uint16_t date, uint16_t time) {
  FILETIME converted{};
  DosDateTimeToFileTime(date, time, &converted);
  return testing::ToTicks(converted);
}

ULONGLONG UnixTicks(int64_t seconds) { return static_cast<ULONGLONG>((seconds + 11644473600LL) * 10000000LL); }

// Many entries of an archive several times larger than the reader's window, stored and deflated,
// so that headers and data straddle the window's edges; extracted into a fresh folder and again
// over the first result. Every file has its bytes, its own times and the normal attribute.
TEST(ExtractZipToFolder, ArchiveLargerThanTheReadWindowFreshAndOverwritten) {
  TempFolder folder("window");
  std::vector<TestEntry> entries = {FolderEntry("d/")};
  for (int i = 0; i < 60; ++i) {
    std::string data = Big(10000 + 7919 * i);
    data[0] = static_cast<char>(i);
    TestEntry entry = FileEntry("d/f" + std::to_string(i) + ".bin", data, i % 2 ? 8 : 0);
    entry.dosDate = static_cast<uint16_t>(0x5A21 + i % 28);  // 2025-01-01 plus up to 27 days
    entry.dosTime = static_cast<uint16_t>(0x6000 + 32 * i);
    entries.push_back(entry);
  }
  std::string zip = BuildZip(entries).bytes;
  ASSERT_GT(zip.size(), 3u * 1024 * 1024);
  Text destination = folder / "out\\";
  ASSERT_TRUE(CreateDirectoryW(testing::Wide(destination).c_str(), nullptr));
  ASSERT_TRUE(testing::WriteWholeFile(folder / "a.zip", zip));
  for (const char* pass : {"fresh", "overwrite"}) {
    SCOPED_TRACE(pass);
    ASSERT_EQ(Extract(folder / "a.zip", destination), 1);
    EXPECT_EQ(progressSeen.size(), entries.size() + 1);
    for (size_t i = 1; i < entries.size(); ++i) {
      const TestEntry& entry = entries[i];
      Text target = destination + "d\\" + entry.name.substr(2);
      std::string bytes;
      ASSERT_TRUE(testing::ReadWholeFile(target, bytes)) << entry.name;
      EXPECT_TRUE(bytes == entry.data) << entry.name;
      EXPECT_TRUE(HasNormalAttributeOnly(testing::AttributesOf(target))) << entry.name;
      EXPECT_EQ(testing::LastWriteTime(target), DosTicks(entry.dosDate, entry.dosTime)) << entry.name;
    }
  }
}

TEST(ExtractZipToFolder, TimesFromTheDosFieldsAndTheExtendedTimestamp) {
  TempFolder folder("times");
  TestEntry dosOnly = FileEntry("dos.txt", "d");
  dosOnly.dosDate = 0x5A8C;  // 2025-04-12
  dosOnly.dosTime = 0x7BCF;  // 15:30:30
  TestEntry extended = FileEntry("ut.txt", "u");
  extended.localExtra = testing::ExtendedTimeBlock(0x03, {1700000000, 1700000500});
  ASSERT_TRUE(testing::WriteWholeFile(folder / "a.zip", BuildZip({dosOnly, extended}).bytes));
  ASSERT_EQ(Extract(folder / "a.zip", folder.path()), 1);
  EXPECT_EQ(testing::LastWriteTime(folder / "dos.txt"), DosTicks(0x5A8C, 0x7BCF));
  EXPECT_EQ(testing::LastWriteTime(folder / "ut.txt"), UnixTicks(1700000000));
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExW(testing::Wide(folder / "ut.txt").c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(testing::ToTicks(data.ftLastAccessTime), UnixTicks(1700000500));
  // Creation times are not checked: Wine keeps no settable creation time on Linux file systems.
}

// Archives whose sizes, offsets and counts are carried by zip64 records: Info-ZIP's (-fz: zip64
// blocks in every header, the zip64 end record and locator) and Python's (force_zip64: zip64 blocks
// in the local headers), extracted byte for byte with their times; and one built here whose zip64
// end record contradicts its 32-bit record, refused with that reason.
TEST(ExtractZipToFolder, Zip64ArchivesOfOtherToolsAndAContradictingOne) {
  TempFolder folder("zip64");
  for (std::string_view archive : {testing::kInfoZipZip64, testing::kPythonZip64}) {
    std::string name = archive == testing::kInfoZipZip64 ? "infozip" : "python";
    SCOPED_TRACE(name);
    Text destination = folder / (name + "\\");
    ASSERT_TRUE(testing::WriteWholeFile(folder / (name + ".zip"), std::string(archive)));
    ExtractionStatus why;
    ASSERT_EQ(ExtractZipToFolder(kComponent, folder / (name + ".zip"), destination, &why), 1)
        << DescribeExtractionStatus(why);
    std::string bytes;
    ASSERT_TRUE(testing::ReadWholeFile(destination + "payload\\readme.txt", bytes));
    EXPECT_EQ(bytes, "hello\r\n");
    ASSERT_TRUE(testing::ReadWholeFile(destination + "payload\\sub\\abc.txt", bytes));
    std::string abc;
    for (int i = 0; i < 300; ++i) abc += "abc";
    EXPECT_EQ(bytes, abc);
    EXPECT_EQ(testing::LastWriteTime(destination + "payload\\sub\\abc.txt"), DosTicks(0x5A21, 0x6000));
  }
  // The 32-bit end record counts 1 entry where the zip64 record counts 4.
  std::string contradicting(testing::kInfoZipZip64);
  size_t end = contradicting.size() - zip::kEndRecordSize;
  testing::Poke16(contradicting, end + 8, 1);
  testing::Poke16(contradicting, end + 10, 1);
  ASSERT_TRUE(testing::WriteWholeFile(folder / "bad.zip", contradicting));
  ExtractionStatus why;
  EXPECT_EQ(ExtractZipToFolder(kComponent, folder / "bad.zip", folder / "bad\\", &why), 0);
  EXPECT_EQ(why.step, ExtractionStep::kListEntries);
  EXPECT_EQ(why.zipError, zip::ZipError::kZip64Mismatch);
}

TEST(ExtractZipToFolder, CreatesAMissingDestinationThroughTwoByteCharacters) {
  TempFolder folder("create");
  Text destination = folder / "誠\\新\\层";  // 誠 ends in the byte 0x5C
  ASSERT_TRUE(testing::WriteWholeFile(folder / "a.zip", BuildZip({FileEntry("x.txt", "x")}).bytes));
  EXPECT_EQ(Extract(folder / "a.zip", destination), 1);
  std::string bytes;
  EXPECT_TRUE(testing::ReadWholeFile(destination + "\\x.txt", bytes));
  EXPECT_EQ(bytes, "x");
}

TEST(ExtractZipToFolder, RelativeDestinationGetsParentFoldersCreated) {
  TempFolder folder("relative");
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(testing::Wide(folder.path()).c_str()));
  ASSERT_TRUE(testing::WriteWholeFile("a.zip", BuildZip({FileEntry("deep/er/x.txt", "rel")}).bytes));
  EXPECT_EQ(Extract("a.zip", "out"), 1);
  std::string bytes;
  EXPECT_TRUE(testing::ReadWholeFile(folder / "out\\deep\\er\\x.txt", bytes));
  EXPECT_EQ(bytes, "rel");
  SetCurrentDirectoryW(previous);
}

// A relative destination under a current folder that has no code-page-936 form: its parent
// folders cannot be named below it, and the root of the drive must not stand in for it.
TEST(ExtractZipToFolder, RelativeDestinationUnderAnUnconvertibleCurrentFolderFails) {
  TempFolder folder("unconvertible");
  std::wstring current = testing::Wide(folder.path()) + L"\u0E01\u0E02";  // Thai: not in code page 936
  ASSERT_TRUE(CreateDirectoryW(current.c_str(), nullptr));
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(current.c_str()));
  std::string unique = "onesetup-unconvertible-" + std::to_string(GetCurrentProcessId());
  bool written = testing::WriteWholeFile("a.zip", BuildZip({FileEntry("deep/x.txt", "rel")}).bytes);
  int32_t code = written ? Extract("a.zip", unique) : -2;
  SetCurrentDirectoryW(previous);
  ASSERT_TRUE(written);
  EXPECT_EQ(code, 0);
  Text root = folder.path().substr(0, 3);
  EXPECT_FALSE(testing::Exists(root + unique));
  testing::RemoveTree(testing::Wide(root + unique));
}

// UnpackArchive: the install folder rule, the archive file and the log lines of each outcome.
class UnpackArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ClearRecorded();
    testState.softwareName = "软件";
    testState.helpPageUrl = "https://example.invalid/help";
    archive_ = BuildZip({FolderEntry("软件/"), FileEntry("软件/软件.exe", "MZ program")}).bytes;
    testState.installerArchive = SliceOfMemory(archive_);
  }
  std::string archive_;
};

const std::vector<std::string> kSuccessLines = {"正在提取文件。。。", "正在解压文件。。。", "正在解压完毕！"};

TEST_F(UnpackArchiveTest, FolderWithAndWithoutTrailingBackslash) {
  TempFolder folder("unpack");
  for (Text given : {folder.path().substr(0, folder.path().size() - 1), folder.path()}) {
    testing::ClearRecorded();
    ExtractionStatus unpacked = UnpackArchive(testState, given);
    EXPECT_EQ(testState.installFolder, folder.path());
    EXPECT_EQ(testState.installOk, 1);
    EXPECT_EQ(Recorded().logLines, kSuccessLines);
    EXPECT_EQ(Recorded().progress, (std::vector<int32_t>{0, 50, 100}));
    EXPECT_EQ(unpacked.step, ExtractionStep::kNone);
    EXPECT_TRUE(Recorded().openedPages.empty());
    EXPECT_FALSE(testing::Exists(folder / "软件安装包文件.zip"));
    std::string bytes;
    EXPECT_TRUE(testing::ReadWholeFile(folder / "软件\\软件.exe", bytes));
    EXPECT_EQ(bytes, "MZ program");
  }
}

// A folder whose last character ends in the byte 0x5C (淺 is 9C 5C) gets its own "\\": the archive
// goes into it, not beside it under a glued name.
TEST_F(UnpackArchiveTest, FolderEndingInATrailByte5C) {
  TempFolder folder("trail");
  ASSERT_TRUE(CreateDirectoryW(testing::Wide(folder / "安装").c_str(), nullptr));
  for (const char* name : {"淺", "安装\\誠"}) {
    SCOPED_TRACE(name);
    testing::ClearRecorded();
    Text chosen = folder / name;
    ASSERT_TRUE(CreateDirectoryW(testing::Wide(chosen).c_str(), nullptr));
    UnpackArchive(testState, chosen);
    EXPECT_EQ(testState.installFolder, chosen + "\\");
    EXPECT_EQ(testState.installOk, 1);
    EXPECT_EQ(Recorded().logLines, kSuccessLines);
    std::string bytes;
    EXPECT_TRUE(testing::ReadWholeFile(chosen + "\\软件\\软件.exe", bytes));
    EXPECT_FALSE(testing::Exists(chosen + "软件安装包文件.zip"));
  }
}

// The archive's name holds the software name of the package: one that Windows does not read as a
// plain name would put the archive outside the folder, so it fails like a write.
TEST_F(UnpackArchiveTest, SoftwareNameThatIsNoPlainNameIsAWriteFailure) {
  for (const char* name : {"..\\上级", "../上级", "x:流", "\x80\\..\\上级", "a\x01b"}) {
    SCOPED_TRACE(name);
    testing::ClearRecorded();
    TempFolder outer("badname");
    Text chosen = outer / "dest";
    ASSERT_TRUE(CreateDirectoryW(testing::Wide(chosen).c_str(), nullptr));
    testState.softwareName = name;
    ExtractionStatus unpacked = UnpackArchive(testState, chosen);
    EXPECT_EQ(testState.installOk, 0);
    EXPECT_EQ(Recorded().logLines,
              (std::vector<std::string>{"正在提取文件失败！", "可能没有相应系统权限！",
                                        "请尝试 [以管理员身份运行] 安装：https://example.invalid/help",
                                        "点击 [取消] 退出本次安装。"}));
    EXPECT_EQ(Recorded().openedPages, std::vector<std::string>{"https://example.invalid/help"});
    EXPECT_EQ(unpacked.step, ExtractionStep::kWriteArchive);
    EXPECT_EQ(unpacked.windowsError, 0u);  // refused before any system call
    EXPECT_FALSE(testing::Exists(outer / "上级安装包文件.zip"));
    EXPECT_FALSE(testing::Exists(chosen + "\\x"));
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((testing::Wide(chosen) + L"\\*").c_str(), &found);
    int entries = 0;
    if (search != INVALID_HANDLE_VALUE) {
      do entries += found.cFileName[0] != L'.';
      while (FindNextFileW(search, &found));
      FindClose(search);
    }
    EXPECT_EQ(entries, 0);
  }
}

TEST_F(UnpackArchiveTest, ExistingArchiveFileIsReplaced) {
  TempFolder folder("replace");
  ASSERT_TRUE(testing::WriteWholeFile(folder / "软件安装包文件.zip", std::string(100000, 'j')));
  UnpackArchive(testState, folder.path());
  EXPECT_EQ(testState.installOk, 1);
  EXPECT_EQ(Recorded().logLines, kSuccessLines);
  EXPECT_FALSE(testing::Exists(folder / "软件安装包文件.zip"));
}

TEST_F(UnpackArchiveTest, MissingFolderGivesTheWriteFailureLinesAndCreatesNothing) {
  TempFolder folder("nofolder");
  Text missing = folder / "not here";
  ExtractionStatus unpacked = UnpackArchive(testState, missing);
  EXPECT_EQ(testState.installFolder, missing + "\\");
  EXPECT_EQ(testState.installOk, 0);
  EXPECT_EQ(Recorded().logLines,
            (std::vector<std::string>{"正在提取文件失败！", "可能没有相应系统权限！",
                                      "请尝试 [以管理员身份运行] 安装：https://example.invalid/help",
                                      "点击 [取消] 退出本次安装。"}));
  EXPECT_EQ(Recorded().openedPages, std::vector<std::string>{"https://example.invalid/help"});
  EXPECT_TRUE(Recorded().progress.empty());
  EXPECT_EQ(unpacked.step, ExtractionStep::kWriteArchive);
  EXPECT_EQ(unpacked.windowsError, static_cast<uint32_t>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(testing::Exists(missing));
}

TEST_F(UnpackArchiveTest, ReadOnlyArchiveFileInTheWayIsAWriteFailure) {
  TempFolder folder("inway");
  Text archivePath = folder / "软件安装包文件.zip";
  ASSERT_TRUE(testing::WriteWholeFile(archivePath, "old"));
  ASSERT_TRUE(SetFileAttributesW(testing::Wide(archivePath).c_str(), FILE_ATTRIBUTE_READONLY));
  // Wine run by root (as here) lets a read-only file be opened for writing; Windows does not.
  HANDLE probe = CreateFileW(testing::Wide(archivePath).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    SetFileAttributesW(testing::Wide(archivePath).c_str(), FILE_ATTRIBUTE_NORMAL);
    GTEST_SKIP() << "this system lets a read-only file be written (Wine run by root)";
  }
  UnpackArchive(testState, folder.path());
  EXPECT_EQ(testState.installOk, 0);
  ASSERT_FALSE(Recorded().logLines.empty());
  EXPECT_EQ(Recorded().logLines[0], "正在提取文件失败！");
  EXPECT_EQ(Recorded().logLines.size(), 4u);
  EXPECT_EQ(Recorded().openedPages.size(), 1u);
  std::string bytes;
  ASSERT_TRUE(testing::ReadWholeFile(archivePath, bytes));
  EXPECT_EQ(bytes, "old");  // nothing deleted on this path
}

TEST_F(UnpackArchiveTest, FailedExtractionLogsTheCodeOpensHelpAndRemovesTheArchive) {
  TempFolder folder("badzip");
  TestEntry bad = FileEntry("x.txt", "data");
  bad.overrideCrc = true;
  bad.crc = 1;
  archive_ = BuildZip({bad}).bytes;
  testState.installerArchive = SliceOfMemory(archive_);
  ExtractionStatus unpacked = UnpackArchive(testState, folder.path());
  EXPECT_EQ(testState.installOk, 0);
  EXPECT_EQ(Recorded().logLines,
            (std::vector<std::string>{
                "正在提取文件。。。", "正在解压文件。。。", "正在解压文件失败！错误代码：0", "可能没有相应系统权限！",
                "请尝试 [以管理员身份运行] 安装：https://example.invalid/help", "点击 [取消] 退出本次安装。"}));
  EXPECT_EQ(Recorded().sequence.back(), "page https://example.invalid/help");  // after the last line
  EXPECT_EQ(Recorded().openedPages.size(), 1u);
  EXPECT_EQ(Recorded().progress, std::vector<int32_t>{100});
  EXPECT_EQ(unpacked.step, ExtractionStep::kEntryData);
  EXPECT_EQ(unpacked.zipError, zip::ZipError::kCrcMismatch);
  EXPECT_EQ(unpacked.entry, 0u);
  EXPECT_FALSE(testing::Exists(folder / "软件安装包文件.zip"));
  EXPECT_FALSE(testing::Exists(folder / "x.txt"));  // the entry with wrong bytes is not left behind
}

TEST_F(UnpackArchiveTest, EmptyFolderTextMeansTheRootOfTheCurrentDrive) {
  TempFolder folder("empty");
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(testing::Wide(folder.path()).c_str()));
  std::string unique = "onesetup-root-test-" + std::to_string(GetCurrentProcessId());
  archive_ = BuildZip({FolderEntry(unique + "/")}).bytes;
  testState.installerArchive = SliceOfMemory(archive_);
  UnpackArchive(testState, "");
  SetCurrentDirectoryW(previous);
  EXPECT_EQ(testState.installFolder, "\\");
  EXPECT_EQ(testState.installOk, 1);
  Text root = folder.path().substr(0, 3);  // "C:\"
  EXPECT_TRUE(testing::AttributesOf(root + unique) & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_FALSE(testing::Exists(root + "软件安装包文件.zip"));
  RemoveDirectoryW(testing::Wide(root + unique).c_str());
}

}  // namespace
}  // namespace onesetup

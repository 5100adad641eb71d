// Solid archives through ExtractZipToFolder and UnpackArchive on real files under Wine, with
// streams made here by liblzma's encoder: the files, their times and attributes, an earlier
// installation written over in place, the progress events, and damaged streams.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/installer_state.h"
#include "install/install_sequence.h"
#include "install/zip_folder.h"
#include "tests/host/install/xz_builder.h"
#include "tests/host/install/xz_rule_cases.h"
#include "tests/host/install/zip_builder.h"
#include "tests/windows/install/recording_window.h"
#include "tests/windows/install/test_files.h"

namespace onesetup {
namespace {

// The installer's record that these tests fill and hand to the install sequence.
InstallerState testState;

using testing::BuildXz;
using testing::BuildZip;
using testing::BuiltZip;
using testing::FileEntry;
using testing::FolderEntry;
using testing::TempFolder;
using testing::TestEntry;
using testing::XzBlock;

std::vector<int32_t> progressSeen;
int keepAliveCalls = 0;
void RecordProgress(int32_t percent) { progressSeen.push_back(percent); }
void CountKeepAlive() { ++keepAliveCalls; }
const ZipComponent kComponent{RecordProgress, CountKeepAlive};

std::string Pattern(size_t size, int seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 31 + i / 4093 + seed) & 0xFF);
  return data;
}

ULONGLONG DosTicks(uint16_t date, uint16_t time) {
  FILETIME converted{};
  DosDateTimeToFileTime(date, time, &converted);
  return testing::ToTicks(converted);
}

ULONGLONG UnixTicks(int64_t seconds) { return static_cast<ULONGLONG>((seconds + 11644473600LL) * 10000000LL); }

Text TargetOf(std::string_view destination, const std::string& name) {
  Text target = Text(destination) + name;
  for (char& ch : target)
    if (ch == '/') ch = '\\';
  return target;
}

// Folders first, then files: one ending in the trail byte 0x5C, one with extended times, an empty
// one, one that spans several of the decoder's 1 MiB slots, one for an earlier read-only file.
std::vector<TestEntry> Payload() {
  TestEntry timed = FileEntry("软件/誠/淺.txt", "说明文字", 0);
  timed.localExtra = testing::ExtendedTimeBlock(0x03, {1700000000, 1700000500});
  TestEntry dated = FileEntry("软件/app.exe", Pattern(3 * 1024 * 1024 + 77, 1), 0);
  dated.dosDate = 0x5A8C;  // 2025-04-12
  dated.dosTime = 0x7BCF;  // 15:30:30
  return {FolderEntry("软件/"),
          FolderEntry("软件/誠/"),
          FolderEntry("软件/空/"),
          timed,
          FileEntry("软件/empty.txt", "", 0),
          dated,
          FileEntry("软件/locked.txt", "new", 0)};
}

// The zip in two blocks, the second (from inside app.exe on) with the x86 filter.
std::string SolidArchive(const BuiltZip& zip) {
  return BuildXz(zip.bytes, {XzBlock{zip.localOffsets[5] + 1024 * 1024}, XzBlock{SIZE_MAX, true}});
}

void ExpectFiles(std::string_view destination, const std::vector<TestEntry>& entries) {
  for (const TestEntry& entry : entries) {
    Text target = TargetOf(destination, entry.name);
    DWORD attributes = testing::AttributesOf(target);
    if (entry.name.back() == '/') {
      EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) << entry.name;
      continue;
    }
    std::string bytes;
    ASSERT_TRUE(testing::ReadWholeFile(target, bytes)) << entry.name;
    EXPECT_TRUE(bytes == entry.data) << entry.name << ": " << bytes.size() << " bytes";
    // Windows reads back FILE_ATTRIBUTE_NORMAL, Wine FILE_ATTRIBUTE_ARCHIVE.
    EXPECT_TRUE(attributes == FILE_ATTRIBUTE_NORMAL || attributes == FILE_ATTRIBUTE_ARCHIVE) << entry.name;
    ULONGLONG expected = entry.localExtra.empty() ? DosTicks(entry.dosDate, entry.dosTime) : UnixTicks(1700000000);
    EXPECT_EQ(testing::LastWriteTime(target), expected) << entry.name;
  }
}

// Fresh, then over the first result with an earlier read-only file in the way: the same files,
// written in place, and progress events that only grow, at least one per entry and per MiB,
// ending at 100.
TEST(SolidExtraction, RoundTripFreshAndOverAnEarlierInstallation) {
  std::vector<TestEntry> entries = Payload();
  BuiltZip zip = BuildZip(entries);
  std::string xz = SolidArchive(zip);
  ASSERT_FALSE(xz.empty());
  TempFolder folder("solid");
  Text destination = folder / "out\\";
  ASSERT_TRUE(testing::WriteWholeFile(folder / "a.zip", xz));
  for (const char* pass : {"fresh", "overwrite"}) {
    SCOPED_TRACE(pass);
    if (std::string(pass) == "overwrite") {
      Text locked = destination + "软件\\locked.txt";
      ASSERT_TRUE(testing::WriteWholeFile(locked, "old contents that are longer"));
      ASSERT_TRUE(SetFileAttributesW(testing::Wide(locked).c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    }
    progressSeen.clear();
    keepAliveCalls = 0;
    ExtractionStatus why;
    ASSERT_EQ(ExtractZipToFolder(kComponent, folder / "a.zip", destination, &why), 1) << DescribeExtractionStatus(why);
    ExpectFiles(destination, entries);
    ASSERT_FALSE(progressSeen.empty());
    EXPECT_EQ(progressSeen.back(), 100);
    for (size_t i = 1; i < progressSeen.size(); ++i) EXPECT_LE(progressSeen[i - 1], progressSeen[i]) << i;
    EXPECT_GE(progressSeen.size(), entries.size() + 3);
    EXPECT_GE(keepAliveCalls, 3);
  }
}

// A stream whose first block fails its check in the middle of app.exe: the files before it stay,
// app.exe is deleted, nothing lands beside the destination.
TEST(SolidExtraction, DamagedStreamFailsAndDeletesTheFileBeingWritten) {
  std::vector<TestEntry> entries = Payload();
  BuiltZip zip = BuildZip(entries);
  std::string xz = SolidArchive(zip);
  size_t check = testing::FirstBlockCheckEnd(xz);
  ASSERT_GT(check, 0u);
  xz[check - 1] = static_cast<char>(xz[check - 1] ^ 1);
  TempFolder outer("damaged");
  Text destination = outer / "dest\\";
  ASSERT_TRUE(CreateDirectoryW(testing::Wide(destination).c_str(), nullptr));
  ASSERT_TRUE(testing::WriteWholeFile(outer / "a.zip", xz));
  ExtractionStatus why;
  progressSeen.clear();
  EXPECT_EQ(ExtractZipToFolder(kComponent, outer / "a.zip", destination, &why), 0);
  EXPECT_EQ(why.step, ExtractionStep::kEntryData) << DescribeExtractionStatus(why);
  EXPECT_EQ(why.zipError, zip::ZipError::kStreamCorrupt) << DescribeExtractionStatus(why);
  EXPECT_EQ(why.entry, 5u);
  EXPECT_FALSE(testing::Exists(destination + "软件\\app.exe"));
  std::string bytes;
  EXPECT_TRUE(testing::ReadWholeFile(destination + "软件\\誠\\淺.txt", bytes));
  EXPECT_EQ(progressSeen.back(), 100);
  for (size_t i = 1; i < progressSeen.size(); ++i) EXPECT_LE(progressSeen[i - 1], progressSeen[i]) << i;
  // Only the destination and the archive are in the outer folder.
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((testing::Wide(outer.path()) + L"*").c_str(), &found);
  int names = 0;
  if (search != INVALID_HANDLE_VALUE) {
    do names += found.cFileName[0] != L'.';
    while (FindNextFileW(search, &found));
    FindClose(search);
  }
  EXPECT_EQ(names, 2);
}

struct Reason {
  ExtractionStep step;
  zip::ZipError zipError;
  uint32_t entry;
};

// Refused streams with the step and the entry that name the reason, and their progress events.
TEST(SolidExtraction, TableOfRefusedStreams) {
  std::string honestZip = BuildZip(Payload()).bytes;
  std::string honest = BuildXz(honestZip);
  std::string tooLarge = honest;
  ASSERT_TRUE(testing::SetFirstBlockDictionary(tooLarge, 96u << 20));
  std::vector<TestEntry> unsafe = Payload();
  unsafe[4].name = "软件/\x80/NUL";
  std::vector<TestEntry> late = Payload();
  late[6].name = "..\\x.txt";
  constexpr uint32_t kNone = ExtractionStatus::kNoEntry;
  struct Case {
    const char* what;
    std::string xz;
    Reason reason;
    std::vector<int32_t> lastProgress;  // the last events
  } cases[] = {
      {"cut short",
       honest.substr(0, honest.size() - 20),
       {ExtractionStep::kSolidArchive, zip::ZipError::kStreamIndex, kNone},
       {0}},
      {"dictionary of 96 MiB", tooLarge, {ExtractionStep::kSolidArchive, zip::ZipError::kStreamTooLarge, 0}, {0}},
      {"a second stream",
       honest + BuildXz("x"),
       {ExtractionStep::kSolidArchive, zip::ZipError::kTrailingBytes, kNone},
       {0}},
      {"device after 0x80",
       BuildXz(BuildZip(unsafe).bytes),
       {ExtractionStep::kEntryName, zip::ZipError::kUnsafeName, 4},
       {100}},
      {"parent folder in the last entry",
       BuildXz(BuildZip(late).bytes),
       {ExtractionStep::kEntryName, zip::ZipError::kUnsafeName, 6},
       {100}},
      {"bytes after the end record",
       BuildXz(honestZip + "x"),
       {ExtractionStep::kSolidArchive, zip::ZipError::kBytesAfterEndRecord, kNone},
       {99, 100}},
      // As a zip archive without an entry, which fails the acceptance test.
      {"no entry", BuildXz(BuildZip({}).bytes), {ExtractionStep::kNotAZip, zip::ZipError::kOk, kNone}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder outer("refused");
    Text destination = outer / "dest\\";
    ASSERT_TRUE(CreateDirectoryW(testing::Wide(destination).c_str(), nullptr));
    ASSERT_TRUE(testing::WriteWholeFile(outer / "a.zip", c.xz));
    ExtractionStatus why;
    progressSeen.clear();
    EXPECT_EQ(ExtractZipToFolder(kComponent, outer / "a.zip", destination, &why), 0);
    EXPECT_EQ(why.step, c.reason.step) << DescribeExtractionStatus(why);
    EXPECT_EQ(why.zipError, c.reason.zipError) << DescribeExtractionStatus(why);
    EXPECT_EQ(why.entry, c.reason.entry) << DescribeExtractionStatus(why);
    ASSERT_GE(progressSeen.size(), c.lastProgress.size());
    EXPECT_EQ(std::vector<int32_t>(progressSeen.end() - c.lastProgress.size(), progressSeen.end()), c.lastProgress);
    EXPECT_FALSE(testing::Exists(outer / "x.txt"));
  }
}

// The streams of the installer's rule (install/xz_rule.h), extracted by the installer: those it
// decodes give their three entries, the rest fail before any entry with the reason of the rule,
// which this build's liblzma gives alike (the host tests judge the same streams through inspect).
TEST(SolidExtraction, JudgesEachStreamByTheRule) {
  for (const testing::XzRuleCase& c : testing::kXzRuleCases) {
    SCOPED_TRACE(c.what);
    TempFolder outer("rule");
    Text destination = outer / "dest\\";
    ASSERT_TRUE(testing::WriteWholeFile(outer / "a.zip", std::string(c.stream)));
    ExtractionStatus why;
    int32_t result = ExtractZipToFolder(kComponent, outer / "a.zip", destination, &why);
    if (c.verdict == zip::ZipError::kOk) {
      ASSERT_EQ(result, 1) << DescribeExtractionStatus(why);
      std::string bytes;
      EXPECT_TRUE(testing::ReadWholeFile(destination + "app\\readme.txt", bytes));
      EXPECT_EQ(bytes.size(), 96u);
      EXPECT_TRUE(testing::ReadWholeFile(destination + "app\\code.bin", bytes));
      EXPECT_EQ(bytes.substr(0, 8), std::string("\x55\x8B\xEC\xE8\x00\x10\x00\x00", 8));
      continue;
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(why.step, ExtractionStep::kSolidArchive) << DescribeExtractionStatus(why);
    EXPECT_EQ(why.zipError, c.verdict) << DescribeExtractionStatus(why);
    EXPECT_EQ(why.entry, 0u) << DescribeExtractionStatus(why);
    EXPECT_FALSE(testing::Exists(destination + "app"));
  }
}

class SolidUnpackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ClearRecorded();
    testState.softwareName = "软件";
    testState.helpPageUrl = "https://example.invalid/help";
  }
  std::string archive_;
};

// The installer's step: the archive file written, extracted and removed; a damaged one gives the
// failure lines and the help page.
TEST_F(SolidUnpackTest, InstallsAndFailsWithTheLogLinesOfTheStep) {
  std::vector<TestEntry> entries = Payload();
  archive_ = SolidArchive(BuildZip(entries));
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged" : "honest");
    testing::ClearRecorded();
    TempFolder folder("solid-unpack");
    if (damaged) archive_[archive_.size() / 2] = static_cast<char>(archive_[archive_.size() / 2] ^ 0x40);
    testState.installerArchive = SliceOfMemory(archive_);
    UnpackArchive(testState, folder.path());
    EXPECT_FALSE(testing::Exists(folder / "软件安装包文件.zip"));
    if (!damaged) {
      EXPECT_EQ(testState.installOk, 1);
      EXPECT_EQ(testing::Recorded().logLines,
                (std::vector<std::string>{"正在提取文件。。。", "正在解压文件。。。", "正在解压完毕！"}));
      ExpectFiles(folder.path(), entries);
      continue;
    }
    EXPECT_EQ(testState.installOk, 0);
    EXPECT_EQ(testing::Recorded().logLines,
              (std::vector<std::string>{
                  "正在提取文件。。。", "正在解压文件。。。", "正在解压文件失败！错误代码：0", "可能没有相应系统权限！",
                  "请尝试 [以管理员身份运行] 安装：https://example.invalid/help", "点击 [取消] 退出本次安装。"}));
    EXPECT_EQ(testing::Recorded().openedPages, std::vector<std::string>{"https://example.invalid/help"});
  }
}

}  // namespace
}  // namespace onesetup

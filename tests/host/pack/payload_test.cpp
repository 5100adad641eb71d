// The payload folder: the archive's order and the names that Windows or the installer refuse.
#include <gtest/gtest.h>

#include <filesystem>

#include "install/zip_reader.h"
#include "pack/archive_limits.h"
#include "pack/payload.h"
#include "pack_test_support.h"

namespace onesetup::payload {
namespace {

namespace fs = std::filesystem;
using onesetup::testing::TempFolder;
using onesetup::testing::WriteFile;

TEST(PayloadNames, WhatWindowsAndTheInstallerRefuse) {
  struct Case {
    std::string name;
    std::string problemHolds;  // empty: the name is taken
  } cases[] = {
      {"readme.txt", ""},
      {"使用说明.txt", ""},
      {"a b.c", ""},
      {"CONFIG.SYS", ""},
      {"console.log", ""},
      {"COM10", ""},
      {"..", "refused by the installer"},
      {".", "refused by the installer"},
      {"c:evil", "':' (U+003A), which the installer refuses"},
      {"a\\b", "'\\' (U+005C)"},
      {"what?", "'?'"},
      {"star*", "'*'"},
      {"quote\"", "'\"'"},
      {"less<", "'<'"},
      {"pipe|", "'|'"},
      {"tab\tname", "control character U+0009"},
      {"trailing.", "ends in a dot"},
      {"trailing ", "ends in a blank"},
      {"CON", "reserved device name"},
      {"con.txt", "reserved device name"},
      {"Nul .txt", "reserved device name"},
      {"com1", "reserved device name"},
      {"LPT9.log", "reserved device name"},
      {"conin$.txt", "reserved device name"},
      {"CLOCK$", "reserved device name"},
      {"check✓.txt", "'✓' (U+2713) is not in code page 936"},
      {"euro€.txt", ""},  // code page 936 holds the euro sign (0x80)
      {"emoji😀", "U+1F600"},
      {"bad\xFFutf8", "not valid UTF-8"},
  };
  for (const Case& c : cases) {
    std::string problem = NameProblem(c.name);
    if (c.problemHolds.empty()) {
      EXPECT_EQ(problem, "") << c.name;
    } else {
      EXPECT_NE(problem.find(c.problemHolds), std::string::npos) << c.name << ": " << problem;
    }
  }
}

// The builder refuses a device name exactly when the installer's zip reader would refuse the
// entry, so no payload builds into an installer that stops at its archive.
TEST(PayloadNames, DeviceNamesAgreeWithTheInstaller) {
  for (std::string name : {"CON", "con.txt", "Nul .txt", "conin$.txt", "CONOUT$ .log", "clock$", "LPT0", "com9.a.b",
                           "COM10", "CONIN", "LPT", "AUXILIARY", "prn1", "NULL.txt"}) {
    bool builderRefuses = NameProblem(name).find("reserved device name") != std::string::npos;
    EXPECT_EQ(builderRefuses, !zip::IsSafeEntryName(name)) << name;
  }
}

TEST(PayloadScan, FoldersAheadOfTheirContentsAndSorted) {
  TempFolder folder;
  fs::path root = folder / "payload";
  WriteFile(root / "App/b.txt", "b");
  WriteFile(root / "App/a.txt", "aa");
  WriteFile(root / "App/sub/z.txt", "z");
  WriteFile(root / "App/Sub2/y.txt", "y");
  fs::create_directories(root / "App/empty");
  WriteFile(root / "App-Data/x.txt", "x");
  WriteFile(folder / "payload/程序/说明.txt", "说明");
  std::string error;
  auto listing = ScanFolder(root, error);
  ASSERT_TRUE(listing) << error;
  std::vector<std::string> names;
  for (const Entry& entry : listing->entries) names.push_back(entry.shownName);
  std::vector<std::string> expected = {"App/",      "App/Sub2/",      "App/Sub2/y.txt", "App/empty/",
                                       "App/sub/",  "App/sub/z.txt",  "App/a.txt",      "App/b.txt",
                                       "App-Data/", "App-Data/x.txt", "程序/",          "程序/说明.txt"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(listing->files, 6u);
  EXPECT_EQ(listing->folders, 6u);
  EXPECT_EQ(listing->fileBytes, 1u + 2 + 1 + 1 + 1 + 6);
  EXPECT_TRUE(listing->topFiles.empty());
  // Names in the archive are code page 936.
  EXPECT_EQ(listing->entries.back().name, "\xB3\xCC\xD0\xF2/\xCB\xB5\xC3\xF7.txt");
  EXPECT_EQ(listing->entries.back().size, 6u);
  EXPECT_GT(listing->entries.back().modified, 1600000000);
}

TEST(PayloadScan, FilesBesideTheTopFolderAreListed) {
  TempFolder folder;
  WriteFile(folder / "p/App/a.txt", "a");
  WriteFile(folder / "p/top.txt", "t");
  std::string error;
  auto listing = ScanFolder(folder / "p", error);
  ASSERT_TRUE(listing) << error;
  EXPECT_EQ(listing->topFiles, std::vector<std::string>{"top.txt"});
  EXPECT_EQ(listing->entries.back().shownName, "top.txt");
}

TEST(PayloadScan, Refusals) {
  TempFolder folder;
  std::string error;
  EXPECT_FALSE(ScanFolder(folder / "missing", error));
  EXPECT_NE(error.find("does not exist"), std::string::npos) << error;

  WriteFile(folder / "file", "x");
  EXPECT_FALSE(ScanFolder(folder / "file", error));
  EXPECT_NE(error.find("not a folder"), std::string::npos) << error;

  fs::create_directories(folder / "empty/sub");
  EXPECT_FALSE(ScanFolder(folder / "empty", error));
  EXPECT_NE(error.find("holds no files"), std::string::npos) << error;

  WriteFile(folder / "flat/a.txt", "a");
  EXPECT_FALSE(ScanFolder(folder / "flat", error));
  EXPECT_NE(error.find("needs a folder at its top"), std::string::npos) << error;

  WriteFile(folder / "case/App/Read.me", "1");
  WriteFile(folder / "case/App/READ.ME", "2");
  EXPECT_FALSE(ScanFolder(folder / "case", error));
  EXPECT_NE(error.find("only in case"), std::string::npos) << error;

  WriteFile(folder / "greek/App/\xCE\xB1.txt", "1");  // α and Α
  WriteFile(folder / "greek/App/\xCE\x91.txt", "2");
  EXPECT_FALSE(ScanFolder(folder / "greek", error));
  EXPECT_NE(error.find("only in case"), std::string::npos) << error;

  WriteFile(folder / "device/App/aux.h", "x");
  EXPECT_FALSE(ScanFolder(folder / "device", error));
  EXPECT_NE(error.find("device/App/aux.h: 'aux' is a reserved device name"), std::string::npos) << error;

  WriteFile(folder / "linked/App/a.txt", "a");
  fs::create_directory_symlink(folder / "linked/App", folder / "linked/Loop");
  EXPECT_FALSE(ScanFolder(folder / "linked", error));
  EXPECT_NE(error.find("a link to a folder"), std::string::npos) << error;

  WriteFile(folder / "dangling/App/a.txt", "a");
  fs::create_symlink(folder / "nowhere", folder / "dangling/App/b.txt");
  EXPECT_FALSE(ScanFolder(folder / "dangling", error));
  EXPECT_NE(error.find("a link to nothing"), std::string::npos) << error;
}

// Deep trees (node modules) give names far past Windows' plain limit of 260 characters; the
// installer writes them through extended paths, so they are taken up to its own limit.
TEST(PayloadScan, DeepTreesAreTaken) {
  TempFolder folder;
  fs::path deep = folder / "p/App";
  for (int level = 1; level <= 14; ++level)
    deep /= "node_modules/package-of-level-" + std::to_string(level) + "-with-a-long-name";
  WriteFile(deep / "lib/index.js", "module.exports = 1;");
  std::string error;
  auto listing = ScanFolder(folder / "p", error);
  ASSERT_TRUE(listing) << error;
  EXPECT_GT(listing->entries.back().name.size(), 700u);
  EXPECT_LE(listing->entries.back().name.size(), zip::kLongestEntryName);
  EXPECT_EQ(listing->files, 1u);
}

TEST(PayloadScan, LinkedFilesAreFollowed) {
  TempFolder folder;
  WriteFile(folder / "elsewhere.txt", "linked bytes");
  WriteFile(folder / "p/App/a.txt", "a");
  fs::create_symlink(folder / "elsewhere.txt", folder / "p/App/link.txt");
  std::string error;
  auto listing = ScanFolder(folder / "p", error);
  ASSERT_TRUE(listing) << error;
  EXPECT_EQ(listing->entries.back().shownName, "App/link.txt");
  EXPECT_EQ(listing->entries.back().size, 12u);
}

}  // namespace
}  // namespace onesetup::payload

namespace onesetup {
namespace {

// Listings at and past what the installer's readers keep: entries, the central directory's bytes
// and a solid archive's names.
TEST(ArchiveLimits, RefusedWhereTheInstallerWouldRefuseTheArchive) {
  auto listing = [](size_t count, size_t nameSize) {
    payload::Listing made;
    made.entries.resize(count);
    for (size_t i = 0; i < count; ++i) made.entries[i].name = std::string(nameSize, 'a');
    return made;
  };
  struct Case {
    const char* what;
    size_t count, nameSize;
    bool solid;
    const char* refusal;  // empty when taken
  } cases[] = {
      {"at the entry limit", 524288, 8, false, ""},
      {"one entry past it", 524289, 8, false, "524,289 files and folders; an installer reads at most 524,288"},
      {"one entry past it, solid", 524289, 1, true, "524,289 files and folders"},
      {"long names fill the directory", 280000, 200, false, "list of names would take 68,880,098 bytes"},
      {"long names just fit", 260000, 200, false, ""},
      {"a solid archive's names past 8 MiB", 43000, 200, true, "names take 8,600,000 bytes"},
      {"the same names deflated", 43000, 200, false, ""},
  };
  for (const Case& c : cases) {
    std::string problem = ArchiveLimitProblem(listing(c.count, c.nameSize), c.solid);
    if (*c.refusal == '\0')
      EXPECT_EQ(problem, "") << c.what;
    else
      EXPECT_NE(problem.find(c.refusal), std::string::npos) << c.what << ": " << problem;
  }
}

}  // namespace
}  // namespace onesetup

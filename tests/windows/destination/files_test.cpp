// FileExists against the real file system of the Wine prefix.
#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "tests/windows/destination/staging.h"

namespace onesetup::platform {
namespace {

using namespace std::string_literals;
using testing::StagedFolder;
using testing::Utf8FromCp936;

TEST(FileExists, AnswersLikeADirectorySearch) {
  StagedFolder chinese(testing::Unique("C:\\OnesetupDest@ 测试\\子目录"));
  ASSERT_TRUE(chinese.Created());
  struct {
    std::string path;
    int32_t expected;
  } const cases[] = {
      {"C:\\Program Files", 1},  // a folder counts like a file
      {"C:\\windows\\system32\\kernel32.dll", 1},
      {"c:\\PROGRAM FILES", 1},  // names are compared without letter case
      {"C:\\Program Fil*", 1},   // wildcards match
      {"C:\\Program Files (x8?)", 1},
      {"C:\\OnesetupDest@ 测试\\子目录", 1},
      {"C:\\OnesetupDest@ 测*", 1},
      {"C:\\OnesetupDest@ 测试\\子目录\\", 0},  // a path ending in "\" finds nothing
      {"C:\\Program Files\\", 0},
      {"C:\\", 0},  // nor does a drive root
      {"C:", 0},
      {"", 0},
      {"\"C:\\Program Files", 0},  // a double quote is not allowed in a name
      {"\"C:\\Program Files\"", 0},
      {"C:\\OnesetupDestNoSuchFolder", 0},
      {"C:\\OnesetupDestNoSuchFolder\\Program Files", 0},
      {"C:\\OnesetupDest \x81", 0},       // not code page 936: nothing is looked up
      {"C:\\Program Files\0 (x86)"s, 0},  // a zero byte does not shorten the path to another one
  };
  for (const auto& c : cases) {
    Text path = testing::Unique(c.path);
    EXPECT_EQ(FileExists(path), c.expected) << Utf8FromCp936(path);
  }
}

TEST(FileExists, FollowsTheFolderWhenItGoes) {
  const Text path = testing::Unique("C:\\OnesetupDestGoneSoon@");
  StagedFolder folder(path);
  ASSERT_TRUE(folder.Created());
  EXPECT_EQ(FileExists(path), 1);
  folder.Remove();
  EXPECT_EQ(FileExists(path), 0);
}

}  // namespace
}  // namespace onesetup::platform

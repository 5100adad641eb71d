// The shortcut fields with their defaults and the quoted launch command line.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "install/finish_rules.h"

namespace onesetup {
namespace {

TEST(ShortcutFields, DefaultsForMissingOrEmptyFields) {
  struct Case {
    const char* shortcut;
    const char* target;
    const char* name;
    const char* description;
  } cases[] = {
      {"", "软件\\软件.exe", "软件", "软件 - 桌面快捷图标"},
      {"bin\\app.exe", "bin\\app.exe", "软件", "软件 - 桌面快捷图标"},
      {"a.exe||", "a.exe", "软件", "软件 - 桌面快捷图标"},
      {"a.exe||说明", "a.exe", "软件", "说明"},
      {"|名字", "软件\\软件.exe", "名字", "软件 - 桌面快捷图标"},
      {"a.exe| |  ", "a.exe", " ", "  "},  // blanks are kept
      {"a.exe|b|c|d", "a.exe", "b", "c"},  // a fourth field is ignored
      {"a.exe|b.lnk|c", "a.exe", "b.lnk", "c"},
      {"C:\\abs\\x.exe", "C:\\abs\\x.exe", "软件", "软件 - 桌面快捷图标"},
  };
  for (const Case& c : cases) {
    ShortcutFields fields = ShortcutFieldsFrom(c.shortcut, "软件");
    EXPECT_EQ(fields.target, c.target) << c.shortcut;
    EXPECT_EQ(fields.name, c.name) << c.shortcut;
    EXPECT_EQ(fields.description, c.description) << c.shortcut;
  }
}

std::set<std::string> existingFiles;
bool InSet(std::string_view path) { return existingFiles.count(std::string(path)) != 0; }

TEST(LaunchCommandLine, QuotesTheShortestPrefixThatNamesAFile) {
  existingFiles = {"C:\\Program Files\\My App\\app.exe", "C:\\Program Files\\My App\\tool one.exe",
                   "C:\\Program Files\\My App\\bin\\run.exe", "C:\\Program.exe"};
  const char* folder = "C:\\Program Files\\My App\\";
  struct Case {
    const char* run;
    const char* line;
  } cases[] = {
      {"app.exe", "\"C:\\Program Files\\My App\\app.exe\""},
      {"app.exe --first run", "\"C:\\Program Files\\My App\\app.exe\" --first run"},
      {"app --flag", "\"C:\\Program Files\\My App\\app\" --flag"},  // Windows adds ".exe"
      {"tool one.exe x", "\"C:\\Program Files\\My App\\tool one.exe\" x"},
      {"bin\\run.exe", "\"C:\\Program Files\\My App\\bin\\run.exe\""},
      {"missing.exe arg", "\"C:\\Program Files\\My App\\missing.exe arg\""},
      {"", "\"C:\\Program Files\\My App\\\""},
  };
  for (const Case& c : cases) EXPECT_EQ(LaunchCommandLine(folder, c.run, InSet), c.line) << c.run;
}

}  // namespace
}  // namespace onesetup

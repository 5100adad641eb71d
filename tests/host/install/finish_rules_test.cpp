// The shortcut fields with their defaults, the quoted launch command line, and where a command
// line's program path ends, in code page 936 and in UTF-16.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "install/finish_rules.h"
#include "install/program_path.h"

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

// The desktop's shell is handed the existing file, with ".exe" added where Windows adds it, and
// the arguments apart; nothing when the path names no file (an empty runAfterInstall names the
// folder itself, which the shell would open as a window).
TEST(LaunchCommandFor, NamesTheProgramFileAndTheArguments) {
  existingFiles = {"C:\\Program Files\\My App\\app.exe", "C:\\Program Files\\My App\\tool one.exe",
                   "C:\\Program Files\\My App\\readme.txt"};
  const char* folder = "C:\\Program Files\\My App\\";
  struct Case {
    const char* run;
    const char* program;
    const char* arguments;
    const char* file;
  } cases[] = {
      {"app.exe", "C:\\Program Files\\My App\\app.exe", "", "C:\\Program Files\\My App\\app.exe"},
      {"app --flag 二", "C:\\Program Files\\My App\\app", "--flag 二", "C:\\Program Files\\My App\\app.exe"},
      {"tool one.exe  x", "C:\\Program Files\\My App\\tool one.exe", " x", "C:\\Program Files\\My App\\tool one.exe"},
      {"readme.txt", "C:\\Program Files\\My App\\readme.txt", "", "C:\\Program Files\\My App\\readme.txt"},
      {"missing.exe arg", "C:\\Program Files\\My App\\missing.exe arg", "", ""},
      {"", "C:\\Program Files\\My App\\", "", ""},
  };
  for (const Case& c : cases) {
    LaunchCommand command = LaunchCommandFor(folder, c.run, InSet);
    EXPECT_EQ(command.program, c.program) << c.run;
    EXPECT_EQ(command.arguments, c.arguments) << c.run;
    EXPECT_EQ(command.programFile, c.file) << c.run;
  }
}

std::set<std::wstring> existingWideFiles;
bool InWideSet(const std::wstring& path) { return existingWideFiles.count(path) != 0; }

// A browser command of the registry as CreateProcess reads it without quotes; its folder may hold
// characters that code page 936 has no form for.
TEST(SplitAtProgram, UnquotedBrowserCommandInUtf16) {
  existingWideFiles = {L"C:\\Program Files\\Jörg Browser\\browse.exe", L"C:\\Tools\\b"};
  struct Case {
    const wchar_t* line;
    size_t end;
    const wchar_t* file;
  } cases[] = {
      {L"C:\\Program Files\\Jörg Browser\\browse.exe -new \"https://a.example/\"", 40,
       L"C:\\Program Files\\Jörg Browser\\browse.exe"},
      {L"C:\\Program Files\\Jörg Browser\\browse -new", 36, L"C:\\Program Files\\Jörg Browser\\browse.exe"},
      {L"C:\\Tools\\b x", 10, L"C:\\Tools\\b"},
      {L"C:\\Missing\\b.exe x", 18, L""},
  };
  for (const Case& c : cases) {
    ProgramSplit<wchar_t> split = SplitAtProgram(std::wstring_view(c.line), 0, InWideSet);
    EXPECT_EQ(split.end, c.end);
    EXPECT_EQ(split.file, c.file);
  }
}

TEST(IsExeFile, EndsInExeInAnyCase) {
  EXPECT_TRUE(IsExeFile(std::string_view("C:\\a\\b.exe")));
  EXPECT_TRUE(IsExeFile(std::wstring_view(L"C:\\a\\B.EXE")));
  EXPECT_TRUE(IsExeFile(std::string_view(".Exe")));
  EXPECT_FALSE(IsExeFile(std::string_view("C:\\a\\readme.txt")));
  EXPECT_FALSE(IsExeFile(std::string_view("C:\\a\\b.exe.txt")));
  EXPECT_FALSE(IsExeFile(std::string_view("exe")));
  EXPECT_FALSE(IsExeFile(std::string_view("C:\\a\\")));
}

}  // namespace
}  // namespace onesetup

// The proposed destination folder, with uninstall entries staged in the registry of the Wine prefix
// and folders made on its drive C:. The prefix is a 64-bit Windows, so both standard folders exist.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "destination/default_folder.h"
#include "pack/run_program_win.h"
#include "platform/files.h"
#include "platform/wide_text.h"
#include "tests/windows/destination/staging.h"

namespace onesetup {
namespace {

using os::QuotedArgument;
using testing::CurrentFolderSetting;
using testing::StagedFolder;
using testing::StagedRegistry;
using testing::Unique;
using testing::Utf8FromCp936;

const std::wstring kUninstallKey = L"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr char kName[] = "OnesetupDestTestApp@";
constexpr char kChineseName[] = "示例软件OnesetupDest@";
constexpr char kStandardFolder[] = "C:\\Program Files (x86)";

std::wstring Wide(std::string_view text) { return platform::WideFromCp936(text).value_or(L"?"); }

enum class View { Only64, Only32 };

struct EarlierInstallation {
  const char* uninstallString;
  View view;
  bool expandable = false;  // a REG_EXPAND_SZ value instead of REG_SZ
};

struct FolderCase {
  const char* what;
  const char* softwareName;
  std::optional<EarlierInstallation> entry;
  std::vector<const char*> folders;
  const char* expected;
};

class DefaultInstallFolder : public ::testing::Test {
 protected:
  // The installer makes its own folder the current one; here it is the root of drive C:, so that a
  // parent of "\" means C:\.
  CurrentFolderSetting currentFolder_{L"C:\\"};
};

// Every key a case may write, in both views, and the value that an empty name reaches on the shared
// Uninstall key itself; removed before and after each case.
std::unique_ptr<StagedRegistry> StageNothingYet() {
  const std::wstring uninstall = kUninstallKey.substr(5);  // without "HKLM\\"
  return std::make_unique<StagedRegistry>(std::vector<testing::RegistryLocation>{
      {HKEY_LOCAL_MACHINE, uninstall + L"\\" + Wide(Unique(kName))},
      {HKEY_LOCAL_MACHINE, uninstall + L"\\" + Wide(Unique(kName)), true},
      {HKEY_LOCAL_MACHINE, uninstall + L"\\" + Wide(Unique(kChineseName))},
      {HKEY_LOCAL_MACHINE, uninstall, false, L"UninstallString"},
  });
}

bool StageUninstallEntry(StagedRegistry& registry, std::string_view softwareName, const EarlierInstallation& entry) {
  std::wstring key = softwareName.empty() ? kUninstallKey : kUninstallKey + L"\\" + Wide(Unique(softwareName));
  std::wstring view = entry.view == View::Only64 ? L" /reg:64" : L" /reg:32";
  std::wstring type = entry.expandable ? L" /t REG_EXPAND_SZ" : L" /t REG_SZ";
  return registry.Add(QuotedArgument(key) + L" /v UninstallString" + type + L" /d " +
                      QuotedArgument(Wide(Unique(entry.uninstallString))) + view);
}

TEST_F(DefaultInstallFolder, ProposesTheStandardFolderOrTheParentOfAnEarlierInstallation) {
  // clang-format off
  const FolderCase cases[] = {
      {"no earlier installation: the second standard folder wins, without a trailing backslash", kName,
       std::nullopt, {}, kStandardFolder},
      {"an earlier installation whose folder exists: its parent, with a trailing backslash", kName,
       EarlierInstallation{"C:\\Program Files (x86)\\OnesetupDestTestApp@\\uninst.exe", View::Only64},
       {"C:\\Program Files (x86)\\OnesetupDestTestApp@"}, "C:\\Program Files (x86)\\"},
      {"an earlier installation outside the standard folders", kName,
       EarlierInstallation{"C:\\OnesetupDest@ Apps\\OnesetupDestTestApp@\\uninst.exe", View::Only64},
       {"C:\\OnesetupDest@ Apps\\OnesetupDestTestApp@"}, "C:\\OnesetupDest@ Apps\\"},
      {"the earlier folder is gone", kName,
       EarlierInstallation{"C:\\OnesetupDest@ Apps\\OnesetupDestTestApp@\\uninst.exe", View::Only64},
       {"C:\\OnesetupDest@ Apps"}, kStandardFolder},
      {"a quoted command: the tested path begins with the quote and finds nothing", kName,
       EarlierInstallation{"\"C:\\Program Files (x86)\\OnesetupDestTestApp@\\uninst.exe\"", View::Only64},
       {"C:\\Program Files (x86)\\OnesetupDestTestApp@"}, kStandardFolder},
      {"the name in other letter case: no match, the parent is \"\\\"", kName,
       EarlierInstallation{"C:\\Program Files (x86)\\ONESETUPDESTTESTAPP@\\uninst.exe", View::Only64},
       {"C:\\Program Files (x86)\\OnesetupDestTestApp@"}, kStandardFolder},
      {"the name in other letter case and a folder of the name at the root of the current drive", kName,
       EarlierInstallation{"C:\\Program Files (x86)\\ONESETUPDESTTESTAPP@\\uninst.exe", View::Only64},
       {"C:\\OnesetupDestTestApp@"}, "\\"},
      {"the name first occurs inside a longer folder name: a plain substring search", kName,
       EarlierInstallation{"C:\\OnesetupDestTestApp@s\\OnesetupDestTestApp@\\uninst.exe", View::Only64},
       {"C:\\OnesetupDestTestApp@s\\OnesetupDestTestApp@", "C:\\OnesetupDestTestApp@"}, "C:\\"},
      {"an empty software name never leaves the standard folder, whatever the registry holds", "",
       EarlierInstallation{"C:\\Program Files (x86)\\uninst.exe", View::Only64}, {}, kStandardFolder},
      // The 32-bit installer's default view is the 32-bit one: it is KEY_WOW64_64KEY that hides
      // the entry (the x86-64 build would pass this row even without the flag).
      {"an entry only in the 32-bit view is not seen", kName,
       EarlierInstallation{"C:\\OnesetupDest@ Apps\\OnesetupDestTestApp@\\uninst.exe", View::Only32},
       {"C:\\OnesetupDest@ Apps\\OnesetupDestTestApp@"}, kStandardFolder},
      {"a Chinese name and folder", kChineseName,
       EarlierInstallation{"C:\\OnesetupDest@ 测试\\示例软件OnesetupDest@\\卸载.exe", View::Only64},
       {"C:\\OnesetupDest@ 测试\\示例软件OnesetupDest@"}, "C:\\OnesetupDest@ 测试\\"},
      // A REG_EXPAND_SZ command means its variables expanded; a REG_SZ one holds them as text. Read
      // from the 64-bit view, the program folders are the 64-bit ones, which the 32-bit installer's
      // environment names ProgramW6432 and CommonProgramW6432.
      {"an expandable command with the program folder", kName,
       EarlierInstallation{"%ProgramFiles%\\OnesetupDestTestApp@\\uninst.exe", View::Only64, true},
       {"C:\\Program Files\\OnesetupDestTestApp@", "C:\\Program Files (x86)\\OnesetupDestTestApp@"},
       "C:\\Program Files\\"},
      {"an expandable command with the common program folder, the name in other letter case", kName,
       EarlierInstallation{"%COMMONprogramfiles%\\OnesetupDestTestApp@\\uninst.exe", View::Only64, true},
       {"C:\\Program Files\\Common Files\\OnesetupDestTestApp@",
        "C:\\Program Files (x86)\\Common Files\\OnesetupDestTestApp@"},
       "C:\\Program Files\\Common Files\\"},
      {"an expandable command with a variable of the same value in both views", kName,
       EarlierInstallation{"%SystemDrive%\\OnesetupDest@ Apps\\OnesetupDestTestApp@\\uninst.exe", View::Only64, true},
       {"C:\\OnesetupDest@ Apps\\OnesetupDestTestApp@"}, "C:\\OnesetupDest@ Apps\\"},
      {"a plain string keeps its variables as text", kName,
       EarlierInstallation{"%SystemDrive%\\OnesetupDest@ Apps\\OnesetupDestTestApp@\\uninst.exe", View::Only64},
       {"C:\\OnesetupDest@ Apps\\OnesetupDestTestApp@"}, kStandardFolder},
      // The last byte of 淺 is the byte of "\", but the parent does not end in "\": one is added.
      {"a parent ending in a character whose second byte is that of \"\\\"", kName,
       EarlierInstallation{"C:\\OnesetupDest@淺\\OnesetupDestTestApp@\\uninst.exe", View::Only64},
       {"C:\\OnesetupDest@淺\\OnesetupDestTestApp@"}, "C:\\OnesetupDest@淺\\"},
  };
  // clang-format on
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(Utf8FromCp936(c.what));
    std::vector<std::unique_ptr<StagedFolder>> folders;
    for (const char* folder : c.folders) {
      folders.push_back(std::make_unique<StagedFolder>(Unique(folder)));
      ASSERT_TRUE(folders.back()->Created()) << Utf8FromCp936(folder);
    }
    std::unique_ptr<StagedRegistry> registry = StageNothingYet();
    if (c.entry) {
      ASSERT_TRUE(StageUninstallEntry(*registry, c.softwareName, *c.entry));
    }
    EXPECT_EQ(Utf8FromCp936(FindDefaultInstallFolder(Unique(c.softwareName))), Utf8FromCp936(Unique(c.expected)));
  }
}

TEST_F(DefaultInstallFolder, FallsBackToTheStandardFolderOnceTheEarlierFolderIsRemoved) {
  std::unique_ptr<StagedRegistry> registry = StageNothingYet();
  ASSERT_TRUE(StageUninstallEntry(*registry, kName,
                                  {"C:\\Program Files (x86)\\OnesetupDestTestApp@\\uninst.exe", View::Only64}));
  StagedFolder earlier(Unique("C:\\Program Files (x86)\\OnesetupDestTestApp@"));
  ASSERT_TRUE(earlier.Created());
  EXPECT_EQ(FindDefaultInstallFolder(Unique(kName)), "C:\\Program Files (x86)\\");
  earlier.Remove();
  EXPECT_EQ(FindDefaultInstallFolder(Unique(kName)), "C:\\Program Files (x86)");
}

}  // namespace
}  // namespace onesetup

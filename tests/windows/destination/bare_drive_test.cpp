// The proposed folder on a drive C: without the standard program folders. The test moves both
// folders aside, so it runs only in a throwaway Wine prefix of its own (see CMakeLists.txt): a
// prefix is recognised by the variable ONESETUP_DESTINATION_SCRATCH_PREFIX that names it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "destination/default_folder.h"
#include "platform/files.h"
#include "tests/windows/destination/staging.h"

namespace onesetup {
namespace {

using testing::CurrentFolderSetting;
using testing::StagedFolder;
using testing::StagedRegistry;

std::wstring Variable(const wchar_t* name) {
  wchar_t value[4096] = {};
  DWORD length = GetEnvironmentVariableW(name, value, 4096);
  return length > 0 && length < 4096 ? std::wstring(value, length) : std::wstring();
}

// A folder moved aside for the life of the object.
class FolderMovedAside {
 public:
  explicit FolderMovedAside(std::wstring folder) : folder_(std::move(folder)), aside_(folder_ + L".moved-aside") {
    moved_ = MoveFileW(folder_.c_str(), aside_.c_str()) != 0;
  }
  FolderMovedAside(const FolderMovedAside&) = delete;
  FolderMovedAside& operator=(const FolderMovedAside&) = delete;
  ~FolderMovedAside() {
    if (moved_) MoveFileW(aside_.c_str(), folder_.c_str());
  }
  bool Moved() const { return moved_; }

 private:
  std::wstring folder_;
  std::wstring aside_;
  bool moved_ = false;
};

TEST(DefaultInstallFolderOnABareDrive, FallsBackStepByStepToTheDriveRoot) {
  // Only where the prefix is the throwaway one named by the variable: never the shared test prefix.
  std::wstring scratch = Variable(L"ONESETUP_DESTINATION_SCRATCH_PREFIX");
  ASSERT_FALSE(scratch.empty()) << "runs only through ctest, in a throwaway prefix";
  ASSERT_EQ(Variable(L"WINEPREFIX"), scratch) << "the Wine prefix is not the throwaway one";

  CurrentFolderSetting currentFolder(L"C:\\");
  constexpr std::string_view kName = "OnesetupDestTestApp";
  ASSERT_EQ(FindDefaultInstallFolder(kName), "C:\\Program Files (x86)");

  FolderMovedAside second(L"C:\\Program Files (x86)");
  ASSERT_TRUE(second.Moved());
  EXPECT_EQ(FindDefaultInstallFolder(kName), "C:\\Program Files");

  FolderMovedAside first(L"C:\\Program Files");
  ASSERT_TRUE(first.Moved());
  ASSERT_EQ(platform::FileExists("C:\\Program Files"), 0);
  // The fallback is not tested for existence, and it keeps its trailing backslash.
  EXPECT_EQ(FindDefaultInstallFolder(kName), "C:\\");

  // An earlier installation is still found without the standard folders.
  const std::wstring key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\OnesetupDestTestApp";
  StagedRegistry registry({{HKEY_LOCAL_MACHINE, key}});
  ASSERT_TRUE(registry.Add(
      L"HKLM\\" + key +
      L" /v UninstallString /t REG_SZ /d \"C:\\OnesetupDest Apps\\OnesetupDestTestApp\\uninst.exe\" /reg:64"));
  StagedFolder earlier("C:\\OnesetupDest Apps\\OnesetupDestTestApp");
  ASSERT_TRUE(earlier.Created());
  EXPECT_EQ(FindDefaultInstallFolder(kName), "C:\\OnesetupDest Apps\\");
}

}  // namespace
}  // namespace onesetup

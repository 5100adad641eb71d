// The temporary archive that another program holds open when the installation deletes it: a
// program of ours opens it as a scanner may (sharing reading and writing, not deletion) just
// before the deletion. No file of the archive's size may stay in the destination.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/installer_state.h"
#include "install/install_sequence.h"
#include "tests/host/install/zip_builder.h"
#include "tests/windows/install/child_process.h"
#include "tests/windows/install/recording_window.h"
#include "tests/windows/install/test_files.h"

namespace onesetup {
namespace {

// The installer's record that these tests fill and hand to the install sequence.
InstallerState testState;

using testing::Child;
using testing::Recorded;
using testing::TempFolder;

constexpr wchar_t kSessionManager[] = L"System\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kPendingValue[] = L"PendingFileRenameOperations";

// The pairs (file, new name) that the system works through at its next start; an empty new name
// deletes the file.
std::vector<std::wstring> PendingRenames() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
  DWORD size = 0;
  std::vector<wchar_t> data;
  if (RegQueryValueExW(key, kPendingValue, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
    data.resize(size / sizeof(wchar_t) + 1);
    RegQueryValueExW(key, kPendingValue, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &size);
  }
  RegCloseKey(key);
  std::vector<std::wstring> strings;
  size_t count = size / sizeof(wchar_t);
  for (size_t at = 0; at < count;) {
    std::wstring one(data.data() + at);
    at += one.size() + 1;
    strings.push_back(one);
  }
  // A multi-string ends with an empty string that is no name.
  if (strings.size() % 2 == 1 && strings.back().empty()) strings.pop_back();
  return strings;
}

bool PendingDeletionOf(const std::wstring& path, const std::vector<std::wstring>& pending) {
  for (size_t i = 0; i + 1 < pending.size(); i += 2)
    if (lstrcmpiW(pending[i].c_str(), (L"\\??\\" + path).c_str()) == 0 && pending[i + 1].empty()) return true;
  return false;
}

// The prefix starts afresh from its template; still, what the test registered is taken back.
void ForgetPendingDeletionOf(const std::wstring& path) {
  std::vector<std::wstring> pending = PendingRenames();
  std::wstring kept;
  for (size_t i = 0; i + 1 < pending.size(); i += 2) {
    if (lstrcmpiW(pending[i].c_str(), (L"\\??\\" + path).c_str()) == 0) continue;
    kept += pending[i] + L'\0' + pending[i + 1] + L'\0';
  }
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  if (kept.empty()) {
    RegDeleteValueW(key, kPendingValue);
  } else {
    kept += L'\0';
    RegSetValueExW(key, kPendingValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(kept.data()),
                   static_cast<DWORD>(kept.size() * sizeof(wchar_t)));
  }
  RegCloseKey(key);
}

// -1 when the file is not there.
int64_t SizeOf(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

TEST(UnpackArchive, AnArchiveHeldOpenWithoutDeleteSharingLeavesNoPackageSizedFile) {
  testing::ClearRecorded();
  TempFolder folder("held");
  testState.softwareName = "软件";
  testState.helpPageUrl = "https://example.invalid/help";
  std::string archive = testing::BuildZip({testing::FileEntry("软件.exe", std::string(200000, 'p'))}).bytes;
  testState.installerArchive = SliceOfMemory(archive);
  const std::wstring archivePath = testing::Wide(folder / "软件安装包文件.zip");
  const std::wstring eventName = L"onesetup-archive-held-" + std::to_wstring(GetCurrentProcessId());
  HANDLE held = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
  ASSERT_TRUE(held);
  std::unique_ptr<Child> holder;
  bool holding = false, deletionRefused = false;
  // The last line before the archive is deleted: the holder opens it then.
  Recorded().afterLog = [&](std::string_view line) {
    if (line != "正在解压完毕！") return;
    Text program = testing::Narrow(testing::ExecutableFolder() + L"install_test_program.exe");
    holder = std::make_unique<Child>(program, L"hold \"" + archivePath + L"\" " + eventName);
    holding = holder->started() && WaitForSingleObject(held, 60000) == WAIT_OBJECT_0;
    // The system refuses deletion while the holder has the file: an open for deletion fails.
    HANDLE forDeletion =
        CreateFileW(archivePath.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    deletionRefused = forDeletion == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION;
    if (forDeletion != INVALID_HANDLE_VALUE) CloseHandle(forDeletion);
  };
  UnpackArchive(testState, folder.path());
  Recorded().afterLog = nullptr;
  std::vector<std::wstring> pending = PendingRenames();
  ForgetPendingDeletionOf(archivePath);
  CloseHandle(held);
  ASSERT_TRUE(holding);
  ASSERT_TRUE(deletionRefused);
  EXPECT_EQ(testState.installOk, 1);
  // Nothing new is said.
  EXPECT_EQ(Recorded().logLines,
            (std::vector<std::string>{"正在提取文件。。。", "正在解压文件。。。", "正在解压完毕！"}));
  EXPECT_TRUE(Recorded().openedPages.empty());
  // The name stays while the holder has it, without the archive's bytes; it goes when the system
  // next starts (the test runs as an administrator: Wine's user is one).
  EXPECT_EQ(SizeOf(archivePath), 0);
  EXPECT_TRUE(PendingDeletionOf(archivePath, pending));
  EXPECT_FALSE(holder->EndsWithin(0)) << "the holder ended early, exit code " << holder->ExitCode();
}

}  // namespace
}  // namespace onesetup

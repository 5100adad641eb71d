// The desktop shortcut read back through the shell link object, and the finishing step run in a
// process of its own (it ends its process): shortcut defaults, log lines, exit code and launch.
#include <gtest/gtest.h>
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/launch.h"
#include "platform/launch_way.h"
#include "platform/shell_link.h"
#include "tests/windows/install/test_files.h"

namespace onesetup {
namespace {

using testing::TempFolder;
using testing::Wide;

struct LinkContents {
  bool loaded = false;
  std::wstring target, targetFromItems, description, arguments, workingFolder;
  uint32_t storedShowCommand = 0;  // the ShowCommand field of the file's header
};

std::string ReadBytes(const std::wstring& path) {
  std::string bytes;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
  CloseHandle(file);
  return bytes;
}

LinkContents ReadLink(const std::wstring& path) {
  LinkContents contents;
  std::string bytes = ReadBytes(path);
  if (bytes.size() >= 0x40)
    contents.storedShowCommand =
        static_cast<unsigned char>(bytes[0x3C]) | (static_cast<unsigned char>(bytes[0x3D]) << 8);
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return contents;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    if (SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
      contents.loaded = true;
      wchar_t buffer[1024] = {};
      link->GetPath(buffer, 1024, nullptr, SLGP_RAWPATH);
      contents.target = buffer;
      PIDLIST_ABSOLUTE items = nullptr;
      if (SUCCEEDED(link->GetIDList(&items)) && items) {
        wchar_t fromItems[MAX_PATH] = {};
        if (SHGetPathFromIDListW(items, fromItems)) contents.targetFromItems = fromItems;
        CoTaskMemFree(items);
      }
      buffer[0] = 0;
      link->GetDescription(buffer, 1024);
      contents.description = buffer;
      buffer[0] = 0;
      link->GetArguments(buffer, 1024);
      contents.arguments = buffer;
      buffer[0] = 0;
      link->GetWorkingDirectory(buffer, 1024);
      contents.workingFolder = buffer;
    }
    file->Release();
  }
  link->Release();
  return contents;
}

// The target as the link's item list gives it, and as GetPath gives it. Wine's GetPath answers
// from the link's location block, which Wine writes in the ANSI code page only, so outside code
// page 936 the Chinese characters come back as "?" there although the item list is right.
void ExpectTarget(const LinkContents& link, const std::wstring& expected) {
  EXPECT_EQ(link.targetFromItems, expected);
  if (GetACP() == 936) {
    EXPECT_EQ(link.target, expected);
  }
}

class ComTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(ComTest, CreateShortcutWritesTargetDescriptionAndShowState) {
  TempFolder folder("link");
  Text target = folder / "软件\\软件.exe";
  // The target exists, as after an installation.
  ASSERT_TRUE(CreateDirectoryW(Wide(folder / "软件").c_str(), nullptr));
  ASSERT_TRUE(testing::WriteWholeFile(target, "MZ"));
  ASSERT_EQ(platform::CreateShortcut(Wide(folder / "快捷.lnk"), target, "软件 - 桌面快捷图标"), 1);
  LinkContents link = ReadLink(Wide(folder / "快捷.lnk"));
  ASSERT_TRUE(link.loaded);
  ExpectTarget(link, Wide(target));
  EXPECT_EQ(link.description, Wide("软件 - 桌面快捷图标"));
  // The show state is checked in the file itself: Wine's link object reads a stored SW_SHOW back
  // as SW_SHOWNORMAL, as the link format treats values other than 1, 3 and 7.
  EXPECT_EQ(link.storedShowCommand, static_cast<uint32_t>(SW_SHOW));
  EXPECT_EQ(link.arguments, L"");
  EXPECT_EQ(link.workingFolder, L"");
  // Without any "." in the path, ".lnk" is added.
  ASSERT_EQ(platform::CreateShortcut(Wide(folder / "nodot"), target, std::nullopt), 1);
  EXPECT_TRUE(ReadLink(Wide(folder / "nodot.lnk")).loaded);
  // An existing link is overwritten.
  ASSERT_EQ(platform::CreateShortcut(Wide(folder / "快捷.lnk"), target, "second"), 1);
  EXPECT_EQ(ReadLink(Wide(folder / "快捷.lnk")).description, L"second");
}

TEST(GetSpecialFolder, DesktopEndsInABackslashAndOtherCodesAreEmpty) {
  std::wstring desktop = platform::GetSpecialFolder(platform::kDesktopFolder);
  ASSERT_FALSE(desktop.empty());
  EXPECT_EQ(desktop.back(), L'\\');
  DWORD attributes = GetFileAttributesW(desktop.c_str());
  EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(platform::GetSpecialFolder(5), L"");
}

std::wstring Quote(const std::wstring& text) { return L"\"" + text + L"\""; }

// One argument of a command line: backslashes before the closing quote are doubled, so that a
// folder ending in "\" does not escape the quote.
std::wstring Argument(const std::wstring& text) {
  std::wstring escaped = text;
  size_t trailing = 0;
  while (trailing < escaped.size() && escaped[escaped.size() - 1 - trailing] == L'\\') ++trailing;
  escaped.append(trailing, L'\\');
  return Quote(escaped);
}

struct FinishRun {
  DWORD exitCode = 999;
  std::vector<std::string> calls;  // the recorded window calls in order
};

// Runs the finishing step in the helper program, in the scratch folder as its current folder (as
// the installer runs in its own), and waits for it. The helper's token is taken to have the given
// elevation type (platform/launch_way.h): by default one that is the user's own.
FinishRun RunFinish(std::string_view installFolder, std::string_view softwareName, std::string_view shortcutSpec,
                    std::string_view runAfterInstall, const TempFolder& scratch,
                    int32_t elevation = platform::kTokenElevationDefault) {
  FinishRun run;
  Text logFile = scratch / "finish-log.txt";
  std::wstring line = Quote(testing::ExecutableFolder() + L"install_finish_program.exe") + L" " +
                      Argument(Wide(installFolder)) + L" " + Argument(Wide(softwareName)) + L" " +
                      Argument(Wide(shortcutSpec)) + L" " + Argument(Wide(runAfterInstall)) + L" " +
                      Argument(Wide(logFile)) + L" " + std::to_wstring(elevation);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, Wide(scratch.path()).c_str(), &startup,
                      &info))
    return run;
  WaitForSingleObject(info.hProcess, 30000);
  GetExitCodeProcess(info.hProcess, &run.exitCode);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  std::string log;
  testing::ReadWholeFile(logFile, log);
  size_t start = 0;
  for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
    run.calls.push_back(log.substr(start, end - start));
  return run;
}

std::wstring DesktopFolder() { return platform::GetSpecialFolder(platform::kDesktopFolder); }

TEST_F(ComTest, FinishInstallWritesTheShortcutWithItsDefaultsAndEndsWithZero) {
  TempFolder scratch("finish");
  std::wstring desktop = DesktopFolder();
  ASSERT_FALSE(desktop.empty());
  std::string software = "测试软件" + std::to_string(GetCurrentProcessId());
  Text installFolder = scratch.path();
  struct Case {
    std::string shortcut, linkName, target, description;
  } cases[] = {
      {"", software, software + "\\" + software + ".exe", software + " - 桌面快捷图标"},
      {"bin\\app.exe", software, "bin\\app.exe", software + " - 桌面快捷图标"},
      {"bin\\app.exe||说明", software, "bin\\app.exe", "说明"},
      {"a.exe|" + software + "四|d|ignored", software + "四", "a.exe", "d"},
      {"a.exe|" + software + ".lnk", software + ".lnk", "a.exe", software + " - 桌面快捷图标"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shortcut);
    std::wstring linkPath = desktop + Wide(c.linkName + ".lnk");
    DeleteFileW(linkPath.c_str());
    FinishRun run = RunFinish(installFolder, software, c.shortcut, "", scratch);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.calls, (std::vector<std::string>{"log 正在创建桌面快捷方式图标！",
                                                   "log 安装成功！正在打开软件主程序！", "hide", "pause 1000"}));
    LinkContents link = ReadLink(linkPath);
    EXPECT_TRUE(link.loaded);
    ExpectTarget(link, Wide(installFolder + c.target));
    EXPECT_EQ(link.description, Wide(c.description));
    EXPECT_EQ(link.storedShowCommand, static_cast<uint32_t>(SW_SHOW));
    EXPECT_EQ(link.arguments, L"");
    EXPECT_EQ(link.workingFolder, L"");
    DeleteFileW(linkPath.c_str());
  }
}

// What the started test program wrote: its command line, its current folder and the file name of
// the program that started it. Waits for it: the launch does not wait for the program, and on a
// loaded machine it may take seconds to write.
struct StartRecord {
  std::wstring commandLine, currentFolder, parent;
};

std::optional<StartRecord> WaitForStartRecord(std::string_view file) {
  std::string bytes;
  for (int i = 0; i < 600 && !testing::ReadWholeFile(file, bytes); ++i) Sleep(50);
  std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
  size_t first = text.find(L'\n');
  size_t second = first == std::wstring::npos ? first : text.find(L'\n', first + 1);
  if (second == std::wstring::npos) return std::nullopt;
  return StartRecord{text.substr(0, first), text.substr(first + 1, second - first - 1), text.substr(second + 1)};
}

// The launch: the program receives what follows its path; under a folder with blanks the quoted
// path starts the installed program and never a planted "C:\Program.exe".
TEST(Launch, ProgramUnderAFolderWithBlanksGetsItsArgumentAndNothingPlantedStarts) {
  TempFolder scratch("launch");
  std::wstring program = testing::ExecutableFolder() + L"install_test_program.exe";
  std::string unique = std::to_string(GetCurrentProcessId());
  Text installFolder = "C:\\Program Files\\onesetup launch " + unique + "\\";
  Text planted = "C:\\Program.exe";
  Text plantedMarker = planted + ".started.txt";
  ASSERT_FALSE(testing::Exists(planted)) << "a C:\\Program.exe is already there";
  ASSERT_TRUE(CreateDirectoryW(Wide(installFolder).c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(Wide(installFolder + "bin").c_str(), nullptr));
  ASSERT_TRUE(testing::CopyInto(program, installFolder + "bin\\app.exe"));
  ASSERT_TRUE(testing::CopyInto(program, planted));
  Text marker = scratch / "args.txt";

  // Control: the unquoted command line does start the planted program here. Waiting for it to end
  // (rather than for its file, for a while) leaves nothing of it running into the checks below.
  platform::RunProgram(installFolder + "bin\\app.exe record " + marker, true);
  bool unquotedStartsPlanted = testing::Exists(plantedMarker);
  DeleteFileW(Wide(plantedMarker).c_str());
  DeleteFileW(Wide(marker).c_str());

  FinishRun run = RunFinish(installFolder, "launch" + unique, "bin\\app.exe", "bin\\app.exe record " + marker, scratch);
  EXPECT_EQ(run.exitCode, 0u);
  std::optional<StartRecord> started = WaitForStartRecord(marker);
  ASSERT_TRUE(started);
  EXPECT_EQ(started->commandLine, Quote(Wide(installFolder + "bin\\app.exe")) + L" record " + Wide(marker));
  Sleep(300);
  EXPECT_FALSE(testing::Exists(plantedMarker));
  if (!unquotedStartsPlanted) std::printf("note: this Wine did not start C:\\Program.exe for the unquoted line\n");

  DeleteFileW(Wide(planted).c_str());
  DeleteFileW(Wide(plantedMarker).c_str());
  DeleteFileW((DesktopFolder() + Wide("launch" + unique + ".lnk")).c_str());
  std::wstring folder = Wide(installFolder);
  folder.pop_back();
  testing::RemoveTree(folder);
}

TEST(LaunchWay, OnlyTheElevatedHalfOfASplitTokenStartsThroughTheDesktopShell) {
  struct Case {
    int32_t elevation;
    platform::LaunchWay way;
  } cases[] = {
      {platform::kTokenElevationUnknown, platform::LaunchWay::kOwnProcess},
      {platform::kTokenElevationDefault, platform::LaunchWay::kOwnProcess},
      {platform::kTokenElevationFull, platform::LaunchWay::kDesktopShell},
      {platform::kTokenElevationLimited, platform::LaunchWay::kOwnProcess},
      {4, platform::LaunchWay::kOwnProcess},
      {-1, platform::LaunchWay::kOwnProcess},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::LaunchWayFor(c.elevation), c.way) << c.elevation;
  std::printf("note: this process's token reads as elevation type %d\n", platform::OwnTokenElevationType());
}

// Each way once, the token's elevation type forced: the program gets the same command line and
// starts in the installer's current folder either way; only its parent tells the ways apart. Wine
// runs the desktop's shell in explorer.exe, as Windows does, and answers its whole chain of calls.
TEST(Launch, EachWayStartsTheProgramWithItsArgumentsInTheInstallersFolder) {
  TempFolder scratch("launch-way");
  TempFolder installed("launch-way-installed");
  ASSERT_TRUE(CreateDirectoryW(Wide(installed / "bin").c_str(), nullptr));
  ASSERT_TRUE(testing::CopyInto(testing::ExecutableFolder() + L"install_test_program.exe", installed / "bin\\app.exe"));
  std::wstring installerFolder = Wide(scratch.path());
  installerFolder.pop_back();
  struct Case {
    int32_t elevation;
    const wchar_t* parent;
  } cases[] = {
      {platform::kTokenElevationDefault, L"install_finish_program.exe"},
      {platform::kTokenElevationLimited, L"install_finish_program.exe"},
      {platform::kTokenElevationFull, L"explorer.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elevation);
    Text marker = scratch / ("started-" + std::to_string(c.elevation) + ".txt");
    std::string software = "way" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(c.elevation);
    FinishRun run = RunFinish(installed.path(), software, "bin\\app.exe", "bin\\app.exe record " + marker + " 第二个",
                              scratch, c.elevation);
    EXPECT_EQ(run.exitCode, 0u);
    std::optional<StartRecord> started = WaitForStartRecord(marker);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->commandLine, Quote(Wide(installed / "bin\\app.exe")) + L" record " + Wide(marker) + L" 第二个");
    EXPECT_EQ(started->currentFolder, installerFolder);
    EXPECT_EQ(lstrcmpiW(started->parent.c_str(), c.parent), 0) << testing::Narrow(started->parent);
    DeleteFileW((DesktopFolder() + Wide(software + ".lnk")).c_str());
  }
}

TEST(Launch, EmptyRunAfterInstallStartsNothingAndStillEndsWithZero) {
  TempFolder scratch("empty-run");
  FinishRun run = RunFinish(scratch.path(), "empty" + std::to_string(GetCurrentProcessId()), "", "", scratch);
  EXPECT_EQ(run.exitCode, 0u);
  DeleteFileW((DesktopFolder() + Wide("empty" + std::to_string(GetCurrentProcessId()) + ".lnk")).c_str());
}

}  // namespace
}  // namespace onesetup

// Ending listed processes: real processes of our own test program, started under copied names.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "core/installer_state.h"
#include "install/install_sequence.h"
#include "platform/processes.h"
#include "tests/host/install/zip_builder.h"
#include "tests/windows/install/recording_window.h"
#include "tests/windows/install/test_files.h"

namespace onesetup {
namespace {

using testing::TempFolder;

// A started copy of the test program; ended on destruction if it still runs.
class Child {
 public:
  Child(std::string_view exe, const std::wstring& arguments) {
    std::wstring line = L"\"" + testing::Wide(exe) + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
      CloseHandle(info.hThread);
      process_ = info.hProcess;
      id_ = info.dwProcessId;
    }
  }
  ~Child() {
    if (!process_) return;
    TerminateProcess(process_, 9);
    WaitForSingleObject(process_, 5000);
    CloseHandle(process_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool started() const { return process_ != nullptr; }
  DWORD id() const { return id_; }
  // True when the process ends within `ms`.
  bool EndsWithin(DWORD ms) const { return WaitForSingleObject(process_, ms) == WAIT_OBJECT_0; }
  DWORD ExitCode() const {
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
  }

 private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
};

std::wstring TestProgram() { return testing::ExecutableFolder() + L"install_test_program.exe"; }

// A copy of the test program under a name unique to this run, so that nothing else matches it.
Text ProgramCopy(const TempFolder& folder, std::string_view name) {
  Text path = folder / name;
  EXPECT_TRUE(testing::CopyInto(TestProgram(), path));
  return path;
}

bool Listed(DWORD id) {
  for (const platform::ProcessEntry& entry : platform::ListProcesses())
    if (entry.processId == id) return true;
  return false;
}

class EndProcessesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Under Wine the first process that uses windows starts the desktop; doing it here keeps the
    // children's windows from racing with that start.
    GetDesktopWindow();
    installerState.ownProcessId = static_cast<int32_t>(GetCurrentProcessId());
    name_ = "ost" + std::to_string(GetCurrentProcessId() % 100000) + ".exe";
  }
  std::string name_;
};

TEST_F(EndProcessesTest, ListProcessesSeesAStartedProgramByName) {
  TempFolder folder("list");
  Child child(ProgramCopy(folder, name_), L"wait");
  ASSERT_TRUE(child.started());
  bool found = false;
  for (const platform::ProcessEntry& entry : platform::ListProcesses())
    if (entry.processId == child.id()) found = entry.executableName == name_;
  EXPECT_TRUE(found);
}

TEST_F(EndProcessesTest, TwoInstancesEndedByOneListedName) {
  TempFolder folder("two");
  Text exe = ProgramCopy(folder, name_);
  Child first(exe, L"wait"), second(exe, L"wait");
  ASSERT_TRUE(first.started() && second.started());
  ASSERT_TRUE(Listed(first.id()) && Listed(second.id()));
  EndListedProcesses("nothing-like-this.exe," + name_);
  EXPECT_TRUE(first.EndsWithin(15000));
  EXPECT_TRUE(second.EndsWithin(15000));
  EXPECT_EQ(first.ExitCode(), 0u);
  EXPECT_EQ(second.ExitCode(), 0u);
}

TEST_F(EndProcessesTest, NamesThatDoNotMatchExactlyEndNothing) {
  TempFolder folder("nomatch");
  Child child(ProgramCopy(folder, name_), L"wait");
  ASSERT_TRUE(child.started());
  std::string upper = name_;
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  const std::string lists[] = {
      upper,              // other letter case
      "a.exe, " + name_,  // a blank after the comma
      "a.exe，" + name_,  // a full-width comma does not split
      ",,",               // empty names
      "",
  };
  for (const std::string& list : lists) {
    EndListedProcesses(list);
    EXPECT_FALSE(child.EndsWithin(300)) << list;
  }
}

// Run in a copy of the test program with a name of its own, so that no other process of that
// name exists: it lists its own name and titles a window with it, then exits with 7 if alive.
TEST_F(EndProcessesTest, TheInstallerNeverEndsItself) {
  TempFolder folder("self");
  Child self(ProgramCopy(folder, name_), L"endself");
  ASSERT_TRUE(self.started());
  ASSERT_TRUE(self.EndsWithin(10000));
  EXPECT_EQ(self.ExitCode(), 7u);
}

TEST_F(EndProcessesTest, AWindowTitledLikeTheNameMakesItsProcessTheTarget) {
  TempFolder folder("title");
  Child target(ProgramCopy(folder, name_), L"wait");
  Child titled(ProgramCopy(folder, "titled-" + name_), L"window " + testing::Wide(name_));
  ASSERT_TRUE(target.started() && titled.started());
  // A new Wine process can take seconds to show its first window on a loaded machine.
  bool windowShown = false;
  for (int i = 0; i < 600 && !windowShown; ++i) {
    windowShown = FindWindowW(nullptr, testing::Wide(name_).c_str()) != nullptr;
    if (!windowShown) Sleep(50);
  }
  ASSERT_TRUE(windowShown);
  EndListedProcesses(name_);
  EXPECT_TRUE(titled.EndsWithin(15000));
  EXPECT_FALSE(target.EndsWithin(300));
}

TEST(RunInstall, LogsEndsProcessesPausesAndUnpacks) {
  testing::ClearRecorded();
  TempFolder folder("run");
  installerState.processesToEnd = "";
  installerState.softwareName = "x";
  std::string archive = testing::BuildZip({testing::FileEntry("a.txt", "a")}).bytes;
  installerState.installerArchive = SliceOfMemory(archive);
  RunInstall(folder.path());
  EXPECT_EQ(testing::Recorded().sequence,
            (std::vector<std::string>{"log 正在准备安装。。。", "pause 3000", "log 正在提取文件。。。",
                                      "log 正在解压文件。。。", "log 正在解压完毕！"}));
  EXPECT_EQ(installerState.installOk, 1);
}

}  // namespace
}  // namespace onesetup

// Ending listed processes: real processes of our own test program, started under copied names.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/installer_state.h"
#include "install/install_sequence.h"
#include "platform/processes.h"
#include "tests/host/install/zip_builder.h"
#include "tests/windows/install/child_process.h"
#include "tests/windows/install/recording_window.h"
#include "tests/windows/install/test_files.h"

namespace onesetup {
namespace {

// The installer's record that these tests fill and hand to the install sequence.
InstallerState testState;

using testing::Child;
using testing::TempFolder;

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
    testState.ownProcessId = static_cast<int32_t>(GetCurrentProcessId());
    name_ = "ost" + std::to_string(GetCurrentProcessId() % 100000) + ".exe";
  }
  std::string name_;
};

TEST_F(EndProcessesTest, ListProcessesSeesAStartedProgramByNameInOurSession) {
  TempFolder folder("list");
  Child child(ProgramCopy(folder, name_), L"wait");
  ASSERT_TRUE(child.started());
  bool found = false;
  std::optional<uint32_t> session;
  for (const platform::ProcessEntry& entry : platform::ListProcesses()) {
    if (entry.processId != child.id()) continue;
    found = entry.executableName == name_;
    session = entry.sessionId;
  }
  EXPECT_TRUE(found);
  ASSERT_TRUE(platform::OwnSessionId().has_value());
  EXPECT_EQ(session, platform::OwnSessionId());
}

// The choice among the processes of one name. Wine runs every process in one session, so the rule
// for other sessions and for sessions that cannot be read is shown here, on the choice itself.
TEST(ChooseProcessToEnd, OnlyAProcessOfTheCallersOwnKnownSession) {
  using platform::EndCandidate;
  constexpr uint32_t kSelf = 100;
  const std::optional<uint32_t> kOwn = 1, kUnknown;
  struct {
    const char* why;
    std::vector<EndCandidate> candidates;
    std::optional<uint32_t> own;
    uint32_t chosen;
  } cases[] = {
      {"the first of our session", {{7, 1, false}, {8, 1, false}}, kOwn, 7},
      {"another session is passed over", {{7, 0, false}, {8, 2, false}, {9, 1, false}}, kOwn, 9},
      {"a session that cannot be read is passed over", {{7, kUnknown, false}, {8, 1, false}}, kOwn, 8},
      {"our own session unknown: nothing", {{7, 1, false}, {8, kUnknown, false}}, kUnknown, 0},
      {"only other sessions: nothing", {{7, 0, false}, {8, 3, false}}, kOwn, 0},
      {"ourselves, then one that ended, are passed over", {{kSelf, 1, false}, {7, 1, true}, {8, 1, false}}, kOwn, 8},
      {"no process of the name", {}, kOwn, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::ChooseProcessToEnd(c.candidates, kSelf, c.own), c.chosen) << c.why;
  EXPECT_TRUE(platform::MayEndInSession(0, 0));
  EXPECT_FALSE(platform::MayEndInSession(1, 0));
  EXPECT_FALSE(platform::MayEndInSession(kUnknown, kUnknown));
}

TEST_F(EndProcessesTest, TwoInstancesEndedByOneListedName) {
  TempFolder folder("two");
  Text exe = ProgramCopy(folder, name_);
  Child first(exe, L"wait"), second(exe, L"wait");
  ASSERT_TRUE(first.started() && second.started());
  ASSERT_TRUE(Listed(first.id()) && Listed(second.id()));
  EndListedProcesses("nothing-like-this.exe," + name_, testState.ownProcessId);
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
    EndListedProcesses(list, testState.ownProcessId);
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
  EndListedProcesses(name_, testState.ownProcessId);
  EXPECT_TRUE(titled.EndsWithin(15000));
  EXPECT_FALSE(target.EndsWithin(300));
}

TEST(RunInstall, LogsEndsProcessesPausesAndUnpacks) {
  testing::ClearRecorded();
  TempFolder folder("run");
  testState.processesToEnd = "";
  testState.softwareName = "x";
  std::string archive = testing::BuildZip({testing::FileEntry("a.txt", "a")}).bytes;
  testState.installerArchive = SliceOfMemory(archive);
  RunInstall(testState, folder.path());
  EXPECT_EQ(testing::Recorded().sequence,
            (std::vector<std::string>{"log 正在准备安装。。。", "pause 3000", "log 正在提取文件。。。",
                                      "log 正在解压文件。。。", "log 正在解压完毕！"}));
  EXPECT_EQ(testState.installOk, 1);
}

}  // namespace
}  // namespace onesetup

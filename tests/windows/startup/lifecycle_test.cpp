// The ends of the program: the shutdown routine runs exactly once on every end but a fatal error;
// the end cleanup (deleting a temporary file) runs on every end.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/wide_text.h"
#include "tests/driver/driver.h"

namespace onesetup {
namespace {

std::wstring ProbePath() { return driver::WindowsPathOfHostFile(ONESETUP_PROBE_PATH); }

std::string ReadLog(const std::wstring& folder) {
  std::ifstream in(std::filesystem::path(folder + L"\\shutdown-log.txt"));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Lifecycle, ShutdownRoutineRunsOnceOnEveryEndButAFatalError) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  struct {
    const wchar_t* action;
    DWORD exitCode;
    const char* log;
    const char* fatalText;  // the fatal error box's text, or null when none may appear
  } cases[] = {
      {L"exit", 7, "shutdown\n", nullptr},
      {L"exit-twice", 9, "shutdown\n", nullptr},
      {L"return", 0, "shutdown\n", nullptr},
      {L"fatal", static_cast<DWORD>(-1), "", "运行时出错!\r\n\r\n错误代码：5\r\n\r\n错误信息：probe\r\n"},
      // Exhausted memory: the size asked for, shown as a signed 32-bit number.
      {L"no-memory", static_cast<DWORD>(-1), "", "运行时出错!\r\n\r\n错误信息：分配 -16 字节内存失败!\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(driver::Utf8(c.action));
    std::wstring folder = std::wstring(temp) + L"onesetup-lifecycle-" + c.action;
    CreateDirectoryW(folder.c_str(), nullptr);
    DeleteFileW((folder + L"\\shutdown-log.txt").c_str());
    // The probe makes its own folder current; run it from a copy inside the case's folder.
    std::wstring probe = folder + L"\\probe.exe";
    ASSERT_TRUE(CopyFileW(ProbePath().c_str(), probe.c_str(), FALSE));
    auto process = driver::Process::Start(probe, c.action);
    ASSERT_TRUE(process);
    if (c.fatalText) {
      auto box = driver::WaitForMessageBox(process->Id(), 15000);
      ASSERT_TRUE(box);
      EXPECT_EQ(box->title, platform::WideFromCp936("错误").value());
      EXPECT_EQ(box->text, platform::WideFromCp936(c.fatalText).value());
      driver::ConfirmMessageBox(*box);
    }
    EXPECT_EQ(process->WaitForExit(15000), c.exitCode);
    EXPECT_EQ(ReadLog(folder), c.log);
    EXPECT_EQ(GetFileAttributesW((folder + L"\\leftover.tmp").c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileW((folder + L"\\shutdown-log.txt").c_str());
    DeleteFileW(probe.c_str());
    RemoveDirectoryW(folder.c_str());
  }
}

// The window's thread waiting for a worker, as the start-up waits for the package check (seconds
// for a package of gigabytes): a message sent to its window meanwhile is answered while the worker
// still runs, so that the sender (a program broadcasting a changed setting, say) does not wait for
// the check; a posted message stays queued for the message loop.
TEST(Lifecycle, WaitForAWorkerAnswersSentMessagesAndKeepsPostedOnes) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring folder = std::wstring(temp) + L"onesetup-lifecycle-wait-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  std::wstring probe = folder + L"\\probe.exe";
  ASSERT_TRUE(CopyFileW(ProbePath().c_str(), probe.c_str(), FALSE));
  std::wstring eventName = L"onesetup-worker-release-" + std::to_wstring(GetCurrentProcessId());
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
  ASSERT_TRUE(release);
  {
    auto process = driver::Process::Start(probe, L"wait-worker " + eventName);
    ASSERT_TRUE(process);
    std::wstring title = L"lifecycle probe " + std::to_wstring(process->Id());
    HWND window = nullptr;
    for (int i = 0; i < 600 && !window; ++i) {
      for (HWND candidate : driver::TopLevelWindows(process->Id(), false))
        if (driver::CaptionOf(candidate) == title) window = candidate;
      if (!window) Sleep(50);
    }
    ASSERT_TRUE(window);
    const UINT sent = RegisterWindowMessageW(L"onesetup-probe-sent");
    for (DWORD_PTR i = 0; i < 2; ++i) {
      DWORD_PTR answer = 0;
      ASSERT_NE(SendMessageTimeoutW(window, sent, 0, 0, SMTO_NORMAL, 30000, &answer), 0) << "message " << i;
      EXPECT_EQ(answer, 0x5E17 + i);
    }
    // Answered during the wait: the worker ends only now.
    EXPECT_FALSE(process->WaitForExit(0).has_value());
    SetEvent(release);
    EXPECT_EQ(process->WaitForExit(15000), 7u);
  }
  CloseHandle(release);
  DeleteFileW(probe.c_str());
  DeleteFileW((folder + L"\\shutdown-log.txt").c_str());
  RemoveDirectoryW(folder.c_str());
}

}  // namespace
}  // namespace onesetup

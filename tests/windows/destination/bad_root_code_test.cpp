// A root code outside 1..5 is a fatal error: seen from outside, the "错误" box with the error code 9
// and the code that was asked for, then the end of the process with exit code -1.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/fatal_message.h"
#include "platform/wide_text.h"
#include "tests/driver/driver.h"

namespace onesetup {
namespace {

using driver::Process;

std::wstring ProgramPath() { return driver::WindowsPathOfHostFile(ONESETUP_BAD_ROOT_CODE_PATH); }

TEST(BadRootCode, EndsTheProcessWithMinusOneAfterTheErrorBox) {
  struct {
    const wchar_t* arguments;
    const char* code;
  } const cases[] = {
      {L"root 9", "9"},
      {L"root 0", "0"},
      {L"exists 6", "6"},
      {L"read -1", "-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(driver::Utf8(c.arguments));
    auto process = Process::Start(ProgramPath(), c.arguments);
    ASSERT_TRUE(process);
    auto box = driver::WaitForMessageBox(process->Id(), 60000);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->title, platform::WideForDisplay("错误"));
    EXPECT_EQ(box->text, platform::WideForDisplay(FatalErrorMessage(9, ConcatText("无效的注册表根键代码 ", c.code))));
    // The box is still up: the process waits for it.
    EXPECT_TRUE(process->IsRunning());
    ASSERT_TRUE(driver::ConfirmMessageBox(*box));
    EXPECT_EQ(process->WaitForExit(60000), static_cast<DWORD>(-1));
  }
}

TEST(BadRootCode, AValidCodeShowsNoBox) {
  for (const wchar_t* arguments : {L"root 1", L"root 5", L"exists 4", L"read 4"}) {
    SCOPED_TRACE(driver::Utf8(arguments));
    auto process = Process::Start(ProgramPath(), arguments);
    ASSERT_TRUE(process);
    EXPECT_EQ(process->WaitForExit(60000), 0u);
  }
}

}  // namespace
}  // namespace onesetup

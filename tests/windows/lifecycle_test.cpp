#include <gtest/gtest.h>
#include <windows.h>

#include "core/lifecycle.h"
#include "platform/wide_text.h"

namespace onesetup {
namespace {

TEST(FatalErrorMessage, ListsCodeAndMessageWhenPresent) {
  EXPECT_EQ(FatalErrorMessage(0, ""), "运行时出错!\r\n\r\n");
  EXPECT_EQ(FatalErrorMessage(9, "bad root"), "运行时出错!\r\n\r\n错误代码：9\r\n\r\n错误信息：bad root\r\n");
  EXPECT_EQ(FatalErrorMessage(-3, ""), "运行时出错!\r\n\r\n错误代码：-3\r\n\r\n");
  EXPECT_EQ(FatalErrorMessage(0, "分配 5 字节内存失败!"), "运行时出错!\r\n\r\n错误信息：分配 5 字节内存失败!\r\n");
}

TEST(WideText, ConvertsCodePage936BothWaysAndRefusesWhatItCannotHold) {
  EXPECT_EQ(platform::WideFromCp936("安装").value_or(L"?"), L"\u5B89\u88C5");
  EXPECT_EQ(platform::Cp936FromWide(L"\u5B89\u88C5").value_or("?"), "安装");
  EXPECT_FALSE(platform::Cp936FromWide(L"\u0E01"));    // Thai: no code-page-936 form
  EXPECT_FALSE(platform::Cp936FromWide(L"a\uD55Cb"));  // Hangul syllable
  EXPECT_FALSE(platform::Cp936FromWide(L"\U0001F600"));
  EXPECT_EQ(platform::WideFromCp936("").value_or(L"?"), L"");
}

}  // namespace
}  // namespace onesetup

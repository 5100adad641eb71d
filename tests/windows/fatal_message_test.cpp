// The text of the fatal error's message box.
#include <gtest/gtest.h>

#include "core/fatal_message.h"

namespace onesetup {
namespace {

TEST(FatalErrorMessage, ListsCodeAndMessageWhenPresent) {
  EXPECT_EQ(FatalErrorMessage(0, ""), "运行时出错!\r\n\r\n");
  EXPECT_EQ(FatalErrorMessage(9, "bad root"), "运行时出错!\r\n\r\n错误代码：9\r\n\r\n错误信息：bad root\r\n");
  EXPECT_EQ(FatalErrorMessage(-3, ""), "运行时出错!\r\n\r\n错误代码：-3\r\n\r\n");
  EXPECT_EQ(FatalErrorMessage(0, "分配 5 字节内存失败!"), "运行时出错!\r\n\r\n错误信息：分配 5 字节内存失败!\r\n");
}

}  // namespace
}  // namespace onesetup

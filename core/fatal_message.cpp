/*
 * Builds the fatal-error box's text: a fixed heading, then code and message lines only when
 * present.
 */
#include "core/fatal_message.h"

namespace onesetup {

Text FatalErrorMessage(int32_t errorCode, std::string_view message) {
  Text text = "运行时出错!\r\n\r\n";
  if (errorCode != 0) text = ConcatText(text, "错误代码：", ToText(errorCode), "\r\n\r\n");
  if (!TextEquals(message, "")) text = ConcatText(text, "错误信息：", message, "\r\n");
  return text;
}

}  // namespace onesetup

// The text of the fatal-error box. Portable, so that the tests can check it anywhere.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/text.h"

namespace onesetup {

// "运行时出错!", then the code when it is not 0 and the message when it is not empty.
Text FatalErrorMessage(int32_t errorCode, std::string_view message);

}  // namespace onesetup

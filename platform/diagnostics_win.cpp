#include <windows.h>

#include <string>

#include "platform/diagnostics.h"

namespace onesetup::platform {

uint32_t LastSystemError() { return GetLastError(); }

void TraceLine(std::string_view line) {
  std::string text = "onesetup: ";
  text.append(line);
  text.push_back('\n');
  OutputDebugStringA(text.c_str());
}

}  // namespace onesetup::platform

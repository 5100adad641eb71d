#include "platform/files.h"

#include <windows.h>

#include "platform/handles_win.h"
#include "platform/wide_text.h"

namespace onesetup::platform {

int32_t FileExists(std::string_view path) {
  // A zero byte would cut the path short at the Windows boundary and test another path.
  if (path.empty() || path.find('\0') != std::string_view::npos) return 0;
  std::optional<std::wstring> widePath = WideFromCp936(path);
  if (!widePath) return 0;
  WIN32_FIND_DATAW found;
  FindHandle search(FindFirstFileW(widePath->c_str(), &found));
  return search ? 1 : 0;
}

}  // namespace onesetup::platform

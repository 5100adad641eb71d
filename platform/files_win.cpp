#include "platform/files.h"

#include <windows.h>

#include "platform/file_path.h"
#include "platform/handles_win.h"

namespace onesetup::platform {

int32_t FileExists(std::string_view path) {
  std::optional<std::wstring> widePath = FilePath(path);
  if (!widePath) return 0;
  WIN32_FIND_DATAW found;
  FindHandle search(FindFirstFileW(widePath->c_str(), &found));
  return search ? 1 : 0;
}

}  // namespace onesetup::platform

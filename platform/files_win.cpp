#include "platform/files.h"

#include <windows.h>

#include "platform/wide_text.h"

namespace onesetup::platform {
namespace {

class FindHandle {
 public:
  explicit FindHandle(HANDLE handle) : handle_(handle) {}
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  ~FindHandle() {
    if (IsValid()) FindClose(handle_);
  }
  bool IsValid() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

}  // namespace

int32_t FileExists(std::string_view path) {
  // A zero byte would cut the path short at the Windows boundary and test another path.
  if (path.empty() || path.find('\0') != std::string_view::npos) return 0;
  std::optional<std::wstring> widePath = WideFromCp936(path);
  if (!widePath) return 0;
  WIN32_FIND_DATAW found;
  FindHandle search(FindFirstFileW(widePath->c_str(), &found));
  return search.IsValid() ? 1 : 0;
}

}  // namespace onesetup::platform

#include "pack/stub_location.h"

#include <cstdlib>
#include <system_error>

#include "pack/file_io.h"

namespace onesetup {

namespace fs = std::filesystem;

fs::path LocateStub(const std::string& fromCommandLine, const char* argv0) {
  if (!fromCommandLine.empty()) return fileio::PathFromUtf8(fromCommandLine);
  if (const char* fromEnvironment = std::getenv("ONESETUP_STUB"); fromEnvironment && *fromEnvironment)
    return fromEnvironment;
  std::error_code code;
  fs::path beside = fs::absolute(fileio::PathFromUtf8(argv0 ? argv0 : ""), code).parent_path() / "onesetup-stub.exe";
  if (!code && fs::is_regular_file(beside, code)) return beside;
  return ONESETUP_DEFAULT_STUB;
}

}  // namespace onesetup

#include "pack/stub_location.h"

#include <cstdlib>
#include <system_error>
#include <vector>

#include "pack/file_io.h"

namespace onesetup {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStubName = "onesetup-stub.exe";

// The places an installed builder keeps its stub, first the Linux layout, then the archive's.
std::vector<fs::path> PlacesBeside(const fs::path& builder) {
  std::vector<fs::path> places;
  if (builder.empty()) return places;
  fs::path folder = builder.parent_path();
  places.push_back((folder.parent_path() / "lib" / "onesetup" / kStubName).lexically_normal());
  places.push_back(folder / kStubName);
  return places;
}

}  // namespace

std::optional<fs::path> LocateStub(const std::string& fromCommandLine, const fs::path& builder, std::string& error) {
  if (!fromCommandLine.empty()) return fileio::PathFromUtf8(fromCommandLine);
  if (const char* fromEnvironment = std::getenv("ONESETUP_STUB"); fromEnvironment && *fromEnvironment)
    return fileio::PathFromUtf8(fromEnvironment);
  std::vector<fs::path> places = PlacesBeside(builder);
  places.emplace_back(ONESETUP_DEFAULT_STUB);
  std::string looked;
  for (const fs::path& place : places) {
    std::error_code code;
    if (fs::is_regular_file(place, code)) return place;
    looked += (looked.empty() ? "" : ", ") + fileio::Utf8FromPath(place);
  }
  error = "no installer stub: looked at " + looked + "; give one with --stub or ONESETUP_STUB";
  return std::nullopt;
}

}  // namespace onesetup

// The payload folder as the archive will hold it: every file and folder below it, checked against
// what the installer and Windows accept, in the archive's order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace onesetup::payload {

struct Entry {
  std::string name;       // in the archive: code page 936, "/" between levels, a folder's ends in "/"
  std::string shownName;  // the same in UTF-8, for messages and listings
  std::filesystem::path source;
  bool isFolder = false;
  uint64_t size = 0;
  int64_t modified = 0;  // Unix seconds
};

struct Listing {
  std::vector<Entry> entries;
  uint64_t fileBytes = 0;
  size_t files = 0;
  size_t folders = 0;
  std::vector<std::string> topFiles;  // files beside the top folders (UTF-8): they land in the destination itself
  std::vector<std::pair<std::string, std::string>> excluded;  // paths left out (UTF-8) and the pattern that did
};

// The archive's order: at every level the folders first, each followed by its contents, then the
// files, each group sorted by the bytes of its names. So every folder's entry precedes what it
// holds. The first entry must be a folder: a payload without a folder at its top is refused, as
// the installer extracts into the standard program folder unless the user picks another.
// Paths that an `exclude` pattern matches are left out with all they hold (see pack/exclude.h).
std::optional<Listing> ScanFolder(const std::filesystem::path& root, std::string& error,
                                  const std::vector<std::string>& exclude = {});

// Why Windows or the installer would refuse `name` (one level, UTF-8), or empty when it is fine:
// "." and "..", characters Windows does not allow in names (\ / : * ? " < > | and controls), a
// trailing blank or dot, reserved device names (CON, NUL, COM1, ...), invalid UTF-8 and
// characters code page 936 cannot hold.
std::string NameProblem(std::string_view name);

}  // namespace onesetup::payload

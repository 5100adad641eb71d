// Payload files and folders left out of the archive by glob patterns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace onesetup::payload {

// Left out unless the manifest's exclude list is given empty: version-control folders, the
// desktop's own files and editor backups.
inline const std::vector<std::string> kDefaultExcludes = {".git",      ".svn", ".hg",   ".bzr",   "CVS", ".DS_Store",
                                                          "Thumbs.db", "*~",   "*.swp", ".*.swp", "#*#"};

// `*` stands for any run of characters but "/", `?` for one character (UTF-8 bytes compared).
bool GlobMatches(std::string_view pattern, std::string_view text);

// The pattern that leaves out `relative` (the path below the payload folder, "/" between levels,
// UTF-8): a pattern without "/" is matched against the last name, one with "/" against the whole
// path. Empty when none does.
std::string ExcludedBy(const std::vector<std::string>& patterns, std::string_view relative);

}  // namespace onesetup::payload

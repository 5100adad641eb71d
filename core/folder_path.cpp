/*
 * Decides path endings by characters, not bytes, so a two-byte character's trailing 0x5C is no
 * separator.
 */
#include "core/folder_path.h"

namespace onesetup {

bool EndsWithBackslashCharacter(std::string_view path) {
  bool last = false;
  for (size_t i = 0; i < path.size(); ++i) {
    // Skips the trail byte: for 9C 5C the result stays false.
    if (IsCp936LeadByte(static_cast<unsigned char>(path[i])) && i + 1 < path.size()) {
      last = false;
      ++i;
    } else {
      last = path[i] == '\\';
    }
  }
  return last;
}

Text FolderWithBackslash(std::string_view folder) {
  Text result(folder);
  if (!EndsWithBackslashCharacter(folder)) result += '\\';
  return result;
}

}  // namespace onesetup

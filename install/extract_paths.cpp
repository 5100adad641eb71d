#include "install/extract_paths.h"

#include <cmath>

namespace onesetup {

Text InstallFolderFrom(std::string_view folder) {
  Text result(folder);
  if (result.empty() || result.back() != '\\') result += '\\';
  return result;
}

bool EndsWithBackslashCharacter(std::string_view text) {
  bool last = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) {
      last = false;
      ++i;
    } else {
      last = text[i] == '\\';
    }
  }
  return last;
}

Text EntryTargetPath(std::string_view destination, std::string_view entryName) {
  Text target(destination);
  if (!EndsWithBackslashCharacter(destination)) target += '\\';
  size_t start = target.size();
  target.append(entryName);
  for (size_t i = start; i < target.size(); ++i)
    if (target[i] == '/') target[i] = '\\';
  return target;
}

std::vector<Text> FolderPathPrefixes(std::string_view path) {
  Text full(path);
  if (!EndsWithBackslashCharacter(full)) full += '\\';
  std::vector<Text> prefixes;
  for (size_t i = 0; i < full.size(); ++i) {
    if (static_cast<unsigned char>(full[i]) >= 0x80) {
      ++i;
      continue;
    }
    if (full[i] == '\\') prefixes.push_back(full.substr(0, i + 1));
  }
  return prefixes;
}

int32_t ExtractionPercent(uint32_t current, uint32_t total) {
  if (total == 0) return 0;
  // Rounded to double at each step, so that the 32-bit build (x87) gives the same values.
  volatile double ratio = static_cast<double>(current) / static_cast<double>(total);
  volatile double percent = ratio * 100.0;
  return static_cast<int32_t>(std::trunc(percent));
}

}  // namespace onesetup

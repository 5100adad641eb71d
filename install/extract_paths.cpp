#include "install/extract_paths.h"

#include <cmath>

namespace onesetup {

Text InstallFolderFrom(std::string_view folder) { return FolderWithBackslash(folder); }

Text EntryTargetPath(std::string_view destination, std::string_view entryName) {
  Text target = FolderWithBackslash(destination);
  size_t start = target.size();
  target.append(entryName);
  for (size_t i = start; i < target.size(); ++i)
    if (target[i] == '/') target[i] = '\\';
  return target;
}

std::vector<Text> FolderPathPrefixes(std::string_view path) {
  Text full = FolderWithBackslash(path);
  std::vector<Text> prefixes;
  for (size_t i = 0; i < full.size(); ++i) {
    if (IsCp936LeadByte(static_cast<unsigned char>(full[i]))) {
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

int32_t DecodedPercent(uint64_t decoded, uint64_t total) {
  if (total == 0) return 0;
  if (decoded >= total) return 100;
  volatile double ratio = static_cast<double>(decoded) / static_cast<double>(total);
  volatile double percent = ratio * 100.0;
  return static_cast<int32_t>(std::trunc(percent));
}

}  // namespace onesetup

#include "pack/exclude.h"

#include <cstddef>

namespace onesetup::payload {

bool GlobMatches(std::string_view pattern, std::string_view text) {
  // Iterative matching with one backtrack point for the last `*`.
  size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t]) && (pattern[p] != '?' || text[t] != '/')) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos && text[resume] != '/') {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string ExcludedBy(const std::vector<std::string>& patterns, std::string_view relative) {
  std::string_view last = relative.substr(relative.rfind('/') == std::string_view::npos ? 0 : relative.rfind('/') + 1);
  for (const std::string& pattern : patterns) {
    std::string_view subject = pattern.find('/') == std::string::npos ? last : relative;
    if (!pattern.empty() && GlobMatches(pattern, subject)) return pattern;
  }
  return {};
}

}  // namespace onesetup::payload

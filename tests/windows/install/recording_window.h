// Stands in for the installer window in the install tests: records the log lines, progress
// values, pauses and opened pages that the install code produces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace onesetup::testing {

struct WindowRecord {
  std::vector<std::string> logLines;
  std::vector<int32_t> progress;
  std::vector<int32_t> pauses;
  std::vector<std::string> openedPages;
  // Every call in order: "log LINE", "pause MS", "hide", "page ADDRESS" (progress is left out).
  std::vector<std::string> sequence;
};

WindowRecord& Recorded();
void ClearRecorded();

}  // namespace onesetup::testing

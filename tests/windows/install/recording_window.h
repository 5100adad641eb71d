// Stands in for the installer window in the install tests: records the log lines, progress
// values, pauses and opened pages that the install code produces.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace onesetup::testing {

struct WindowRecord {
  std::vector<std::string> logLines;
  std::vector<int32_t> progress;
  std::vector<int32_t> pauses;
  std::vector<std::string> openedPages;
  // Every call in order: "log LINE", "pause MS", "hide", "page ADDRESS" (progress is left out).
  std::vector<std::string> sequence;
  // When set, called with each log line once it is recorded: a test acts at that step.
  std::function<void(std::string_view line)> afterLog;
};

WindowRecord& Recorded();
void ClearRecorded();

}  // namespace onesetup::testing

#include "install/extraction_failure.h"

#include "core/text.h"

namespace onesetup {

std::string DescribeExtractionFailure(const ExtractionFailure& failure) {
  if (failure.step == ExtractionStep::kNone) return "extraction did not fail";
  auto number = [](uint32_t value) { return ToText(static_cast<int32_t>(value)); };
  std::string line = "extraction failed: step " + number(static_cast<uint32_t>(failure.step));
  if (failure.entry != ExtractionFailure::kNoEntry) line += ", entry " + number(failure.entry);
  line += ", zip error " + number(static_cast<uint32_t>(failure.zipError));
  // System error codes stay far below 2^31; anything above would read as a negative number.
  line += ", Windows error " + number(failure.windowsError);
  return line;
}

}  // namespace onesetup

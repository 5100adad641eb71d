#include "install/extraction_failure.h"

#include <iterator>

#include "core/text.h"

namespace onesetup {

namespace {

const char* StepName(ExtractionStep step) {
  static constexpr const char* kNames[] = {"none",        "write archive", "destination",  "open archive",
                                           "not a zip",   "list entries",  "entry name",   "folder entry",
                                           "create file", "entry data",    "solid archive"};
  static_assert(std::size(kNames) == static_cast<size_t>(ExtractionStep::kSolidArchive) + 1);
  auto index = static_cast<size_t>(step);
  return index < std::size(kNames) ? kNames[index] : "unknown";
}

}  // namespace

std::string DescribeExtractionFailure(const ExtractionFailure& failure) {
  if (failure.step == ExtractionStep::kNone) return "extraction did not fail";
  auto number = [](uint32_t value) { return ToText(static_cast<int32_t>(value)); };
  std::string line =
      "extraction failed: step " + number(static_cast<uint32_t>(failure.step)) + " (" + StepName(failure.step) + ")";
  if (failure.entry != ExtractionFailure::kNoEntry) line += ", entry " + number(failure.entry);
  line += ", zip error " + number(static_cast<uint32_t>(failure.zipError)) + " (" +
          zip::ZipErrorName(failure.zipError) + ")";
  // System error codes stay far below 2^31; anything above would read as a negative number.
  line += ", Windows error " + number(failure.windowsError);
  return line;
}

}  // namespace onesetup

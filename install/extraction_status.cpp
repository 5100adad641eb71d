#include "install/extraction_status.h"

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

std::string DescribeExtractionStatus(const ExtractionStatus& status) {
  if (status.step == ExtractionStep::kNone) return "extraction did not fail";
  auto number = [](uint32_t value) { return ToText(static_cast<int32_t>(value)); };
  std::string line =
      "extraction failed: step " + number(static_cast<uint32_t>(status.step)) + " (" + StepName(status.step) + ")";
  if (status.entry != ExtractionStatus::kNoEntry) line += ", entry " + number(status.entry);
  line +=
      ", zip error " + number(static_cast<uint32_t>(status.zipError)) + " (" + zip::ZipErrorName(status.zipError) + ")";
  // System error codes stay far below 2^31; anything above would read as a negative number.
  line += ", Windows error " + number(status.windowsError);
  return line;
}

}  // namespace onesetup

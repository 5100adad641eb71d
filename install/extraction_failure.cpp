#include "install/extraction_failure.h"

namespace onesetup {
namespace {

void AppendField(std::string& line, const char* name, uint32_t value) {
  line += name;
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) line.push_back(digits[--count]);
}

}  // namespace

std::string DescribeExtractionFailure(const ExtractionFailure& failure) {
  if (failure.step == ExtractionStep::kNone) return "extraction did not fail";
  std::string line = "extraction failed:";
  AppendField(line, " step ", static_cast<uint32_t>(failure.step));
  if (failure.entry != ExtractionFailure::kNoEntry) AppendField(line, ", entry ", failure.entry);
  AppendField(line, ", zip error ", static_cast<uint32_t>(failure.zipError));
  AppendField(line, ", Windows error ", failure.windowsError);
  return line;
}

}  // namespace onesetup

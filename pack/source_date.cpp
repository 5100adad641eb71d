#include "pack/source_date.h"

#include <cstdlib>

namespace onesetup {

bool ReadSourceDate(std::optional<int64_t>& date, std::string& error) {
  date.reset();
  const char* value = std::getenv("SOURCE_DATE_EPOCH");
  if (!value || !*value) return true;
  std::string text(value);
  if (text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos) {
    error = "SOURCE_DATE_EPOCH is not a number of seconds: '" + text + "'";
    return false;
  }
  date = std::stoll(text);
  return true;
}

}  // namespace onesetup

#include "pack/memory_limit.h"

#include <array>
#include <utility>

namespace onesetup::memory {

std::optional<uint64_t> ParseLimit(std::string_view text, uint64_t physical) {
  size_t digits = 0;
  uint64_t number = 0;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    uint64_t digit = static_cast<uint64_t>(text[digits] - '0');
    if (number > (UINT64_MAX - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  if (digits == 0 || number == 0) return std::nullopt;
  std::string_view unit = text.substr(digits);
  if (unit == "%") {
    if (number > 100) return std::nullopt;
    uint64_t share = physical / 100 * number + physical % 100 * number / 100;
    return share ? std::optional(share) : std::nullopt;
  }
  static constexpr std::array<std::pair<std::string_view, int>, 10> kUnits{{
      {"", 0}, {"K", 10}, {"KB", 10}, {"KiB", 10}, {"M", 20}, {"MB", 20}, {"MiB", 20},
      {"G", 30}, {"GB", 30}, {"GiB", 30},
  }};
  for (const auto& [name, shift] : kUnits) {
    if (unit != name) continue;
    if (shift && number > (UINT64_MAX >> shift)) return std::nullopt;
    return number << shift;
  }
  return std::nullopt;
}

}  // namespace onesetup::memory

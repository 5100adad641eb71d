#include "pack/progress.h"

#include <algorithm>
#include <cstdio>

#include "pack/system.h"

namespace onesetup {

// Long multiplication of `shown` by `done`, a bit at a time from the top, kept as a quotient and a
// remainder of `work`: the remainder stays below `work`, and the quotient below `shown` since
// done < work, so nothing overflows.
uint64_t ProgressShare(uint64_t done, uint64_t work, uint64_t shown) {
  if (work == 0) return 0;
  if (done >= work) return shown;
  uint64_t quotient = 0, remainder = 0;
  for (int bit = 63; bit >= 0; --bit) {
    quotient <<= 1;
    if (remainder >= work - remainder) {
      remainder -= work - remainder;
      quotient += 1;
    } else {
      remainder += remainder;
    }
    if ((shown >> bit) & 1) {
      if (remainder >= work - done) {
        remainder -= work - done;
        quotient += 1;
      } else {
        remainder += done;
      }
    }
  }
  return quotient;
}

std::string ShowBytes(uint64_t bytes) {
  char text[32];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  } else if (bytes < (uint64_t{1} << 20)) {
    std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
  } else if (bytes < (uint64_t{1} << 30)) {
    std::snprintf(text, sizeof text, "%.1f MiB", bytes / 1048576.0);
  } else {
    std::snprintf(text, sizeof text, "%.2f GiB", bytes / 1073741824.0);
  }
  return text;
}

ProgressBar::ProgressBar(bool enabled, std::string label, uint64_t total)
    : enabled_(enabled), label_(std::move(label)), total_(total) {
  if (enabled_) Draw(0);
}

ProgressBar::~ProgressBar() { Abandon(); }

void ProgressBar::Update(uint64_t done) {
  if (!enabled_ || finished_) return;
  auto now = std::chrono::steady_clock::now();
  if (now - lastDrawn_ < std::chrono::milliseconds(100)) return;
  Draw(done);
}

void ProgressBar::Finish() {
  if (!enabled_ || finished_) return;
  Draw(total_);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  finished_ = true;
}

void ProgressBar::Abandon() {
  if (!enabled_ || finished_) return;
  finished_ = true;
  std::string blank = "\r" + std::string(drawnWidth_, ' ') + "\r";
  std::fputs(blank.c_str(), stderr);
  std::fflush(stderr);
}

void ProgressBar::Draw(uint64_t done) {
  lastDrawn_ = std::chrono::steady_clock::now();
  done = std::min(done, total_);
  double fraction = total_ == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total_);
  std::string figures =
      " " + std::to_string(static_cast<int>(fraction * 100)) + "% " + ShowBytes(done) + " / " + ShowBytes(total_);
  // Blanks instead of an erase sequence, which not every Windows console understands.
  figures.resize(std::max<size_t>(figures.size(), 28), ' ');
  int width = std::clamp(os::Columns() - 1 - static_cast<int>(label_.size() + figures.size()) - 3, 10, 50);
  int filled = static_cast<int>(fraction * width);
  std::string bar = "\r" + label_ + " [" + std::string(static_cast<size_t>(filled), '#') +
                    std::string(static_cast<size_t>(width - filled), ' ') + "]" + figures;
  drawnWidth_ = bar.size() - 1;
  std::fputs(bar.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace onesetup

// A progress bar on standard error for the builder's long steps, drawn only on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace onesetup {

class ProgressBar {
 public:
  // `enabled` false draws nothing (not a terminal, or --quiet).
  ProgressBar(bool enabled, std::string label, uint64_t total);
  // Abandons a bar that was not finished: a step that ends early has not reached 100 %.
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // `done` of `total` units (bytes) are done; redraws at most ten times a second.
  void Update(uint64_t done);
  // Draws the full bar and ends its line: the step is done.
  void Finish();
  // Blanks the bar's line and leaves the cursor at its start, so that a message about the failed
  // step gets a line of its own; the bar is not drawn again.
  void Abandon();

 private:
  void Draw(uint64_t done);

  bool enabled_;
  bool finished_ = false;
  size_t drawnWidth_ = 0;
  std::string label_;
  uint64_t total_;
  std::chrono::steady_clock::time_point lastDrawn_{};
};

// `done` units of `work` in units of `shown`: done * shown / work rounded down, exact for any
// 64-bit values (the product is never formed); `shown` once `done` reaches `work`, 0 without work.
uint64_t ProgressShare(uint64_t done, uint64_t work, uint64_t shown);

// Bytes as "812 B", "1.5 KiB", "99.7 MiB".
std::string ShowBytes(uint64_t bytes);

}  // namespace onesetup

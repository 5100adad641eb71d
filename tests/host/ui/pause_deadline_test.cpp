// The pause's deadline rule in wrapping 32-bit tick arithmetic.
#include <gtest/gtest.h>

#include "ui/pause_deadline.h"

namespace onesetup::ui {
namespace {

TEST(PauseDeadline, OrdinaryAndWrappedDeadlines) {
  struct Case {
    uint32_t start;
    int32_t ms;
    uint32_t now;
    bool passed;
  } cases[] = {
      {1000, 10, 1010, false},  // the deadline itself is not past it
      {1000, 10, 1011, true},
      {0xFFFFFFF0u, 10, 0xFFFFFFFAu, false},
      // The deadline wraps to 0x0A; every tick before the wrap lies above it: the pause ends
      // after its first round of dispatching, as specified.
      {0xFFFFFFF0u, 0x1A, 0xFFFFFFF0u, true},
      {0xFFFFFFF0u, 0x1A, 0x0Au, false},
      {0xFFFFFFF0u, 0x1A, 0x0Bu, true},
  };
  for (const Case& c : cases) {
    uint32_t deadline = PauseDeadline(c.start, c.ms);
    EXPECT_EQ(PauseDeadlinePassed(c.now, deadline), c.passed)
        << std::hex << c.start << " + " << c.ms << " at " << c.now;
  }
}

}  // namespace
}  // namespace onesetup::ui

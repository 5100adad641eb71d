// The share of the work done that the compression's progress shows: exact where the product of
// the done bytes and the shown total passes 64 bits (a payload past 4 GiB, whose code blocks are
// compressed twice, reaches that already), checked against 128-bit arithmetic.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "pack/progress.h"

namespace onesetup {
namespace {

uint64_t Reference(uint64_t done, uint64_t work, uint64_t shown) {
  if (work == 0) return 0;
  if (done >= work) return shown;
  return static_cast<uint64_t>(static_cast<unsigned __int128>(done) * shown / work);
}

TEST(ProgressShare, ExactForLargeValues) {
  constexpr uint64_t kGiB = uint64_t{1} << 30, kTop = uint64_t{1} << 63, kMax = UINT64_MAX;
  struct Case {
    uint64_t done, work, shown, expected;
  } cases[] = {
      {0, 0, 100, 0},
      {5, 0, 100, 0},
      {0, 10, 100, 0},
      {3, 10, 100, 30},
      {10, 10, 100, 100},
      {11, 10, 100, 100},
      // Half of 8 GiB of work (4 GiB of data, all of it code) shown against the 4 GiB of data:
      // the product is 2^65.
      {8 * kGiB / 2, 8 * kGiB, 4 * kGiB, 2 * kGiB},
      {6 * kGiB, 8 * kGiB - 2, 4 * kGiB - 1, Reference(6 * kGiB, 8 * kGiB - 2, 4 * kGiB - 1)},
      {kTop - 1, kTop, kTop, kTop - 1},
      {kTop, kMax, kMax, kTop},
      {kMax - 1, kMax, kMax, kMax - 1},
      {1, kMax, kMax, 1},
      {kTop + 12345, kMax - 7, kTop + 3, Reference(kTop + 12345, kMax - 7, kTop + 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.done << " of " << c.work << " in " << c.shown);
    EXPECT_EQ(c.expected, Reference(c.done, c.work, c.shown));
    EXPECT_EQ(ProgressShare(c.done, c.work, c.shown), c.expected);
  }
}

TEST(ProgressShare, AgreesWithWideArithmeticOnRandomValues) {
  std::mt19937_64 random(20261213);
  for (int i = 0; i < 20000; ++i) {
    // Widths from a few bits to all 64, so that small and huge values meet.
    uint64_t work = random() >> (random() % 64), shown = random() >> (random() % 64);
    uint64_t done = work == 0 ? 0 : random() % work;
    ASSERT_EQ(ProgressShare(done, work, shown), Reference(done, work, shown))
        << done << " of " << work << " in " << shown;
  }
}

}  // namespace
}  // namespace onesetup

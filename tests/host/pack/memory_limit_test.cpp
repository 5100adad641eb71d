// The memory limit's forms, and what the limit lets a solid compression run: a payload of 4 GiB at
// level 9 asks for gigabytes per thread, which the limit holds to what the machine can give.
#include <gtest/gtest.h>

#include "pack/memory_limit.h"
#include "pack/xz_stream.h"

namespace onesetup {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20, kGiB = uint64_t{1} << 30;

TEST(MemoryLimit, FormsOfALimit) {
  struct Case {
    const char* text;
    std::optional<uint64_t> limit;
  } const cases[] = {
      {"1073741824", kGiB},     {"512MiB", 512 * kMiB}, {"512M", 512 * kMiB}, {"512MB", 512 * kMiB},
      {"2GiB", 2 * kGiB},       {"2G", 2 * kGiB},       {"64KiB", 64 << 10},  {"50%", 8 * kGiB},
      {"100%", 16 * kGiB},      {"1%", 16 * kGiB / 100},
      {"0", std::nullopt},      {"0%", std::nullopt},   {"101%", std::nullopt}, {"", std::nullopt},
      {"MiB", std::nullopt},    {"5 MiB", std::nullopt}, {"5TiB", std::nullopt}, {"-5M", std::nullopt},
      {"18446744073709551616", std::nullopt},           {"17179869184G", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(memory::ParseLimit(c.text, 16 * kGiB), c.limit) << c.text;
  EXPECT_EQ(memory::ParseLimit("50%", 0), std::nullopt) << "a share of memory that cannot be read";
}

TEST(MemoryLimit, ThreadsOfALargeSolidCompressionStayWithinIt) {
  if (!xz::Available()) GTEST_SKIP() << "SKIPPED: built without liblzma";
  // 4 GiB of x86 code: 16 blocks of 256 MiB, each encoded twice.
  std::vector<xz::Block> blocks = xz::PlanBlocks(4 * kGiB, 0);
  ASSERT_EQ(blocks.size(), 16u);
  uint64_t one = xz::MemoryFor(blocks, 9, 1), sixteen = xz::MemoryFor(blocks, 9, 16);
  // liblzma's own figure for one level-9 encoder is about 674 MiB.
  EXPECT_GT(one, 600 * kMiB);
  EXPECT_GT(sixteen, 10 * kGiB) << "what sixteen unbounded threads would take";
  for (uint64_t limit : {2 * kGiB, 6 * kGiB, 12 * kGiB}) {
    unsigned threads = xz::ThreadsWithin(blocks, 9, 16, limit);
    EXPECT_LE(xz::MemoryFor(blocks, 9, threads), limit) << limit;
    EXPECT_GT(xz::MemoryFor(blocks, 9, threads + 1), limit) << "as many as fit: " << limit;
  }
  EXPECT_EQ(xz::ThreadsWithin(blocks, 9, 16, kMiB), 1u) << "one thread even when it does not fit";
  // A small payload at a low level fits many threads, but never more than it has encodings.
  std::vector<xz::Block> small = xz::PlanBlocks(1 << 20, 1 << 20);
  EXPECT_EQ(xz::ThreadsWithin(small, 1, 8, 16 * kGiB), 1u);
  EXPECT_GT(xz::DefaultMemoryLimit(), 0u);
}

}  // namespace
}  // namespace onesetup

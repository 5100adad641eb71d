// The pieces of the streamed installer write: a file output that takes every change a string
// output takes and ends with the same bytes, and the marker scan that finds in pieces what a
// search of the whole finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "pack/file_output.h"
#include "pack/marker_scan.h"
#include "pack_test_support.h"

namespace onesetup {
namespace {

namespace fs = std::filesystem;

// Random appends of every size around the buffer's (4 MiB), overwrites and cut-backs that land in
// the file, in the buffer and across both: the file holds what the string holds.
TEST(FileOutput, EndsWithTheBytesOfTheSameChangesInMemory) {
  testing::TempFolder folder;
  std::mt19937 random(7);
  for (int round = 0; round < 4; ++round) {
    fileio::AtomicFile file(folder / "out.bin");
    std::string error;
    ASSERT_TRUE(file.Open(error)) << error;
    ASSERT_TRUE(file.Write("head", error)) << error;
    fileio::FileOutput out(file, 4);
    std::string expected = "head";
    zip::StringOutput memory(expected);
    for (int step = 0; step < 60; ++step) {
      size_t size = std::vector<size_t>{
          0, 1, 30, 5000, (size_t{4} << 20) - 1, size_t{4} << 20, (size_t{5} << 20) + 3}[random() % 7];
      switch (random() % 4) {
        case 0:
        case 1: {
          std::string bytes(size, static_cast<char>('a' + step % 26));
          ASSERT_TRUE(out.Append(bytes));
          ASSERT_TRUE(memory.Append(bytes));
          break;
        }
        case 2: {
          uint64_t at = expected.size() > 4 ? 4 + random() % (expected.size() - 4) : 4;
          std::string bytes(std::min<size_t>(size % 9000, expected.size() - at), '#');
          ASSERT_TRUE(out.Overwrite(at, bytes));
          ASSERT_TRUE(memory.Overwrite(at, bytes));
          break;
        }
        case 3: {
          uint64_t to = expected.size() - std::min<size_t>(size % 6000000, expected.size() - 4);
          ASSERT_TRUE(out.Truncate(to));
          ASSERT_TRUE(memory.Truncate(to));
          break;
        }
      }
      ASSERT_EQ(out.Size(), expected.size()) << "step " << step;
    }
    ASSERT_TRUE(out.Flush(error)) << error;
    std::string back(expected.size(), '\0');
    ASSERT_TRUE(file.ReadAt(0, back.data(), back.size(), error)) << error;
    EXPECT_TRUE(back == expected) << "round " << round;
    ASSERT_TRUE(file.Commit(false, error)) << error;
    EXPECT_EQ(fs::file_size(folder / "out.bin"), expected.size());
  }
}

// Markers cut by the pieces' ends at every place, pieces shorter than a marker, a marker's
// beginning repeated ('<' before '<'), and no marker at all.
TEST(MarkerScan, FindsInPiecesTheFirstPlacesOfASearchOfTheWhole) {
  const std::vector<std::string_view> markers{"<abc>", "</abc>", "<a>", "<zz-long-marker>"};
  std::mt19937 random(11);
  const std::string alphabet = "<</abcz->x";
  for (int round = 0; round < 300; ++round) {
    std::string bytes(random() % 400, 'x');
    for (char& c : bytes) c = alphabet[random() % alphabet.size()];
    if (round % 3 == 0) bytes.insert(random() % (bytes.size() + 1), std::string(markers[random() % 4]));
    MarkerScan scan(markers);
    for (size_t at = 0; at < bytes.size();) {
      size_t piece = std::min<size_t>(bytes.size() - at, round % 2 ? 1 + random() % 3 : 1 + random() % 64);
      scan.Feed(std::string_view(bytes).substr(at, piece));
      at += piece;
    }
    std::vector<MarkerScan::Found> expected;
    for (std::string_view marker : markers)
      if (size_t found = bytes.find(marker); found != std::string::npos) expected.push_back({marker, found});
    std::vector<MarkerScan::Found> got = scan.FirstPlaces();
    ASSERT_EQ(got.size(), expected.size()) << bytes;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].marker, expected[i].marker) << bytes;
      EXPECT_EQ(got[i].at, expected[i].at) << bytes;
    }
  }
}

}  // namespace
}  // namespace onesetup

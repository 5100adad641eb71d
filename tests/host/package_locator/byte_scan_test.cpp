// The byte scan against a plain loop, at every start alignment, length and match position, with
// the bytes around a match chosen to upset the word trick (0x00, 0x01, 0x80, 0xFF and the wanted
// byte with its lowest bit flipped, which a borrow from a real match turns into a false one in the
// classic form of the zero-byte test). Built twice: with the SSE2 step of this host and with the word step of the
// 32-bit installer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/byte_scan.h"

namespace onesetup {
namespace {

std::vector<const char*> PlainMatches(const char* at, const char* end, char wanted) {
  std::vector<const char*> found;
  for (; at < end; ++at)
    if (*at == wanted) found.push_back(at);
  return found;
}

TEST(ByteScan, AgreesWithAPlainLoopEverywhere) {
  for (char wanted : {'<', '\0', '\x80', '\xFF', '\x01'}) {
    for (char filler : {'\0', '\x01', '\x80', '\xFF', static_cast<char>(wanted ^ 1), 'a'}) {
      if (filler == wanted) continue;
      std::string buffer(80, filler);
      for (size_t start = 0; start < 9; ++start) {
        for (size_t length = 0; start + length <= 72; length += 7) {
          // No match, one match at every position, and two matches.
          for (int first = -1; first < static_cast<int>(length); ++first) {
            std::string bytes = buffer;
            if (first >= 0) bytes[start + first] = wanted;
            if (first >= 0 && first + 9 < static_cast<int>(length)) bytes[start + first + 9] = wanted;
            const char* at = bytes.data() + start;
            const char* end = at + length;
            std::vector<const char*> seen;
            ForEachByte(at, end, wanted, [&](const char* match) {
              seen.push_back(match);
              return true;
            });
            std::vector<const char*> expected = PlainMatches(at, end, wanted);
            ASSERT_EQ(seen, expected) << "start " << start << " length " << length << " first " << first;
            ASSERT_EQ(FirstByte(at, end, wanted), expected.empty() ? end : expected.front());
          }
        }
      }
    }
  }
}

TEST(ByteScan, StopsWhenTheVisitSaysSo) {
  std::string bytes(100, '<');
  int visits = 0;
  ForEachByte(bytes.data(), bytes.data() + bytes.size(), '<', [&](const char*) { return ++visits < 3; });
  EXPECT_EQ(visits, 3);
}

}  // namespace
}  // namespace onesetup

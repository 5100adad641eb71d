/*
 * Tests the byte-string text primitives: positions are 1-based, -1 means not found, and
 * out-of-range starts and counts are clamped instead of failing. The Text functions step over
 * two-byte characters, so a second byte that equals a backslash or comma is never matched, while
 * the Bytes functions compare byte by byte and keep embedded zeros. Each table test computes all
 * results while building its array, then compares them one by one, naming the case on failure.
 */
#include <gtest/gtest.h>

#include "core/text.h"

namespace onesetup {
namespace {

// "\x81\x5C" is one two-byte character whose second byte is a backslash.
constexpr char kTwoByteBackslash[] = "\x81\x5C";

// ToText stops at the first zero byte, so "ab\0c" gives "ab"; BytesLength counts all three bytes
// of "a\0b".
TEST(TextPrimitives, ConversionsAndLengths) {
  EXPECT_EQ(ToText(std::string_view("ab\0c", 4)), "ab");
  EXPECT_EQ(ToText(std::string_view("abc")), "abc");
  EXPECT_EQ(ToText(std::string_view()), "");
  EXPECT_EQ(ToText(-1), "-1");
  EXPECT_EQ(ToText(0), "0");
  EXPECT_EQ(ToText(INT32_MIN), "-2147483648");
  EXPECT_EQ(ToBytes(""), "");
  // TextLength counts bytes, not characters: the two-character literal gives 4.
  EXPECT_EQ(TextLength("安装"), 4);
  EXPECT_EQ(BytesLength(std::string_view("a\0b", 3)), 3);
  EXPECT_EQ(BlankBytes(3), std::string(3, '\0'));
  EXPECT_EQ(BlankBytes(0), "");
  EXPECT_EQ(BlankBytes(-4), "");
}

// The result is computed when the table is built, so a crash inside a slice shows before any case
// is compared.
struct SliceCase {
  const char* name;
  std::string result;
  std::string expected;
};

TEST(TextPrimitives, SlicesClampTheirArguments) {
  // A start of 0 gives an empty TextMid, while BytesMid treats any start of 0 or below as 1, so
  // BytesMid("abc", -5, 1) is "a"; TextLeft("安装", 3) cuts by bytes, inside the second character.
  const SliceCase cases[] = {
      {"left 2", TextLeft("abc", 2), "ab"},
      {"left past end", TextLeft("abc", 10), "abc"},
      {"left 0", TextLeft("abc", 0), ""},
      {"left negative", TextLeft("abc", -1), ""},
      {"right 10", TextRight("abc", 10), "abc"},
      {"right 0", TextRight("abc", 0), ""},
      {"right 2", TextRight("abc", 2), "bc"},
      {"mid from 0", TextMid("abc", 0, 2), ""},
      {"mid from 2", TextMid("abc", 2, 10), "bc"},
      {"mid past end", TextMid("abc", 4, 1), ""},
      {"mid count 0", TextMid("abc", 1, 0), ""},
      {"bytes mid from 0", BytesMid("abc", 0, 2), "ab"},
      {"bytes mid from -5", BytesMid("abc", -5, 1), "a"},
      {"bytes mid past end", BytesMid("abc", 9, 2), ""},
      {"bytes mid length+1", BytesMid("abc", 4, 2), ""},
      {"bytes mid negative count", BytesMid("abc", 2, -1), ""},
      {"bytes mid huge count", BytesMid("abc", 2, INT32_MAX), "bc"},
      {"bytes mid keeps zeros", BytesMid(std::string_view("a\0b", 3), 2, 2), std::string("\0b", 2)},
      {"left cuts two-byte", TextLeft("安装", 3), "\xB0\xB2\xD7"},
  };
  for (const SliceCase& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
}

struct FindCase {
  const char* name;
  int32_t result;
  int32_t expected;
};

TEST(TextPrimitives, FindTextStepsOverTwoByteCharacters) {
  // The first byte 3 of this string is the real backslash; byte 2 is a backslash only as the
  // second half of a character and must be skipped.
  std::string twoByteThenBackslash = std::string(kTwoByteBackslash) + "\\";
  // A start of 0 or below searches from 1; a lead byte as the last byte ends the search; a pattern
  // starting on a second byte is not found, unlike FindBytes below.
  const FindCase cases[] = {
      {"simple", FindText("hello", "ll"), 3},
      {"absent", FindText("hello", "xyz"), -1},
      {"start at match", FindText("abab", "ab", 3), 3},
      {"start after match", FindText("abab", "ab", 4), -1},
      {"start 0 is 1", FindText("abab", "ab", 0), 1},
      {"start negative is 1", FindText("abab", "ab", -7), 1},
      {"start past end", FindText("abc", "c", 4), -1},
      {"empty pattern", FindText("abc", ""), 1},
      {"empty pattern at end", FindText("abc", "", 4), -1},
      {"empty text", FindText("", ""), -1},
      {"pattern longer", FindText("ab", "abc"), -1},
      {"second byte backslash", FindText(twoByteThenBackslash, "\\"), 3},
      {"ignore case", FindText("Hello", "hELLO", {}, true), 1},
      {"case matters", FindText("Hello", "hello"), -1},
      {"lead byte last ends search", FindText("ab\x81", "x"), -1},
      {"chinese", FindText("安装程序", "程序"), 5},
      {"misaligned chinese not found", FindText("\xB0\xB2\xD7\xB0", "\xB2\xD7"), -1},
  };
  for (const FindCase& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
}

TEST(TextPrimitives, FindTextReverseFindsTheLastMatchInsideTheRegion) {
  // Both two-byte characters end in a backslash byte, so the only real one is at byte 3.
  std::string twoByteBackslashes = std::string(kTwoByteBackslash) + "\\" + kTwoByteBackslash;
  // The region is bytes 1 to start-1 and the match must fit inside it: "bc" at 5 in "abcabc"
  // reaches byte 6, so start 6 returns 2; start 1 leaves nothing to search.
  const FindCase cases[] = {
      {"last backslash", FindTextReverse("C:\\a\\b", "\\"), 5},
      {"region before start", FindTextReverse("C:\\a\\b", "\\", 5), 3},
      {"region must hold whole match", FindTextReverse("abcabc", "bc", 6), 2},
      {"start 1 searches nothing", FindTextReverse("abc", "a", 1), -1},
      {"start beyond end", FindTextReverse("abcabc", "a", 100), 4},
      {"empty pattern", FindTextReverse("abc", ""), 1},
      {"empty pattern empty region", FindTextReverse("abc", "", 1), -1},
      {"absent", FindTextReverse("abc", "z"), -1},
      {"two-byte second bytes skipped", FindTextReverse(twoByteBackslashes, "\\"), 3},
      {"ignore case", FindTextReverse("aXax", "X", {}, true), 4},
  };
  for (const FindCase& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
}

TEST(TextPrimitives, FindBytesIsByteExact) {
  std::string withZeros("a\0bc\0bc", 7);
  // Unlike FindText, an empty pattern gives -1, and "\xB2\xD7" is found at byte 2 with no regard
  // for character bounds.
  const FindCase cases[] = {
      {"simple", FindBytes("xxabYY", "ab"), 3},
      {"empty pattern", FindBytes("abc", ""), -1},
      {"start beyond end", FindBytes("abc", "c", 4), -1},
      {"start 0 from first byte", FindBytes("abc", "a", 0), 1},
      {"start negative", FindBytes("abc", "a", -3), 1},
      {"start at last byte", FindBytes("abc", "c", 3), 3},
      {"zeros inside", FindBytes(withZeros, std::string_view("\0bc", 3)), 2},
      {"zeros with start", FindBytes(withZeros, std::string_view("\0bc", 3), 3), 5},
      {"no character stepping", FindBytes("\xB0\xB2\xD7\xB0", "\xB2\xD7"), 2},
      {"pattern longer than rest", FindBytes("abcab", "abc", 3), -1},
      {"first byte repeats", FindBytes("aaab", "aab"), 2},
      {"candidate at end too short", FindBytes("xxa", "ab"), -1},
  };
  for (const FindCase& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
}

// A trailing separator adds no empty piece, but a leading or doubled one does; "," alone gives one
// empty piece, and an empty separator returns the whole text.
TEST(TextPrimitives, SplitTextKeepsEmptyPiecesButNotATrailingOne) {
  struct {
    const char* text;
    const char* separator;
    TextSequence expected;
  } cases[] = {
      {"a,b", ",", {"a", "b"}},
      {"a,,b", ",", {"a", "", "b"}},
      {",a", ",", {"", "a"}},
      {"a,b,", ",", {"a", "b"}},
      {",", ",", {""}},
      {"", ",", {}},
      {"abc", "", {"abc"}},
      {"a::b", "::", {"a", "b"}},
      // The second byte of a two-byte character is never taken as a separator.
      {"\x81,x,y", ",", {"\x81,x", "y"}},
      {"甲，乙", ",", {"甲，乙"}},
      {"a,\x81", ",", {"a", "\x81"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitText(c.text, c.separator), c.expected) << c.text;
}

TEST(TextPrimitives, ConcatEqualsAndRead) {
  std::string_view absent;
  // A default-constructed string_view acts as empty text.
  EXPECT_EQ(ConcatText("a", absent, "b"), ConcatText("a", "", "b"));
  EXPECT_EQ(ConcatText("安", "装"), "安装");
  EXPECT_EQ(BytesLength(ConcatBytes(std::string_view(), std::string_view())), 0);
  EXPECT_EQ(ConcatBytes(std::string_view("a\0", 2), std::string_view("\0b", 2)), std::string("a\0\0b", 4));
  EXPECT_TRUE(TextEquals(absent, ""));
  EXPECT_FALSE(TextEquals("ABC", "abc"));
  EXPECT_FALSE(TextEquals("abc ", "abc"));
  // Reads a little-endian signed 32-bit value: fewer than four bytes read as if zero-padded, empty
  // gives 0, a fifth byte is ignored.
  EXPECT_EQ(ReadIntegerFromBytes(std::string_view("\x09\x00", 2)), 9);
  EXPECT_EQ(ReadIntegerFromBytes(""), 0);
  EXPECT_EQ(ReadIntegerFromBytes("\xFF\xFF\xFF\xFF"), -1);
  EXPECT_EQ(ReadIntegerFromBytes("\x01\x02\x03\x04\x05"), 0x04030201);
  EXPECT_EQ(ReadTextFromBytes(std::string_view("ab\0c", 4)), "ab");
}

TEST(TextPrimitives, FindBytesFindsThePatternAfterManyNearMisses) {
  // Every byte is a candidate first byte and every comparison fails only at the last byte.
  std::string haystack(4 << 20, 'a');
  std::string pattern(64, 'a');
  pattern.back() = 'b';
  EXPECT_EQ(FindBytes(haystack, pattern), -1);
  haystack.replace(haystack.size() - 64, 64, pattern);
  // The pattern starts at zero-based size-64, which is 1-based size-63.
  EXPECT_EQ(FindBytes(haystack, pattern), static_cast<int32_t>(haystack.size() - 63));
}

}  // namespace
}  // namespace onesetup

// Texts for the package: code page 936 with the place of the first character it cannot hold,
// and CR LF line breaks.
#include <gtest/gtest.h>

#include "pack/package_text.h"

namespace onesetup::packagetext {
namespace {

TEST(PackageText, ConvertsToCodePage936) {
  Problem problem;
  EXPECT_EQ(Cp936FromUtf8("安装 abc", problem), std::string("\xB0\xB2\xD7\xB0 abc"));
  EXPECT_EQ(Cp936FromUtf8("", problem), std::string());
}

TEST(PackageText, NamesLineColumnAndCharacter) {
  struct Case {
    std::string utf8;
    size_t line, column;
    std::string reasonHolds;
  } cases[] = {
      {"price: 5₩", 1, 9, "'₩' (U+20A9) is not in code page 936"},
      {"line one\nline two\n  ✓ done", 3, 3, "'✓' (U+2713)"},
      {"ok\r\nthen 😀", 2, 6, "U+1F600"},
      {"abc\xC3(", 1, 4, "invalid UTF-8 (byte 0xC3)"},
      {"\xC0\xAF", 1, 1, "invalid UTF-8"},              // overlong "/"
      {"\xED\xA0\x80", 1, 1, "invalid UTF-8"},          // a UTF-16 surrogate
      {"a\nb\xF4\x90\x80\x80", 2, 2, "invalid UTF-8"},  // past U+10FFFF
      {std::string("zero\0byte", 9), 1, 5, "zero byte"},
  };
  for (const Case& c : cases) {
    Problem problem;
    EXPECT_FALSE(Cp936FromUtf8(c.utf8, problem)) << c.utf8;
    EXPECT_EQ(problem.line, c.line) << c.utf8;
    EXPECT_EQ(problem.column, c.column) << c.utf8;
    EXPECT_NE(problem.reason.find(c.reasonHolds), std::string::npos) << c.utf8 << ": " << problem.reason;
  }
}

TEST(PackageText, LineBreaksBecomeCrLf) {
  EXPECT_EQ(WithCrLf("a\nb\r\nc\rd\n\n"), "a\r\nb\r\nc\r\nd\r\n\r\n");
  EXPECT_EQ(WithCrLf("no break"), "no break");
  EXPECT_EQ(WithCrLf("\r\n\r"), "\r\n\r\n");
}

TEST(PackageText, ByteOrderMarkIsDropped) {
  EXPECT_EQ(WithoutByteOrderMark("\xEF\xBB\xBFtext"), "text");
  EXPECT_EQ(WithoutByteOrderMark("text"), "text");
}

}  // namespace
}  // namespace onesetup::packagetext

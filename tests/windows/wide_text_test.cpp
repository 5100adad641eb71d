// The conversion of code-page-936 texts to UTF-16 and back.
#include <gtest/gtest.h>

#include "platform/wide_text.h"

namespace onesetup {
namespace {

TEST(WideText, ConvertsCodePage936BothWaysAndRefusesWhatItCannotHold) {
  EXPECT_EQ(platform::WideFromCp936("安装").value_or(L"?"), L"\u5B89\u88C5");
  EXPECT_EQ(platform::Cp936FromWide(L"\u5B89\u88C5").value_or("?"), "安装");
  EXPECT_FALSE(platform::Cp936FromWide(L"\u0E01"));    // Thai: no code-page-936 form
  EXPECT_FALSE(platform::Cp936FromWide(L"a\uD55Cb"));  // Hangul syllable
  EXPECT_FALSE(platform::Cp936FromWide(L"\U0001F600"));
  EXPECT_EQ(platform::WideFromCp936("").value_or(L"?"), L"");
}

}  // namespace
}  // namespace onesetup

// Texts and byte-sets.
//
// A text is a run of code-page-936 bytes without a zero byte; a byte-set is any run of bytes.
// Both are held in std::string; operands are taken as std::string_view, so an absent value and
// an empty one are the same thing. Positions are 1-based and -1 means "not found".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace onesetup {

using Text = std::string;
using ByteSet = std::string;
using TextSequence = std::vector<Text>;

ByteSet ToBytes(std::string_view text);
Text ToText(std::string_view bytes);
Text ToText(int32_t value);

int32_t TextLength(std::string_view text);
int32_t BytesLength(std::string_view bytes);

Text TextLeft(std::string_view text, int32_t count);
Text TextRight(std::string_view text, int32_t count);
Text TextMid(std::string_view text, int32_t start, int32_t count);
ByteSet BytesMid(std::string_view bytes, int32_t start, int32_t count);
// The same slice as BytesMid, as a view into `bytes`.
std::string_view BytesMidView(std::string_view bytes, int32_t start, int32_t count);

int32_t FindText(std::string_view text, std::string_view pattern, std::optional<int32_t> start = {},
                 bool ignoreCase = false);
int32_t FindTextReverse(std::string_view text, std::string_view pattern, std::optional<int32_t> start = {},
                        bool ignoreCase = false);
int32_t FindBytes(std::string_view bytes, std::string_view pattern, std::optional<int32_t> start = {});

TextSequence SplitText(std::string_view text, std::string_view separator);

template <typename... Parts>
Text ConcatText(const Parts&... parts) {
  Text result;
  result.reserve((std::string_view(parts).size() + ... + 0));
  (result.append(std::string_view(parts)), ...);
  return result;
}

template <typename... Parts>
ByteSet ConcatBytes(const Parts&... parts) {
  return ConcatText(parts...);
}

bool TextEquals(std::string_view a, std::string_view b);
ByteSet BlankBytes(int32_t count);

int32_t ReadIntegerFromBytes(std::string_view bytes);
Text ReadTextFromBytes(std::string_view bytes);

}  // namespace onesetup

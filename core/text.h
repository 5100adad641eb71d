// Texts and byte-sets.
//
// A text is a run of code-page-936 bytes without a zero byte; a byte-set is any run of bytes.
// Both are held in std::string; operands are taken as std::string_view, so an absent value and
// an empty one are the same thing. The primitives' positions are 1-based and -1 means "not found",
// as the installer's texts count them; inside the code a position is a 0-based size_t offset and
// kNotFound means none (the *From and *Before searches).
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

int32_t FindText(std::string_view text, std::string_view pattern, std::optional<int32_t> start = {},
                 bool ignoreCase = false);
int32_t FindTextReverse(std::string_view text, std::string_view pattern, std::optional<int32_t> start = {},
                        bool ignoreCase = false);
int32_t FindBytes(std::string_view bytes, std::string_view pattern, std::optional<int32_t> start = {});

inline constexpr size_t kNotFound = std::string_view::npos;

// From the primitives' positions to offsets and back: an optional 1-based start (none, or one below
// 1, is the first byte) as an offset; an offset as a 1-based position, kNotFound as -1.
size_t OffsetOfStart(std::optional<int32_t> start);
int32_t PositionOf(size_t offset);

// The first match that starts at or after offset `from`, stepping over two-byte characters; an
// empty pattern matches at `from` inside the text.
size_t FindTextFrom(std::string_view text, std::string_view pattern, size_t from, bool ignoreCase = false);
// The last match, stepping over two-byte characters from the start, that lies wholly before offset
// `end`; an empty pattern matches at 0 when `end` is past it.
size_t FindTextBefore(std::string_view text, std::string_view pattern, size_t end, bool ignoreCase = false);
// The first run of the bytes of a non-empty pattern that starts at or after offset `from`.
size_t FindBytesFrom(std::string_view bytes, std::string_view pattern, size_t from);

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

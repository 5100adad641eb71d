#include "core/text.h"

#include <algorithm>
#include <cstring>

#include "core/byte_scan.h"

namespace onesetup {
namespace {

bool IsLeadByte(unsigned char byte) { return byte >= 0x80; }

unsigned char FoldAsciiCase(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

bool MatchesAt(std::string_view text, size_t at, std::string_view pattern, bool ignoreCase) {
  if (!ignoreCase) return text.compare(at, pattern.size(), pattern) == 0;
  for (size_t k = 0; k < pattern.size(); ++k) {
    if (FoldAsciiCase(static_cast<unsigned char>(text[at + k])) !=
        FoldAsciiCase(static_cast<unsigned char>(pattern[k])))
      return false;
  }
  return true;
}

// Steps from the character at 0-based `at` to the next one. Returns false when a lead byte is
// the last byte of the text, which ends every character walk.
bool StepCharacter(std::string_view text, size_t& at) {
  if (IsLeadByte(static_cast<unsigned char>(text[at]))) {
    if (at + 1 >= text.size()) return false;
    at += 2;
  } else {
    at += 1;
  }
  return true;
}

}  // namespace

ByteSet ToBytes(std::string_view text) { return ByteSet(text); }

Text ToText(std::string_view bytes) { return Text(bytes.substr(0, std::min(bytes.find('\0'), bytes.size()))); }

Text ToText(int32_t value) { return std::to_string(value); }

int32_t TextLength(std::string_view text) { return static_cast<int32_t>(text.size()); }
int32_t BytesLength(std::string_view bytes) { return static_cast<int32_t>(bytes.size()); }

Text TextLeft(std::string_view text, int32_t count) {
  if (count <= 0) return {};
  return Text(text.substr(0, static_cast<size_t>(count)));
}

Text TextRight(std::string_view text, int32_t count) {
  if (count <= 0) return {};
  size_t n = std::min(static_cast<size_t>(count), text.size());
  return Text(text.substr(text.size() - n));
}

Text TextMid(std::string_view text, int32_t start, int32_t count) {
  int32_t length = TextLength(text);
  if (start < 1 || start > length || count <= 0) return {};
  return Text(text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count)));
}

std::string_view BytesMidView(std::string_view bytes, int32_t start, int32_t count) {
  int64_t length = BytesLength(bytes);
  int64_t s = std::clamp<int64_t>(start, 1, length + 1);
  int64_t n = std::min<int64_t>(std::max<int32_t>(count, 0), length - s + 1);
  return bytes.substr(static_cast<size_t>(s - 1), static_cast<size_t>(n));
}

ByteSet BytesMid(std::string_view bytes, int32_t start, int32_t count) {
  return ByteSet(BytesMidView(bytes, start, count));
}

int32_t FindText(std::string_view text, std::string_view pattern, std::optional<int32_t> start, bool ignoreCase) {
  size_t begin = (start && *start >= 1) ? static_cast<size_t>(*start - 1) : 0;
  if (begin >= text.size()) return -1;
  if (pattern.empty()) return 1;
  size_t at = begin;
  while (text.size() - at >= pattern.size()) {
    if (MatchesAt(text, at, pattern, ignoreCase)) return static_cast<int32_t>(at + 1);
    if (!StepCharacter(text, at)) return -1;
  }
  return -1;
}

int32_t FindTextReverse(std::string_view text, std::string_view pattern, std::optional<int32_t> start,
                        bool ignoreCase) {
  size_t region = text.size();
  if (start) {
    int64_t b = std::max<int64_t>(int64_t{*start} - 1, 0);
    region = std::min<size_t>(static_cast<size_t>(b), text.size());
  }
  if (pattern.empty()) return region > 0 ? 1 : -1;
  int32_t last = -1;
  size_t at = 0;
  while (at < text.size() && region - std::min(region, at) >= pattern.size()) {
    if (MatchesAt(text, at, pattern, ignoreCase)) last = static_cast<int32_t>(at + 1);
    if (!StepCharacter(text, at)) break;
  }
  return last;
}

int32_t FindBytes(std::string_view bytes, std::string_view pattern, std::optional<int32_t> start) {
  int64_t skip = start ? std::max<int64_t>(int64_t{*start} - 1, 0) : 0;
  int64_t length = static_cast<int64_t>(bytes.size());
  if (length - skip <= 0) return -1;
  if (pattern.empty() || length - skip < static_cast<int64_t>(pattern.size())) return -1;

  const char* const base = bytes.data();
  // Candidates can only start where the whole pattern still fits.
  const char* const lastStart = base + length - pattern.size() + 1;
  const char first = pattern.front();
  const size_t rest = pattern.size() - 1;
  for (const char* at = base + skip; at < lastStart; ++at) {
    at = FirstByte(at, lastStart, first);
    if (at == lastStart) return -1;
    if (std::memcmp(at + 1, pattern.data() + 1, rest) == 0) return static_cast<int32_t>(at - base + 1);
  }
  return -1;
}

TextSequence SplitText(std::string_view text, std::string_view separator) {
  TextSequence pieces;
  if (text.empty()) return pieces;
  if (separator.empty()) {
    pieces.emplace_back(text);
    return pieces;
  }
  size_t pieceStart = 0;
  size_t at = 0;
  while (at < text.size()) {
    if (text.size() - at >= separator.size() && text.compare(at, separator.size(), separator) == 0) {
      pieces.emplace_back(text.substr(pieceStart, at - pieceStart));
      at += separator.size();
      pieceStart = at;
      continue;
    }
    if (!StepCharacter(text, at)) break;
  }
  if (pieceStart < text.size()) pieces.emplace_back(text.substr(pieceStart));
  return pieces;
}

bool TextEquals(std::string_view a, std::string_view b) { return a == b; }

ByteSet BlankBytes(int32_t count) { return count <= 0 ? ByteSet() : ByteSet(static_cast<size_t>(count), '\0'); }

int32_t ReadIntegerFromBytes(std::string_view bytes) {
  uint32_t value = 0;
  for (size_t k = 0; k < 4 && k < bytes.size(); ++k) value |= uint32_t{static_cast<unsigned char>(bytes[k])} << (8 * k);
  return static_cast<int32_t>(value);
}

Text ReadTextFromBytes(std::string_view bytes) { return ToText(bytes); }

}  // namespace onesetup

/*
 * Provides string helpers with 1-based positions, where -1 means not found and a missing or
 * non-positive start means the beginning. The text searches, the reverse search and the split walk
 * character by character. A byte of 0x80 or more starts a two-byte character, so a pattern can
 * never match at a trail byte. The byte search checks every offset instead. Conversions to text
 * stop at the first NUL byte.
 */
#include "core/text.h"

#include <algorithm>
#include <cstring>

#include "core/byte_scan.h"

namespace onesetup {
namespace {

// The byte after a lead byte is taken as its trail, whatever its value.
bool IsLeadByte(unsigned char byte) { return byte >= 0x80; }

unsigned char FoldAsciiCase(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

// The caller ensures the pattern fits from `at`. Case folding affects only A–Z, never bytes of
// 0x80 or more.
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
  // For example, a lead byte, its trail, then 'x': stepping from 0 lands on 2, skipping the trail
  // byte.
  if (IsLeadByte(static_cast<unsigned char>(text[at]))) {
    if (at + 1 >= text.size()) return false;
    at += 2;
  } else {
    at += 1;
  }
  return true;
}

}  // namespace

// A start of 5 gives offset 4. No start, 1, 0 or a negative start all give 0.
size_t OffsetOfStart(std::optional<int32_t> start) { return start && *start > 1 ? static_cast<size_t>(*start - 1) : 0; }

// Converts back to 1-based: offset 3 gives position 4, and not-found gives -1.
int32_t PositionOf(size_t offset) { return offset == kNotFound ? -1 : static_cast<int32_t>(offset + 1); }

ByteSet ToBytes(std::string_view text) { return ByteSet(text); }

// "ab\0c" gives "ab". When there is no NUL byte, find's npos is clamped to the size.
Text ToText(std::string_view bytes) { return Text(bytes.substr(0, std::min(bytes.find('\0'), bytes.size()))); }

Text ToText(int32_t value) { return std::to_string(value); }

int32_t TextLength(std::string_view text) { return static_cast<int32_t>(text.size()); }
int32_t BytesLength(std::string_view bytes) { return static_cast<int32_t>(bytes.size()); }

Text TextLeft(std::string_view text, int32_t count) {
  if (count <= 0) return {};
  return Text(text.substr(0, static_cast<size_t>(count)));
}

// TextRight("abcdef", 2) gives "ef". A count longer than the text gives the whole text.
Text TextRight(std::string_view text, int32_t count) {
  if (count <= 0) return {};
  size_t n = std::min(static_cast<size_t>(count), text.size());
  return Text(text.substr(text.size() - n));
}

Text TextMid(std::string_view text, int32_t start, int32_t count) {
  int32_t length = TextLength(text);
  // Unlike BytesMid, a start below 1 or beyond the end gives empty text. A count past the end is
  // clipped: TextMid("abcdef", 5, 10) gives "ef".
  if (start < 1 || start > length || count <= 0) return {};
  return Text(text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count)));
}

ByteSet BytesMid(std::string_view bytes, int32_t start, int32_t count) {
  // The start is clamped to the size so substr never throws. A start past the end gives empty
  // bytes.
  size_t from = std::min(OffsetOfStart(start), bytes.size());
  return ByteSet(bytes.substr(from, count > 0 ? static_cast<size_t>(count) : 0));
}

// An empty pattern matches at `from` whenever `from` lies inside the text. Each step moves by
// whole characters from `from`.
size_t FindTextFrom(std::string_view text, std::string_view pattern, size_t from, bool ignoreCase) {
  if (from >= text.size()) return kNotFound;
  size_t at = from;
  while (text.size() - at >= pattern.size()) {
    if (MatchesAt(text, at, pattern, ignoreCase)) return at;
    if (!StepCharacter(text, at)) return kNotFound;
  }
  return kNotFound;
}

size_t FindTextBefore(std::string_view text, std::string_view pattern, size_t end, bool ignoreCase) {
  end = std::min(end, text.size());
  // Only matches lying wholly before `end` count, and the last one found is kept.
  if (pattern.empty()) return end > 0 ? 0 : kNotFound;
  size_t last = kNotFound;
  size_t at = 0;
  while (at < end && end - at >= pattern.size()) {
    if (MatchesAt(text, at, pattern, ignoreCase)) last = at;
    if (!StepCharacter(text, at)) break;
  }
  return last;
}

size_t FindBytesFrom(std::string_view bytes, std::string_view pattern, size_t from) {
  if (pattern.empty() || from >= bytes.size() || bytes.size() - from < pattern.size()) return kNotFound;
  const char* const base = bytes.data();
  // Candidates can only start where the whole pattern still fits.
  const char* const lastStart = base + bytes.size() - pattern.size() + 1;
  const char first = pattern.front();
  const size_t rest = pattern.size() - 1;
  // FirstByte jumps to the next byte equal to the pattern's first byte, and memcmp then compares
  // the rest. On a mismatch the loop resumes one byte further on.
  for (const char* at = base + from; at < lastStart; ++at) {
    at = FirstByte(at, lastStart, first);
    if (at == lastStart) return kNotFound;
    if (std::memcmp(at + 1, pattern.data() + 1, rest) == 0) return static_cast<size_t>(at - base);
  }
  return kNotFound;
}

// An empty pattern is found at position 1 whenever the start lies inside the text, whatever the
// start (FindTextFrom would give the start).
int32_t FindText(std::string_view text, std::string_view pattern, std::optional<int32_t> start, bool ignoreCase) {
  size_t from = OffsetOfStart(start);
  if (pattern.empty()) return from < text.size() ? 1 : -1;
  return PositionOf(FindTextFrom(text, pattern, from, ignoreCase));
}

// The region searched ends before the start: all of the text when there is none.
int32_t FindTextReverse(std::string_view text, std::string_view pattern, std::optional<int32_t> start,
                        bool ignoreCase) {
  return PositionOf(FindTextBefore(text, pattern, start ? OffsetOfStart(start) : text.size(), ignoreCase));
}

int32_t FindBytes(std::string_view bytes, std::string_view pattern, std::optional<int32_t> start) {
  return PositionOf(FindBytesFrom(bytes, pattern, OffsetOfStart(start)));
}

TextSequence SplitText(std::string_view text, std::string_view separator) {
  TextSequence pieces;
  // Separators match only at character starts. Adjacent separators give empty pieces, but a
  // trailing separator adds no final empty piece: "a,,b," split on "," gives "a", "", "b".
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
  // After a walk stopped by a lone trailing lead byte, the rest, including that byte, still forms
  // the last piece.
  if (pieceStart < text.size()) pieces.emplace_back(text.substr(pieceStart));
  return pieces;
}

bool TextEquals(std::string_view a, std::string_view b) { return a == b; }

ByteSet BlankBytes(int32_t count) { return count <= 0 ? ByteSet() : ByteSet(static_cast<size_t>(count), '\0'); }

int32_t ReadIntegerFromBytes(std::string_view bytes) {
  uint32_t value = 0;
  // Bytes are read little-endian from at most four bytes, and missing bytes count as zero: the
  // bytes 01 02 give 513.
  for (size_t k = 0; k < 4 && k < bytes.size(); ++k) value |= uint32_t{static_cast<unsigned char>(bytes[k])} << (8 * k);
  return static_cast<int32_t>(value);
}

Text ReadTextFromBytes(std::string_view bytes) { return ToText(bytes); }

}  // namespace onesetup

/*
 * Writes and reads the version resource, a tree of nodes each laid out as a 6-byte header (length,
 * value length, type), a zero-ended UTF-16 key, a value and children, each part starting on a
 * 4-byte boundary. WriteVersionResource builds a Node tree of the 52-byte fixed block, the string
 * tables and the translations, and Serialise emits it depth first. ReadVersionResource walks the
 * bytes with NodeReader. Its At returns one node's key, value and child byte ranges without
 * recursing, so the caller descends level by level and keeps only the keys it knows.
 */
#include "formats/version_resource.h"

#include <cstdio>

#include "formats/byte_reader.h"
#include "formats/byte_writer.h"
#include "formats/utf16.h"

namespace onesetup::formats {
namespace {

constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr uint32_t kFixedStructureVersion = 0x00010000;
constexpr uint32_t kFlagsMask = 0x3F;
constexpr uint32_t kOsNtWindows32 = 0x00040004;
constexpr uint32_t kTypeApplication = 1;
constexpr size_t kFixedSize = 52;
constexpr size_t kHeaderSize = 6;  // length, value length, type

// Writes a key or text as UTF-16 code units followed by the zero that ends it.
void AppendText(std::string& out, std::u16string_view text) {
  for (char16_t c : text) Append16(out, c);
  Append16(out, 0);
}
// Pads with zeros to the next multiple of 4 counted from the start of the output, which is the
// start of the root node.
void PadTo4(std::string& out) { out.resize((out.size() + 3) / 4 * 4, '\0'); }

// One node of the resource: a key, a value (text or bytes) and children, each at a 4-byte boundary.
struct Node {
  std::u16string key;
  std::string value;
  uint16_t valueLength = 0;  // characters with the final zero for a text, bytes otherwise
  bool isText = false;
  std::vector<Node> children;
};

bool Serialise(const Node& node, std::string& out, std::string& error) {
  size_t start = out.size();
  // The header is reserved now and filled at the end, once the length including all children is
  // known.
  out.append(kHeaderSize, '\0');
  AppendText(out, node.key);
  PadTo4(out);
  out.append(node.value);
  for (const Node& child : node.children) {
    PadTo4(out);
    if (!Serialise(child, out, error)) return false;
  }
  size_t length = out.size() - start;
  // Each node's length, children included, must fit the 16-bit header field.
  if (length > 0xFFFF) {
    error = "the version information is too long (its parts are limited to 65535 bytes)";
    return false;
  }
  Put16(out, start, static_cast<uint16_t>(length));
  Put16(out, start + 2, node.valueLength);
  Put16(out, start + 4, node.isText ? 1 : 0);
  return true;
}

Node TextNode(std::u16string key, std::u16string_view text) {
  // For the text "1.0" the value length is 4 and the value takes 8 bytes, the zero included.
  Node node{std::move(key), {}, static_cast<uint16_t>(text.size() + 1), true, {}};
  AppendText(node.value, text);
  return node;
}

std::u16string TableKey(uint16_t language, uint16_t codePage) {
  char hex[9];
  // Language 0x0409 with code page 1200 gives "040904B0"; the buffer holds the eight digits and
  // the terminator.
  std::snprintf(hex, sizeof hex, "%04X%04X", language, codePage);
  return std::u16string(hex, hex + 8);
}

class NodeReader {
 public:
  explicit NodeReader(std::string& error) : error_(error) {}

  struct Read {
    std::u16string key;
    std::string_view value;
    uint16_t valueLength = 0;
    bool isText = false;
    std::vector<std::string_view> children;  // each child's bytes
  };

  // The node at the start of `node` (cut to its length).
  std::optional<Read> At(std::string_view node) {
    auto length = ReadU16(node, 0), valueLength = ReadU16(node, 2), type = ReadU16(node, 4);
    if (!length || !valueLength || !type || *length < kHeaderSize || *length > node.size()) return Damaged();
    // Cutting the view to the node's own length keeps later reads from reaching its siblings.
    node = node.substr(0, *length);
    Read read;
    read.isText = *type == 1;
    read.valueLength = *valueLength;
    size_t at = kHeaderSize;
    for (;;) {
      auto c = ReadU16(node, at);
      if (!c) return Damaged();
      at += 2;
      if (*c == 0) break;
      read.key.push_back(static_cast<char16_t>(*c));
    }
    // Rounds up to the 4-byte boundary after the key, counted from the node's start.
    at = (at + 3) / 4 * 4;
    // A text's value length counts characters, so it is doubled into bytes.
    size_t valueBytes = read.isText ? size_t{*valueLength} * 2 : *valueLength;
    if (at > node.size() || valueBytes > node.size() - at) {
      // Some writers count a text's length in bytes; the rest of the node is then the value.
      if (!read.isText || at > node.size()) return Damaged();
      valueBytes = node.size() - at;
    }
    read.value = node.substr(at, valueBytes);
    at = (at + valueBytes + 3) / 4 * 4;
    // Only positions with room for a whole header can start a child; shorter trailing padding is
    // ignored.
    while (at + kHeaderSize <= node.size()) {
      auto childLength = ReadU16(node, at);
      if (!childLength || *childLength < kHeaderSize || *childLength > node.size() - at) return Damaged();
      read.children.push_back(node.substr(at, *childLength));
      // Each child starts at the next 4-byte boundary after the previous one.
      at = (at + *childLength + 3) / 4 * 4;
    }
    return read;
  }

  std::nullopt_t Damaged() {
    error_ = "damaged version information";
    return std::nullopt;
  }

 private:
  std::string& error_;
};

// Reads UTF-16 units up to the first zero or the end; an odd last byte is ignored.
std::u16string TextValue(std::string_view value) {
  std::u16string text;
  for (size_t at = 0; at + 1 < value.size(); at += 2) {
    char16_t c = static_cast<char16_t>(*ReadU16(value, at));
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

// Called with four digits, so the 16-bit value cannot overflow; any other character refuses the
// key.
std::optional<uint16_t> HexDigits(std::u16string_view text) {
  uint16_t value = 0;
  for (char16_t c : text) {
    int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                : c >= u'a' && c <= u'f' ? c - u'a' + 10
                : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                         : -1;
    if (digit < 0) return std::nullopt;
    value = static_cast<uint16_t>(value << 4 | digit);
  }
  return value;
}

}  // namespace

std::optional<std::string> WriteVersionResource(const VersionInfo& info, std::string& error) {
  Node root{u"VS_VERSION_INFO", {}, kFixedSize, false, {}};
  Append32(root.value, kFixedSignature);
  Append32(root.value, kFixedStructureVersion);
  for (const VersionNumbers* numbers : {&info.fileVersion, &info.productVersion}) {
    Append32(root.value, uint32_t{(*numbers)[0]} << 16 | (*numbers)[1]);
    Append32(root.value, uint32_t{(*numbers)[2]} << 16 | (*numbers)[3]);
  }
  // Flags mask, flags, OS, file type, subtype and two date words complete the 52 bytes.
  for (uint32_t field : {kFlagsMask, 0u, kOsNtWindows32, kTypeApplication, 0u, 0u, 0u}) Append32(root.value, field);

  Node strings{u"StringFileInfo", {}, 0, true, {}};
  for (const VersionStringTable& table : info.tables) {
    Node node{TableKey(table.language, table.codePage), {}, 0, true, {}};
    for (const auto& [key, text] : table.texts) {
      if (key.empty() || key.find(u'\0') != std::u16string::npos || text.find(u'\0') != std::u16string::npos) {
        error = "a version text may not hold the character U+0000";
        return std::nullopt;
      }
      // The value length counts the final zero too, so the text must stay below 0xFFFF units.
      if (text.size() >= 0xFFFF) {
        error = "a version text is too long";
        return std::nullopt;
      }
      node.children.push_back(TextNode(key, text));
    }
    strings.children.push_back(std::move(node));
  }
  // Empty parts are left out rather than written as empty nodes.
  if (!strings.children.empty()) root.children.push_back(std::move(strings));
  if (!info.translations.empty()) {
    Node translation{u"Translation", {}, static_cast<uint16_t>(4 * info.translations.size()), false, {}};
    for (auto [language, codePage] : info.translations) {
      Append16(translation.value, language);
      Append16(translation.value, codePage);
    }
    root.children.push_back(Node{u"VarFileInfo", {}, 0, true, {std::move(translation)}});
  }
  std::string out;
  if (!Serialise(root, out, error)) return std::nullopt;
  return out;
}

std::optional<VersionInfo> ReadVersionResource(std::string_view bytes, std::string& error) {
  NodeReader reader(error);
  auto root = reader.At(bytes);
  if (!root) return std::nullopt;
  if (root->key != u"VS_VERSION_INFO") return reader.Damaged();
  VersionInfo info;
  // A shorter value leaves both versions at 0.
  if (root->value.size() >= kFixedSize) {
    if (*ReadU32(root->value, 0) != kFixedSignature) return reader.Damaged();
    auto numbers = [&](size_t at) {
      uint32_t high = *ReadU32(root->value, at), low = *ReadU32(root->value, at + 4);
      return VersionNumbers{static_cast<uint16_t>(high >> 16), static_cast<uint16_t>(high),
                            static_cast<uint16_t>(low >> 16), static_cast<uint16_t>(low)};
    };
    // The versions follow the signature and structure version, at offsets 8 and 16.
    info.fileVersion = numbers(8);
    info.productVersion = numbers(16);
  }
  for (std::string_view childBytes : root->children) {
    auto child = reader.At(childBytes);
    if (!child) return std::nullopt;
    for (std::string_view grandchildBytes : child->children) {
      auto grandchild = reader.At(grandchildBytes);
      if (!grandchild) return std::nullopt;
      if (child->key == u"StringFileInfo") {
        // A table's key is its language and code page as eight hexadecimal digits.
        if (grandchild->key.size() != 8) return reader.Damaged();
        auto language = HexDigits(std::u16string_view(grandchild->key).substr(0, 4));
        auto codePage = HexDigits(std::u16string_view(grandchild->key).substr(4));
        if (!language || !codePage) return reader.Damaged();
        VersionStringTable table{*language, *codePage, {}};
        for (std::string_view textBytes : grandchild->children) {
          auto text = reader.At(textBytes);
          if (!text) return std::nullopt;
          table.texts.emplace_back(text->key, TextValue(text->value));
        }
        info.tables.push_back(std::move(table));
      } else if (child->key == u"VarFileInfo" && grandchild->key == u"Translation") {
        // Reads four bytes per pair; a shorter tail is ignored.
        for (size_t at = 0; at + 4 <= grandchild->value.size(); at += 4)
          info.translations.emplace_back(*ReadU16(grandchild->value, at), *ReadU16(grandchild->value, at + 2));
      }
    }
  }
  return info;
}

std::optional<VersionNumbers> ParseVersionNumbers(std::string_view text, std::string& error) {
  VersionNumbers numbers{};
  size_t count = 0, at = 0;
  for (;;) {
    size_t end = text.find('.', at);
    std::string_view part = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    // At most five digits keeps stoul from overflowing or throwing; the range is checked next.
    bool digits = !part.empty() && part.size() <= 5 && part.find_first_not_of("0123456789") == std::string_view::npos;
    unsigned long value = digits ? std::stoul(std::string(part)) : 0;
    if (!digits || value > 0xFFFF) {
      error = "\"" + std::string(text) + "\" is not 1 to 4 numbers from 0 to 65535 separated by dots";
      return std::nullopt;
    }
    // The value is checked before the count, so "1.2.3.4.5" fails at its fifth part.
    if (count == numbers.size()) {
      error = "\"" + std::string(text) + "\" has more than 4 numbers";
      return std::nullopt;
    }
    // Parts not given stay 0: "1.2" gives 1.2.0.0.
    numbers[count++] = static_cast<uint16_t>(value);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return numbers;
}

std::string ShowVersionNumbers(const VersionNumbers& numbers) {
  return std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." + std::to_string(numbers[2]) + "." +
         std::to_string(numbers[3]);
}

}  // namespace onesetup::formats

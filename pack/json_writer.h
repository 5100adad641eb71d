// A small writer of indented JSON for the builder's machine-readable outputs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace onesetup::json {

// `text` as a JSON string, always valid UTF-8: valid UTF-8 passes as it is, each byte that is not
// part of a character becomes U+FFFD; quotes, backslashes and control characters are escaped.
std::string Quoted(std::string_view text);

// Writes one JSON document member by member, with two spaces of indentation a level. A member
// named with an empty key is an element of the array it is in; a key inside an object.
class Writer {
 public:
  void BeginObject(std::string_view key = {});
  void EndObject();
  void BeginArray(std::string_view key = {});
  void EndArray();
  void String(std::string_view key, std::string_view value);
  void Number(std::string_view key, uint64_t value);
  void Bool(std::string_view key, bool value);

  // The document, ending in a line break.
  std::string Text() const { return text_ + "\n"; }

 private:
  void StartMember(std::string_view key);
  void Close(char bracket);

  std::string text_;
  std::vector<bool> levelHasMembers_;
};

}  // namespace onesetup::json

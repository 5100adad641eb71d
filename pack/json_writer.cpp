/*
 * Builds JSON text piece by piece. Each value call first starts a member, writing the comma, line
 * break and indentation its level needs. Each Begin pushes a flag saying whether that level has a
 * member yet, and the matching End pops it. End calls must match earlier Begin calls in order.
 */
#include "pack/json_writer.h"

#include <cstdio>

#include "pack/package_text.h"

namespace onesetup::json {

namespace {
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
}

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    size_t start = at;
    // DecodeUtf8 moves `at` past one character. On failure a single byte is replaced and skipped,
    // so "a\xFFb" becomes a, U+FFFD, b.
    if (!packagetext::DecodeUtf8(text, at)) {
      out += kReplacementCharacter;
      at = start + 1;
      continue;
    }
    // A character of several bytes never needs escaping and is copied unchanged.
    if (at - start > 1) {
      out += text.substr(start, at - start);
      continue;
    }
    char c = text[start];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void Writer::StartMember(std::string_view key) {
  // At the top level nothing comes before the value. Inside a level, every member after the first
  // gets a comma, then each gets a line break and two spaces for each open level.
  if (!levelHasMembers_.empty()) {
    if (levelHasMembers_.back()) text_ += ',';
    levelHasMembers_.back() = true;
    text_ += '\n';
    text_.append(2 * levelHasMembers_.size(), ' ');
  }
  if (!key.empty()) text_ += Quoted(key) + ": ";
}

void Writer::Close(char bracket) {
  bool hadMembers = levelHasMembers_.back();
  levelHasMembers_.pop_back();
  // An empty object or array closes right after its opening bracket, as "{}". Otherwise the
  // closing bracket goes on its own line, indented for the level outside it.
  if (hadMembers) {
    text_ += '\n';
    text_.append(2 * levelHasMembers_.size(), ' ');
  }
  text_ += bracket;
}

void Writer::BeginObject(std::string_view key) {
  StartMember(key);
  text_ += '{';
  levelHasMembers_.push_back(false);
}

void Writer::EndObject() { Close('}'); }

void Writer::BeginArray(std::string_view key) {
  StartMember(key);
  text_ += '[';
  levelHasMembers_.push_back(false);
}

void Writer::EndArray() { Close(']'); }

void Writer::String(std::string_view key, std::string_view value) {
  StartMember(key);
  text_ += Quoted(value);
}

void Writer::Number(std::string_view key, uint64_t value) {
  StartMember(key);
  text_ += std::to_string(value);
}

void Writer::Bool(std::string_view key, bool value) {
  StartMember(key);
  text_ += value ? "true" : "false";
}

}  // namespace onesetup::json

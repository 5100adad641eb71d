// The build manifest: a TOML file whose keys give the package's fields, the payload folder and the
// compression. Every value is kept as UTF-8 text together with where it came from, so that later
// checks can name the file and line. Overrides from the command line (`--set key=value`) replace
// values after reading.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace onesetup::manifest {

enum class Kind {
  Text,      // a string
  Path,      // a string naming a file or folder, relative to the manifest's folder
  Choice,    // one of a few strings
  Integer,   // an integer in a range
  TextList,  // an array of strings, or one string of comma-separated items
  Shortcut,  // a string "target|name|description", or a table with those keys
  Signing,   // a table: pkcs12 and password_file (paths), timestamp (a string)
};

struct KeyRule {
  std::string_view key;
  Kind kind;
  bool required;
  std::string_view conflictsWith;  // a key that may not be given together with this one
};

// Every key a manifest may have, in the order the starter manifest shows them.
std::span<const KeyRule> Keys();
// The keys of the shortcut table.
constexpr std::string_view kShortcutParts[] = {"target", "name", "description"};
// The keys of the signing table; the password itself is never one of them.
constexpr std::string_view kSigningParts[] = {"pkcs12", "password_file", "timestamp"};

struct Setting {
  std::string value;           // UTF-8: the text, the path as written, the list joined with ","
  std::string origin;          // "setup.toml:12:17" (line and column of the value) or "--set"
  std::filesystem::path base;  // the folder a relative path is taken from (empty: the current one)
};

// A whole message line about `setting`: "setup.toml:12:17: error: MESSAGE" for a value of the
// manifest, the form compilers use and editors jump to, or "onesetup-pack: --set: MESSAGE" for a
// value given on the command line. `severity` is "error" or "warning".
std::string MessageAt(const Setting& setting, std::string_view message, std::string_view severity = "error");
// The origin of a value given with --set.
inline constexpr std::string_view kCommandLineOrigin = "--set";
// Whether a message line from MessageAt is about a value given on the command line.
bool FromCommandLine(std::string_view messageLine);

struct Manifest {
  std::filesystem::path file;
  // By key; the shortcut's parts are "shortcut.target", "shortcut.name", "shortcut.description",
  // the signing table's "signing.pkcs12" and so on.
  std::map<std::string, Setting, std::less<>> settings;

  const Setting* Find(std::string_view key) const;
  // A path setting made absolute (relative paths from the setting's base folder).
  std::filesystem::path PathOf(const Setting& setting) const;
};

// Errors of the functions below are whole message lines: "FILE:LINE:COLUMN: error: ..." where they
// have a place in the manifest, "onesetup-pack: ..." otherwise.

// Reads and checks a manifest. On failure, nothing and `error` naming the file, line and column.
std::optional<Manifest> Load(const std::filesystem::path& file, std::string& error);

// Applies one "key=value" override; `currentFolder` is the base of paths given this way. False
// with `error` on a malformed assignment or an unknown key (a usage error).
bool ApplyOverride(Manifest& manifest, std::string_view assignment, const std::filesystem::path& currentFolder,
                   std::string& error);

// Checks what only the whole may break: required keys present, no conflicting pair. Call after
// the overrides.
bool CheckComplete(const Manifest& manifest, std::string& error);

// A known key close to `key` (for "did you mean"), or empty.
std::string SuggestKey(std::string_view key);

}  // namespace onesetup::manifest

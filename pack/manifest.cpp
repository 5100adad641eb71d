// toml++ reports failures as results here, not as exceptions.
#define TOML_EXCEPTIONS 0
#include "pack/manifest.h"

// Debian's toml++ installs toml.h; upstream names it toml.hpp.
#if __has_include(<toml++/toml.hpp>)
#include <toml++/toml.hpp>
#else
#include <toml++/toml.h>
#endif

#include <algorithm>
#include <span>
#include <vector>

#include "formats/compression_methods.h"
#include "pack/file_io.h"
#include "pack/messages.h"
#include "pack/text_hints.h"

namespace onesetup::manifest {

namespace fs = std::filesystem;

namespace {

// Lists every key the manifest accepts: its name, kind, whether it is required and the key it
// excludes. Each file/text pair names the other. CheckComplete walks this order for required keys,
// and SuggestKey breaks ties by it.
constexpr KeyRule kKeys[] = {
    {"software_name", Kind::Text, true, {}},
    {"payload", Kind::Path, true, {}},
    {"run_after_install", Kind::Text, false, {}},
    {"license_title", Kind::Text, false, {}},
    {"license_file", Kind::Path, false, "license_text"},
    {"license_text", Kind::Text, false, "license_file"},
    {"agreement_title", Kind::Text, false, {}},
    {"agreement_file", Kind::Path, false, "agreement_text"},
    {"agreement_text", Kind::Text, false, "agreement_file"},
    {"icon", Kind::Path, false, {}},
    {"cover", Kind::Path, false, {}},
    {"processes_to_end", Kind::TextList, false, {}},
    {"exclude", Kind::TextList, false, {}},
    {"shortcut", Kind::Shortcut, false, {}},
    {"help_page_url", Kind::Text, false, {}},
    {"compression", Kind::Choice, false, {}},
    {"compression_level", Kind::Integer, false, {}},
    // The installer's version information.
    {"version", Kind::Text, false, {}},
    {"product_name", Kind::Text, false, {}},
    {"publisher", Kind::Text, false, {}},
    {"description", Kind::Text, false, {}},
    {"copyright", Kind::Text, false, {}},
    {"signing", Kind::Signing, false, {}},
};


// A linear search of kKeys; null for an unknown key.
const KeyRule* SpecOf(std::string_view key) {
  for (const KeyRule& rule : kKeys)
    if (rule.key == key) return &rule;
  return nullptr;
}

// Gives a type's name as it is written in error messages; any other type reads "nothing".
std::string TypeName(toml::node_type type) {
  switch (type) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a floating-point number";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::date: return "a date";
    case toml::node_type::time: return "a time";
    case toml::node_type::date_time: return "a date-time";
    default: return "nothing";
  }
}

// Says what a kind accepts, for the "must be" messages. A choice lists the compression method
// names.
std::string Expected(Kind kind) {
  switch (kind) {
    case Kind::Text:
    case Kind::Path: return "a string";
    case Kind::Choice: return "one of the strings " + compression::ListedNames("\"", ", ");
    case Kind::Integer: return "an integer from 1 to 9";
    case Kind::TextList: return "an array of strings or a string";
    case Kind::Shortcut: return "a string \"target|name|description\" or a table";
    case Kind::Signing: return "a table";
  }
  return {};
}

// Levenshtein distance kept in one row. Before row i, row[j] is the distance between a[0..i-1) and
// b[0..j); `diagonal` keeps the previous row's row[j-1]. For example, "vesion" and "version" give
// 1.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      // A deletion, an insertion, or a substitution, which costs nothing when the characters
      // match.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Checks a choice or an integer given as text; empty when fine.
std::string ValueProblem(const KeyRule& rule, std::string_view value) {
  if (rule.kind == Kind::Choice && !compression::FindMethod(value))
    return "'" + std::string(rule.key) + "' must be " + Expected(rule.kind) + ", not \"" + std::string(value) + "\"";
  if (rule.kind == Kind::Integer) {
    int64_t number = 0;
    // At most nine digits keeps stoll from overflowing. A sign, a space or an empty value fails
    // the digit test; "07" passes as 7.
    bool digits = !value.empty() && value.size() < 10 &&
                  std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) number = std::stoll(std::string(value));
    // The range comes from compression::kLowestLevel and kHighestLevel, whatever Expected says.
    if (!digits || number < compression::kLowestLevel || number > compression::kHighestLevel)
      return "'" + std::string(rule.key) + "' must be " + Expected(rule.kind) + ", not " + std::string(value);
  }
  return {};
}

// Walks the manifest's top-level table. Each value is checked by its key's kind and stored as text
// in a Setting, with its file:line:column origin and the manifest's folder as its base.
class Reader {
 public:
  Reader(Manifest& manifest, std::string shownFile) : manifest_(manifest), shownFile_(std::move(shownFile)) {}

  // Stops at the first problem, with `error` set to a positioned message.
  bool ReadTable(const toml::table& table, std::string& error) {
    for (auto&& [key, node] : table) {
      std::string name(key.str());
      const KeyRule* rule = SpecOf(name);
      if (!rule) {
        // A typo such as "licence_file" gets "(did you mean 'license_file'?)".
        error = At(key.source()) + "unknown key '" + name + "'" + DidYouMean(name);
        return false;
      }
      if (!ReadValue(*rule, node, error)) return false;
    }
    return true;
  }

 private:
  std::string At(const toml::source_region& region) const { return Origin(region) + ": error: "; }
  std::string Origin(const toml::source_region& region) const {
    return shownFile_ + ":" + std::to_string(region.begin.line) + ":" + std::to_string(region.begin.column);
  }
  static std::string DidYouMean(std::string_view name) {
    std::string suggestion = SuggestKey(name);
    return suggestion.empty() ? std::string() : " (did you mean '" + suggestion + "'?)";
  }
  void Put(std::string key, std::string value, const toml::node& node) {
    // The base is the manifest's folder, so relative paths are later resolved against it.
    manifest_.settings[std::move(key)] = Setting{std::move(value), Origin(node.source()), manifest_.file.parent_path()};
  }
  // A nonempty shownKey names a table's part, such as 'signing.pkcs12' must be a string, and not
  // its key's kind.
  std::string WrongType(const KeyRule& rule, const toml::node& node, std::string_view shownKey = {}) const {
    return At(node.source()) + "'" + std::string(shownKey.empty() ? rule.key : shownKey) + "' must be " +
           (shownKey.empty() ? Expected(rule.kind) : std::string("a string")) + ", not " + TypeName(node.type());
  }

  bool ReadValue(const KeyRule& rule, const toml::node& node, std::string& error) {
    std::string key(rule.key);
    switch (rule.kind) {
      case Kind::Text:
      case Kind::Path:
      case Kind::Choice: {
        const auto* text = node.as_string();
        if (!text) {
          error = WrongType(rule, node);
          return false;
        }
        // For Text and Path, ValueProblem finds nothing, since it checks only choices and
        // integers.
        if (std::string problem = ValueProblem(rule, text->get()); !problem.empty()) {
          error = At(node.source()) + problem;
          return false;
        }
        Put(key, text->get(), node);
        return true;
      }
      case Kind::Integer: {
        const auto* number = node.as_integer();
        if (!number) {
          error = WrongType(rule, node);
          return false;
        }
        // The integer is stored as decimal text, the same form --set gives, so ValueProblem treats
        // both alike; -3 becomes "-3" and fails the digit test.
        std::string value = std::to_string(number->get());
        if (std::string problem = ValueProblem(rule, value); !problem.empty()) {
          error = At(node.source()) + problem;
          return false;
        }
        Put(key, value, node);
        return true;
      }
      case Kind::TextList: {
        // A single string is stored as it is, with no check for empty items or commas.
        if (const auto* text = node.as_string()) {
          Put(key, text->get(), node);
          return true;
        }
        const auto* array = node.as_array();
        if (!array) {
          error = WrongType(rule, node);
          return false;
        }
        std::string joined;
        for (const toml::node& item : *array) {
          const auto* text = item.as_string();
          if (!text) {
            error = At(item.source()) + "the items of '" + key + "' must be strings, not " + TypeName(item.type());
            return false;
          }
          if (text->get().empty() || text->get().find(',') != std::string::npos) {
            error = At(item.source()) + "an item of '" + key + "' is empty or holds a comma: \"" + text->get() + "\"";
            return false;
          }
          // Items are joined with commas, which is why they may not be empty or hold one:
          // ["*.pdb", "tmp"] becomes "*.pdb,tmp".
          joined += (joined.empty() ? "" : ",") + text->get();
        }
        Put(key, joined, node);
        return true;
      }
      case Kind::Shortcut: {
        // A whole "target|name|description" string stays under "shortcut"; a table's parts go
        // under shortcut.target and so on.
        if (const auto* text = node.as_string()) {
          Put(key, text->get(), node);
          return true;
        }
        // A "|" in a part would move the parts of the package's "target|name|description" field.
        return ReadPartsTable(
            rule, node, "shortcut", kShortcutParts, "the shortcut has target, name and description",
            [&](const std::string& partName, const toml::node& part, std::string& message) {
              // ReadPartsTable has already checked that the part is a string before it calls this.
              if (part.as_string()->get().find('|') == std::string::npos) return true;
              message = At(part.source()) + "'shortcut." + partName + "' may not hold \"|\", which separates the parts";
              return false;
            },
            error);
      }
      case Kind::Signing: return ReadSigning(rule, node, error);
    }
    return true;
  }

  bool ReadSigning(const KeyRule& rule, const toml::node& node, std::string& error) {
    if (const toml::table* table = node.as_table()) {
      // The password is refused here, before the parts are checked, so it gets this message and
      // not "unknown key".
      if (const toml::node* password = table->get("password")) {
        error = At(password->source()) +
                "'signing.password' is not allowed: keep the password out of the manifest, "
                "in a file named by signing.password_file or --sign-password-file";
        return false;
      }
    }
    return ReadPartsTable(
        rule, node, "signing", kSigningParts, "the signing table has pkcs12, password_file and timestamp",
        [](const std::string&, const toml::node&, std::string&) { return true; }, error);
  }

  // A table of texts whose keys are all among `parts`, each put as KEY.PART; `check` may refuse a
  // part after its type is known (it sets the message and returns false).
  template <typename Check>
  bool ReadPartsTable(const KeyRule& rule, const toml::node& node, const std::string& key,
                      std::span<const std::string_view> parts, std::string_view partsSaid, Check check,
                      std::string& error) {
    const auto* table = node.as_table();
    if (!table) {
      error = WrongType(rule, node);
      return false;
    }
    for (auto&& [partKey, part] : *table) {
      std::string partName(partKey.str());
      // A part key that is not in `parts` is refused, with the allowed parts named in the message.
      if (std::find(parts.begin(), parts.end(), partName) == parts.end()) {
        error = At(partKey.source()) + "unknown key '" + key + "." + partName + "' (" + std::string(partsSaid) + ")";
        return false;
      }
      const auto* text = part.as_string();
      if (!text) {
        error = WrongType(rule, part, key + "." + partName);
        return false;
      }
      if (!check(partName, part, error)) return false;
      Put(key + "." + partName, text->get(), part);
    }
    return true;
  }

  Manifest& manifest_;
  std::string shownFile_;
};

}  // namespace

std::span<const KeyRule> Keys() { return kKeys; }

const Setting* Manifest::Find(std::string_view key) const {
  auto it = settings.find(key);
  return it == settings.end() ? nullptr : &it->second;
}

// A relative path joins the setting's base: the manifest's folder for manifest values, the current
// folder for --set.
fs::path Manifest::PathOf(const Setting& setting) const {
  fs::path path = fileio::PathFromUtf8(setting.value);
  return path.is_absolute() ? path : setting.base / path;
}

// Returns the closest key at a distance below 4, the earliest on ties, or empty. A leading
// "licence" is first rewritten, so "licence_text" matches "license_text" exactly.
std::string SuggestKey(std::string_view key) {
  std::string best;
  size_t bestDistance = 4;
  std::string candidate(key);
  // British spelling of the licence keys.
  if (candidate.rfind("licence", 0) == 0) candidate.replace(0, 7, "license");
  for (const KeyRule& rule : kKeys) {
    size_t distance = EditDistance(candidate, rule.key);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = rule.key;
    }
  }
  return best;
}

std::string MessageAt(const Setting& setting, std::string_view message, std::string_view severity) {
  // A --set value has no file position, so the line is marked "--set:", and for errors the
  // severity word is left out.
  if (setting.origin == "--set")
    return MessageLine(std::string(severity == "error" ? "" : std::string(severity) + ": ") + "--set: " +
                       std::string(message));
  return setting.origin + ": " + std::string(severity) + ": " + std::string(message);
}

// Recognises the lines that MessageAt builds for --set values by their prefix.
bool FromCommandLine(std::string_view messageLine) { return messageLine.rfind(MessageLine("--set"), 0) == 0; }

std::optional<Manifest> Load(const fs::path& file, std::string& error) {
  auto bytes = fileio::ReadWholeFile(file, error);
  if (!bytes) {
    error = MessageLine(error);
    return std::nullopt;
  }
  Manifest manifest;
  manifest.file = file;
  std::string shown = fileio::Utf8FromPath(file);
  // The shown file name is given as the source path, so the positions in errors name it.
  toml::parse_result parsed = toml::parse(*bytes, shown);
  if (!parsed) {
    const toml::parse_error& failure = parsed.error();
    // Formatted as file:line:column: error: text, the same form as the Reader's messages.
    error = shown + ":" + std::to_string(failure.source().begin.line) + ":" +
            std::to_string(failure.source().begin.column) +
            ": error: " + hints::WithTomlEscapeHint(std::string(failure.description()));
    return std::nullopt;
  }
  Reader reader(manifest, shown);
  if (!reader.ReadTable(parsed.table(), error)) return std::nullopt;
  return manifest;
}

bool ApplyOverride(Manifest& manifest, std::string_view assignment, const fs::path& currentFolder, std::string& error) {
  // The value runs from the first '=', so it may itself hold '='. An empty key is refused, but an
  // empty value is not.
  size_t equals = assignment.find('=');
  if (equals == std::string_view::npos || equals == 0) {
    error = MessageLine("--set " + std::string(assignment) + ": expected key=value");
    return false;
  }
  std::string key(assignment.substr(0, equals));
  std::string value(assignment.substr(equals + 1));
  std::string part;
  if (key.rfind("shortcut.", 0) == 0) {
    // "shortcut.name=X" becomes part "name" of the key "shortcut", which the rule lookup below
    // finds.
    part = key.substr(9);
    if (std::find(std::begin(kShortcutParts), std::end(kShortcutParts), part) == std::end(kShortcutParts)) {
      error = MessageLine("--set " + key + ": unknown key (the shortcut has target, name and description)");
      return false;
    }
    key = "shortcut";
  }
  // Signing cannot be set with --set, including whole or single parts; the dedicated flags carry
  // it.
  if (key == "signing" || key.rfind("signing.", 0) == 0) {
    error = MessageLine("--set " + key + ": give signing with --sign-pkcs12, --sign-password-file and --timestamp");
    return false;
  }
  const KeyRule* rule = SpecOf(key);
  if (!rule) {
    std::string suggestion = SuggestKey(key);
    error = MessageLine("--set " + key + ": unknown key" +
                        (suggestion.empty() ? "" : " (did you mean '" + suggestion + "'?)"));
    return false;
  }
  if (std::string problem = ValueProblem(*rule, value); !problem.empty()) {
    error = MessageLine("--set: " + problem);
    return false;
  }
  // The origin "--set" marks its messages, and the current folder becomes the base for relative
  // paths.
  Setting setting{value, "--set", currentFolder};
  if (rule->kind == Kind::Shortcut) {
    if (!part.empty() && value.find('|') != std::string::npos) {
      error = MessageLine("--set shortcut." + part + ": may not hold \"|\", which separates the parts");
      return false;
    }
    if (part.empty()) {
      // The whole text replaces the manifest's parts.
      for (std::string_view name : kShortcutParts) manifest.settings.erase("shortcut." + std::string(name));
      manifest.settings["shortcut"] = setting;
      return true;
    }
    // One part: a whole text from the manifest is split into its parts first.
    if (const Setting* whole = manifest.Find("shortcut")) {
      Setting old = *whole;
      manifest.settings.erase("shortcut");
      size_t at = 0;
      for (std::string_view name : kShortcutParts) {
        size_t bar = old.value.find('|', at);
        std::string piece = old.value.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
        if (!piece.empty()) manifest.settings["shortcut." + std::string(name)] = Setting{piece, old.origin, old.base};
        if (bar == std::string::npos) break;
        at = bar + 1;
      }
    }
    manifest.settings["shortcut." + part] = setting;
    return true;
  }
  // A value given on the command line wins over the manifest's alternative to it.
  if (!rule->conflictsWith.empty()) manifest.settings.erase(std::string(rule->conflictsWith));
  manifest.settings[key] = setting;
  return true;
}

bool CheckComplete(const Manifest& manifest, std::string& error) {
  // Required keys are checked in table order, and the first one missing is reported.
  for (const KeyRule& rule : kKeys) {
    if (rule.required && !manifest.Find(rule.key)) {
      error = MessageLine(fileio::Utf8FromPath(manifest.file) + ": missing required key '" + std::string(rule.key) +
                          "'");
      return false;
    }
    // Each conflicting pair is checked once, from the key that sorts first: agreement_file before
    // agreement_text.
    if (!rule.conflictsWith.empty() && rule.key < rule.conflictsWith) {
      const Setting* one = manifest.Find(rule.key);
      const Setting* other = manifest.Find(rule.conflictsWith);
      if (one && other) {
        // The message sits at the other key's origin and names the first key's origin in
        // parentheses.
        error = MessageAt(*other, "'" + std::string(rule.conflictsWith) + "' and '" + std::string(rule.key) + "' (" +
                                      one->origin + ") both give the same text; keep one");
        return false;
      }
    }
  }
  return true;
}

}  // namespace onesetup::manifest

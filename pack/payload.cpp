#include "pack/payload.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <system_error>

#include "formats/utf16.h"
#include "install/windows_names.h"
#include "install/zip_reader.h"
#include "pack/codepage.h"
#include "pack/exclude.h"
#include "pack/file_io.h"
#include "pack/messages.h"
#include "pack/package_text.h"

namespace onesetup::payload {

namespace fs = std::filesystem;

namespace {

// The name as Windows compares names in a folder: the letters of code page 936 that have a case
// (ASCII, Greek, Cyrillic, full-width Latin) folded to one case.
std::u32string FoldedForWindows(std::string_view utf8) {
  std::u32string folded;
  for (size_t at = 0; at < utf8.size();) {
    auto c = packagetext::DecodeUtf8(utf8, at);
    if (!c) {
      ++at;
      continue;
    }
    char32_t v = *c;
    if ((v >= U'a' && v <= U'z') || (v >= 0x3B1 && v <= 0x3C9 && v != 0x3C2) || (v >= 0x430 && v <= 0x44F) ||
        (v >= 0xFF41 && v <= 0xFF5A))
      v -= 0x20;
    else if (v >= 0x450 && v <= 0x45F)
      v -= 0x50;
    folded += v;
  }
  return folded;
}

int64_t UnixSeconds(fs::file_time_type time) {
  auto system = std::chrono::file_clock::to_sys(time);
  return std::chrono::floor<std::chrono::seconds>(system.time_since_epoch()).count();
}

struct Child {
  std::string name;       // code page 936
  std::string shownName;  // UTF-8
  fs::path path;
  bool isFolder;
  uint64_t size;
  int64_t modified;
};

class Scanner {
 public:
  Scanner(const fs::path& root, const std::vector<std::string>& exclude)
      : root_(root), shownRoot_(fileio::Utf8FromPath(root)), exclude_(exclude) {}

  bool Visit(const fs::path& folder, const std::string& prefix, const std::string& shownPrefix, std::string& error) {
    std::error_code code;
    fs::directory_iterator it(folder, code);
    if (code) {
      error = Shown(shownPrefix) + ": cannot read the folder: " + code.message();
      return false;
    }
    std::vector<Child> children;
    std::map<std::u32string, std::string> seen;  // folded name -> the name that had it first
    for (; it != fs::directory_iterator(); it.increment(code)) {
      if (code) break;
      const fs::directory_entry& item = *it;
      std::string shownName = fileio::Utf8FromPath(item.path().filename());
      std::string shownPath = shownPrefix + shownName;
      if (std::string pattern = ExcludedBy(exclude_, shownPath); !pattern.empty()) {
        listing_.excluded.emplace_back(shownPath, pattern);
        continue;
      }
      // Every refused name is reported in one run, so that one build shows all to rename.
      if (std::string problem = NameProblem(shownName); !problem.empty()) {
        refused_.push_back(Shown(shownPath) + ": " + problem);
        continue;
      }
      auto [other, inserted] = seen.emplace(FoldedForWindows(shownName), shownName);
      if (!inserted) {
        error = Shown(shownPath) + ": differs from '" + other->second +
                "' only in case, and Windows takes both for one name";
        return false;
      }
      std::error_code statusCode;
      fs::file_status linkStatus = item.symlink_status(statusCode);
      fs::file_status status = item.status(statusCode);
      if (statusCode || !fs::exists(status)) {
        error = Shown(shownPath) + (fs::is_symlink(linkStatus) ? ": a link to nothing" : ": cannot be read") +
                (statusCode ? ": " + statusCode.message() : std::string());
        return false;
      }
      Child child{*codepage::Cp936FromUtf8(shownName), shownName, item.path(), false, 0, 0};
      if (fs::is_directory(status)) {
        if (fs::is_symlink(linkStatus)) {
          error = Shown(shownPath) + ": a link to a folder; put the folder itself into the payload";
          return false;
        }
        child.isFolder = true;
      } else if (fs::is_regular_file(status)) {
        child.size = fs::file_size(item.path(), statusCode);
      } else {
        error = Shown(shownPath) + ": neither a file nor a folder";
        return false;
      }
      auto modified = fs::last_write_time(item.path(), statusCode);
      if (statusCode) {
        error = Shown(shownPath) + ": cannot be read: " + statusCode.message();
        return false;
      }
      child.modified = UnixSeconds(modified);
      children.push_back(std::move(child));
    }
    if (code) {
      error = Shown(shownPrefix) + ": cannot read the folder: " + code.message();
      return false;
    }

    std::sort(children.begin(), children.end(), [](const Child& a, const Child& b) {
      if (a.isFolder != b.isFolder) return a.isFolder;
      return a.name < b.name;
    });
    for (Child& child : children) {
      Entry entry;
      entry.name = prefix + child.name + (child.isFolder ? "/" : "");
      entry.shownName = shownPrefix + child.shownName + (child.isFolder ? "/" : "");
      if (entry.name.size() > zip::kLongestEntryName) {
        error = Shown(entry.shownName) + ": the name in the archive has " + std::to_string(entry.name.size()) +
                " bytes, more than the " + std::to_string(zip::kLongestEntryName) +
                " that leave room for the destination folder in a Windows path";
        return false;
      }
      // The installer's own rule has the last word (it also knows CONIN$ and the like).
      if (!zip::IsSafeEntryName(entry.name)) {
        error = Shown(entry.shownName) + ": the installer's zip reader refuses this name";
        return false;
      }
      entry.source = child.path;
      entry.isFolder = child.isFolder;
      entry.size = child.size;
      entry.modified = child.modified;
      listing_.entries.push_back(entry);
      if (child.isFolder) {
        ++listing_.folders;
        if (!Visit(child.path, entry.name, entry.shownName, error)) return false;
      } else {
        ++listing_.files;
        listing_.fileBytes += child.size;
      }
    }
    return true;
  }

  Listing Take() { return std::move(listing_); }
  const std::vector<std::string>& Refused() const { return refused_; }

 private:
  std::string Shown(const std::string& relative) const {
    if (relative.empty()) return shownRoot_;
    return shownRoot_ + (shownRoot_.empty() || shownRoot_.back() == '/' ? "" : "/") + relative;
  }

  fs::path root_;
  std::string shownRoot_;
  const std::vector<std::string>& exclude_;
  Listing listing_;
  std::vector<std::string> refused_;  // names Windows or the installer would refuse, one message each
};

}  // namespace

std::string NameProblem(std::string_view name) {
  if (name.empty()) return "an empty name";
  if (name == "." || name == "..") return "the name '" + std::string(name) + "' is refused by the installer";
  for (size_t at = 0; at < name.size();) {
    auto c = packagetext::DecodeUtf8(name, at);
    if (!c) return "the name is not valid UTF-8";
    if (*c < 0x20 || *c == 0x7F) return "the name holds the control character " + packagetext::DescribeCharacter(*c);
    if (std::u32string_view(U"\\/:*?\"<>|").find(*c) != std::u32string_view::npos)
      return "the name holds " + packagetext::DescribeCharacter(*c) +
             (*c == ':' ? ", which the installer refuses (drive letters and streams)"
                        : ", which Windows does not allow in names");
  }
  if (auto problem = packagetext::FirstProblem(name)) return "the name's " + problem->reason;
  if (name.back() == ' ' || name.back() == '.')
    return "the name ends in a " + std::string(name.back() == ' ' ? "blank" : "dot") +
           ", which Windows drops (the file would be installed under another name)";
  // The installer's own rule decides: a device name is reserved with any extension, and blanks
  // before the dot do not help.
  if (IsReservedDeviceName(formats::Utf16FromUtf8(name).value_or(u""))) {  // valid UTF-8 by now
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    return "'" + std::string(base) + "' is a reserved device name on Windows; the installer refuses it";
  }
  return {};
}

std::optional<Listing> ScanFolder(const fs::path& root, std::string& error, const std::vector<std::string>& exclude) {
  std::error_code code;
  fs::file_status status = fs::status(root, code);
  if (!fs::exists(status)) {
    error = fileio::Utf8FromPath(root) + ": the payload folder does not exist";
    return std::nullopt;
  }
  if (!fs::is_directory(status)) {
    error = fileio::Utf8FromPath(root) + ": the payload is not a folder";
    return std::nullopt;
  }
  Scanner scanner(root, exclude);
  bool visited = scanner.Visit(root, "", "", error);
  if (!scanner.Refused().empty()) {
    // One line each; the caller prefixes the first with the program's name.
    error.clear();
    for (const std::string& refused : scanner.Refused()) error += error.empty() ? refused : "\n" + MessageLine(refused);
    return std::nullopt;
  }
  if (!visited) return std::nullopt;
  Listing listing = scanner.Take();
  if (listing.files == 0) {
    error = fileio::Utf8FromPath(root) + ": the payload folder holds no files (the installer refuses an empty archive)";
    return std::nullopt;
  }
  // Folders come first, so the first entry is a file only when the top holds no folder.
  if (!listing.entries.front().isFolder) {
    error = fileio::Utf8FromPath(root) +
            ": the payload needs a folder at its top, such as payload/<software_name>/: the installer extracts "
            "into the folder it proposes (C:\\Program Files (x86) at first), so the files need a folder of their own";
    return std::nullopt;
  }
  for (const Entry& entry : listing.entries)
    if (!entry.isFolder && entry.name.find('/') == std::string::npos) listing.topFiles.push_back(entry.shownName);
  return listing;
}

}  // namespace onesetup::payload

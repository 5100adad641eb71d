#include "pack/payload_warnings.h"

namespace onesetup::payload {

std::vector<std::string> TopFolderWarnings(const Listing& listing, std::string_view softwareName) {
  std::vector<std::string> tops;
  for (const Entry& entry : listing.entries) {
    std::string_view name = entry.shownName;
    if (entry.isFolder && name.find('/') == name.size() - 1) tops.emplace_back(name.substr(0, name.size() - 1));
  }
  std::string list;
  for (const std::string& top : tops) list += (list.empty() ? "'" : ", '") + top + "'";
  if (tops.size() > 1)
    return {"the payload has " + std::to_string(tops.size()) + " folders at its top (" + list +
            "): all are installed side by side; the software's own is '" + std::string(softwareName) + "'"};
  if (tops.size() == 1 && tops.front() != softwareName)
    return {"the payload's top folder " + list + " is not named after the software ('" + std::string(softwareName) +
            "'): it is installed under its own name"};
  return {};
}

}  // namespace onesetup::payload

// The installer's own resources as the manifest asks for them: the software's icon as the
// executable's icon, and the version information the system's file properties show.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace onesetup {

struct ResourceChanges {
  std::string iconFile;                        // an ICO file; empty: the stub's icon stays
  std::optional<std::string> versionResource;  // the version resource's bytes; nothing: none is added

  bool Empty() const { return iconFile.empty() && !versionResource; }
};

// The stub with its resources changed, every other resource kept; the stub itself when there is
// nothing to change. Nothing with `error` as one line on failure.
std::optional<std::string> ApplyResourceChanges(std::string_view stub, const ResourceChanges& changes,
                                                std::string& error);

}  // namespace onesetup

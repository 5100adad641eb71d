// The checks of `build` that read the manifest's values, the payload's listing and the output's
// place, and print nothing: each gives its failure or its warnings for the builder to report.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pack/build_failure.h"
#include "pack/manifest.h"
#include "pack/payload.h"

namespace onesetup::build {

// The installer opens only the addresses that its rule takes (install/web_address.h). `cp936` is
// the address as the package holds it; nothing to check without a setting or with an empty one.
Outcome CheckHelpPageUrl(const manifest::Setting* setting, std::string_view cp936);

// 'run_after_install' (`cp936`, as the package holds it) names a program under the destination
// folder: a path that starts with "\", "/" or a drive is refused.
Outcome CheckRunAfterInstall(const manifest::Setting* setting, std::string_view cp936);

// Whether a payload file's name, with "/" as "\" and letters of either case, is `path` (code page
// 936; a lead byte's trail byte is compared as it is).
bool PayloadHasFile(const payload::Listing& listing, std::string_view path);

// A warning about the payload; `atRunAfterInstall`: about the value of 'run_after_install'.
struct PayloadWarning {
  std::string message;
  bool atRunAfterInstall = false;
};

// What the installer would not find in the payload: the top folders not named after the software,
// files beside them, a 'run_after_install' that names no payload file and a shortcut that points
// at none. `softwareName` is UTF-8, the other texts code page 936 as the package holds them.
std::vector<PayloadWarning> PayloadWarnings(const payload::Listing& listing, std::string_view softwareName,
                                            std::string_view softwareNameCp936, std::string_view runAfterInstall,
                                            std::string_view shortcut);

// A file the build reads, with its description for a message.
using Input = std::pair<std::string, std::filesystem::path>;

// What the build reads: the manifest, the stub, the files the manifest names and the payload's.
std::vector<Input> BuildInputs(const manifest::Manifest& manifest, const std::filesystem::path& stub,
                               const payload::Listing& listing);

// The output's place: not a folder, in a folder that exists, not one of `inputs` (compared as
// files, so another name or a link of an input counts as that input), not inside the payload.
// `written` names what is written there in the message.
Outcome CheckOutputPlace(const std::filesystem::path& output, const std::filesystem::path& payloadFolder,
                         const std::vector<Input>& inputs, std::string_view written = "the installer");

// The bill of materials' place: as the installer's, and not the installer itself.
Outcome CheckBillOfMaterialsPlace(const std::filesystem::path& billOfMaterials, const std::filesystem::path& output,
                                  const std::filesystem::path& payloadFolder, const std::vector<Input>& inputs);

}  // namespace onesetup::build

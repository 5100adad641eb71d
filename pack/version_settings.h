// The manifest's version information (version, publisher, description, copyright, product_name)
// as the installer's version resource.
#pragma once

#include <optional>
#include <string>

#include "pack/manifest.h"

namespace onesetup {

// The version resource's bytes in `resource`, or nothing there when the manifest gives none of
// the keys. False with `error` as a whole message line (manifest::MessageAt) when a value cannot
// be held.
bool ComposeVersionResource(const manifest::Manifest& manifest, std::optional<std::string>& resource,
                            std::string& error);

}  // namespace onesetup

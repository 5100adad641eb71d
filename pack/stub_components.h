// The libraries an installer stub links, as the stub's build recorded them (a resource of name and
// version lines), with the licence each is under: for `inspect`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pack/pe_resources.h"

namespace onesetup::components {

struct Component {
  std::string name;     // "onesetup-stub", "zlib", "libpng", "libjpeg-turbo", "liblzma", ...
  std::string version;  // as the library's headers spell it
  std::string licence;  // its SPDX name where the builder knows the library, else empty
};

// The components recorded in `file` (an installer or a stub). Empty when it carries no record (a
// stub built before the record, or one made elsewhere); lines that are not "NAME VERSION" with
// printable ASCII are left out.
std::vector<Component> StubComponents(std::string_view file);
// The same from the file's resource section.
std::vector<Component> StubComponents(const pe::ResourceSection& resources);

}  // namespace onesetup::components

#include "pack/stub_components.h"

#include <array>
#include <utility>

#include "formats/resource_tree.h"
#include "pack/pe_resources.h"

namespace onesetup::components {
namespace {

constexpr uint16_t kResourceData = 10;  // RT_RCDATA
constexpr std::u16string_view kRecordName = u"ONESETUP_COMPONENTS";

// The licences of the stub and the libraries it may link, as SPDX expressions. liblzma is in the
// public domain up to 5.4 and under 0BSD from 5.6 on; the MinGW-w64 runtime's terms (several, with
// winpthreads' notice) are those its copyright file gives.
std::string LicenceOf(std::string_view name, std::string_view version) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kLicences{{
      {"onesetup-stub", "Zlib"},
      {"zlib", "Zlib"},
      {"libpng", "libpng-2.0"},
      {"libjpeg-turbo", "IJG AND BSD-3-Clause"},
      {"mingw-w64-runtime", "LicenseRef-MinGW-w64"},
      {"gcc-runtime", "GPL-3.0-or-later WITH GCC-exception-3.1"},
  }};
  for (const auto& [known, licence] : kLicences)
    if (name == known) return std::string(licence);
  if (name == "liblzma") {
    bool before56 = version.size() >= 3 && version[0] == '5' && version[1] == '.' &&
                    (version[2] >= '0' && version[2] <= '5') && (version.size() == 3 || version[3] == '.');
    return before56 ? "LicenseRef-public-domain" : "0BSD";
  }
  return {};
}

bool Printable(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text)
    if (c <= ' ' || c > '~') return false;
  return true;
}

}  // namespace

std::vector<Component> StubComponents(std::string_view file) {
  std::string error;
  auto section = pe::FindResourceSection(file, error);
  if (!section) return {};
  return StubComponents(*section);
}

std::vector<Component> StubComponents(const pe::ResourceSection& resources) {
  std::string error;
  auto tree = formats::ReadResourceTree(resources.bytes, resources.address, error);
  if (!tree) return {};
  std::vector<Component> found;
  for (const formats::Resource* resource : tree->OfType(kResourceData)) {
    if (resource->name.name != kRecordName) continue;
    std::string_view text = resource->data;
    while (!text.empty()) {
      size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      size_t space = line.find(' ');
      if (space == std::string_view::npos) continue;
      std::string_view name = line.substr(0, space), version = line.substr(space + 1);
      if (!Printable(name) || !Printable(version)) continue;
      found.push_back({std::string(name), std::string(version), LicenceOf(name, version)});
    }
    break;
  }
  return found;
}

}  // namespace onesetup::components

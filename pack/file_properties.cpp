#include "pack/file_properties.h"

#include <cstdio>
#include <string>

#include "formats/resource_tree.h"
#include "formats/utf16.h"
#include "formats/version_resource.h"
#include "pack/pe_layout.h"
#include "pack/signing.h"
#include "pack/stub_components.h"

namespace onesetup {
namespace {

void PrintVersionInformation(InspectedFile& file) {
  std::string error;
  auto section = file.Resources(error);
  std::optional<formats::ResourceTree> tree;
  if (section) tree = formats::ReadResourceTree(section->bytes, section->address, error);
  auto versions = tree ? tree->OfType(formats::kResourceVersion) : std::vector<const formats::Resource*>();
  if (versions.empty()) {
    std::printf("version information: %s\n", error.empty() ? "none" : error.c_str());
    return;
  }
  auto info = formats::ReadVersionResource(versions.front()->data, error);
  if (!info) {
    std::printf("version information: %s\n", error.c_str());
    return;
  }
  std::printf("file version: %s\n", formats::ShowVersionNumbers(info->fileVersion).c_str());
  std::printf("product version: %s\n", formats::ShowVersionNumbers(info->productVersion).c_str());
  for (const formats::VersionStringTable& table : info->tables) {
    for (const auto& [key, text] : table.texts) {
      std::printf("version text %04X/%u %s: %s\n", table.language, table.codePage, formats::Utf8FromUtf16(key).c_str(),
                  formats::Utf8FromUtf16(text).c_str());
    }
  }
}

// "zlib 1.3 (Zlib), libpng 1.6.39 (libpng-2.0)": the libraries the stub records, with their
// licences; nothing for a stub without the record.
void PrintStubComponents(InspectedFile& file) {
  std::string error, line;
  auto resources = file.Resources(error);
  if (!resources) return;
  for (const components::Component& component : components::StubComponents(*resources)) {
    line += (line.empty() ? "" : ", ") + component.name + " " + component.version;
    if (!component.licence.empty()) line += " (" + component.licence + ")";
  }
  if (!line.empty()) std::printf("stub components: %s\n", line.c_str());
}

}  // namespace

bool PrintFileProperties(InspectedFile& file, const std::filesystem::path& path, const std::filesystem::path& caFile,
                         const authenticode::HashingReport& hashing) {
  PrintVersionInformation(file);
  PrintStubComponents(file);
  if (hashing.breaks.empty()) std::printf("sections: follow on each other\n");
  for (const pe::RawDataBreak& gap : hashing.breaks) std::printf("sections: %s\n", pe::DescribeBreak(gap).c_str());
  if (!file.CarriesSignature()) {
    std::printf("signature: none\n");
    return true;
  }
  signing::Report report = signing::CheckFile(path, caFile);
  std::printf("signature: present\n");
  std::printf("signer: %s\n", report.signer.empty() ? "unknown" : report.signer.c_str());
  std::printf("signature verifies: %s\n", report.verifies ? "yes" : ("no (" + report.problem + ")").c_str());
  if (!hashing.problem.empty()) std::printf("signature digest: unreadable (%s)\n", hashing.problem.c_str());
  for (const authenticode::DigestCheck& d : hashing.digests) {
    std::string verdict = d.imageHash.empty() ? "not checked (" + d.problem + ")"
                          : d.Matches()       ? "the image hash"
                                              : "NOT the image hash " + d.imageHash;
    std::printf("signature digest: %s %s, %s\n", d.algorithm.c_str(), d.stored.c_str(), verdict.c_str());
  }
  return report.verifies;
}

}  // namespace onesetup

/*
 * Builds a bill of materials from what an existing installer says about itself. It records the
 * file's name and size, the SHA-256 of all its bytes, the software name stored in the package, and
 * the product version and publisher from the version information. It also takes the stub's
 * components from the resources and each file entry of the archive listing, then writes the result
 * as CycloneDX JSON.
 */
#include "pack/inspect_bill_of_materials.h"

#include "core/text.h"
#include "formats/utf16.h"
#include "pack/bill_of_materials.h"
#include "pack/codepage.h"
#include "pack/file_io.h"
#include "pack/inspect_json.h"
#include "pack/source_date.h"
#include "pack/stub_components.h"

namespace onesetup {

namespace {

// The text under `key` in the first string table of the version information that has it.
std::string VersionText(const formats::VersionInfo& info, std::u16string_view key) {
  // Tables are searched in their stored order, so when two languages both hold the key, the first
  // table's text wins; a key found nowhere gives an empty string.
  for (const formats::VersionStringTable& table : info.tables)
    for (const auto& [name, text] : table.texts)
      if (name == key) return formats::Utf8FromUtf16(text);
  return {};
}

}  // namespace

bool WriteInspectedBillOfMaterials(InspectedFile& file, const std::filesystem::path& path,
                                   const ArchiveListing& listing, const std::filesystem::path& destination,
                                   std::string& error) {
  sbom::Description description;
  description.builderVersion = ONESETUP_VERSION;
  if (!ReadSourceDate(description.timestamp, error)) return false;
  sbom::Installer& installer = description.installer;
  installer.fileName = fileio::Utf8FromPath(path.filename());
  installer.softwareName = codepage::Utf8FromCp936(ToText(file.CopyField(PackageField::SoftwareName)));
  installer.size = file.Size();
  auto digest = sbom::DigestOf(file.Bytes());
  // A digest that cannot be computed fails the whole document instead of leaving the installer's
  // hash empty.
  if (!digest) {
    error = fileio::Utf8FromPath(path) + ": cannot read";
    return false;
  }
  installer.sha256 = digest->sha256;
  if (auto info = VersionInfoOf(file)) {
    installer.version = VersionText(*info, u"ProductVersion");
    // With no ProductVersion text, the numeric product version from the fixed part is shown
    // instead.
    if (installer.version.empty()) installer.version = formats::ShowVersionNumbers(info->productVersion);
    installer.publisher = VersionText(*info, u"CompanyName");
  }
  std::string resourceError;
  // Unreadable resources are not an error: the document is then written without stub components,
  // and resourceError is dropped.
  if (auto resources = file.Resources(resourceError)) description.stubComponents = components::StubComponents(*resources);
  for (const zip::ZipEntry& entry : listing.entries) {
    // Folder entries are skipped. Each file entry carries an empty digest, since the archive
    // records only a CRC-32.
    if (zip::IsFolderEntry(entry)) continue;
    description.files.push_back(
        {codepage::Utf8FromCp936(entry.name), entry.uncompressedSize, std::string(), entry.crc32});
  }
  return fileio::WriteFileAtomically(destination, sbom::CycloneDxJson(description), false, error);
}

}  // namespace onesetup

#include "pack/inspect_bill_of_materials.h"

#include <algorithm>
#include <vector>

#include "core/text.h"
#include "formats/utf16.h"
#include "pack/bill_of_materials.h"
#include "pack/codepage.h"
#include "pack/file_io.h"
#include "pack/inspect_json.h"
#include "pack/sha_digest.h"
#include "pack/source_date.h"
#include "pack/stub_components.h"

namespace onesetup {

namespace {

// The SHA-256 of the whole file, read in pieces.
bool DigestOfFile(fileio::InputFile& file, std::string& digest) {
  sha::Sha256 sha;
  std::vector<char> piece(1 << 20);
  for (uint64_t at = 0; at < file.Size();) {
    size_t size = static_cast<size_t>(std::min<uint64_t>(piece.size(), file.Size() - at));
    if (!file.ReadAt(at, piece.data(), size)) return false;
    sha.Update(std::string_view(piece.data(), size));
    at += size;
  }
  digest = sha::Hex(sha.Finish());
  return true;
}

// The text under `key` in the first string table of the version information that has it.
std::string VersionText(const formats::VersionInfo& info, std::u16string_view key) {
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
  if (!DigestOfFile(file.Bytes(), installer.sha256)) {
    error = fileio::Utf8FromPath(path) + ": cannot read";
    return false;
  }
  if (auto info = VersionInfoOf(file)) {
    installer.version = VersionText(*info, u"ProductVersion");
    if (installer.version.empty()) installer.version = formats::ShowVersionNumbers(info->productVersion);
    installer.publisher = VersionText(*info, u"CompanyName");
  }
  std::string resourceError;
  if (auto resources = file.Resources(resourceError)) description.stubComponents = components::StubComponents(*resources);
  for (const zip::ZipEntry& entry : listing.entries) {
    if (zip::IsFolderEntry(entry)) continue;
    description.files.push_back(
        {codepage::Utf8FromCp936(entry.name), entry.uncompressedSize, std::string(), entry.crc32});
  }
  return fileio::WriteFileAtomically(destination, sbom::CycloneDxJson(description), false, error);
}

}  // namespace onesetup

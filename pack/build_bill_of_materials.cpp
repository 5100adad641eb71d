/*
 * Collects a finished installer's description and writes it as a CycloneDX document. DigestAt
 * reads and hashes the installer and each payload file again from disk. The manifest supplies the
 * installer's name, version and publisher, and the stub bytes give the stub's components. Any read
 * failure, or a payload file whose size no longer matches the listing, stops the step with a
 * message that starts "bill of materials: ". The JSON is written only after every file has been
 * hashed.
 */
#include "pack/build_bill_of_materials.h"

#include <utility>

#include "pack/bill_of_materials.h"
#include "pack/file_io.h"
#include "pack/input_file.h"
#include "pack/stub_components.h"

namespace onesetup::build {

namespace {

namespace fs = std::filesystem;

// The digests of the file at `path`, and its size when read.
struct ReadDigest {
  sbom::FileDigest digest;
  uint64_t size = 0;
};

// Opens the file and hashes it in pieces through DigestOf, then pairs the digests with the size
// the opened file reports. On failure `error` holds either the open error or "<path>: cannot
// read", and the caller adds the prefix.
std::optional<ReadDigest> DigestAt(const fs::path& path, std::string& error) {
  fileio::InputFile file;
  if (!file.Open(path, error)) return std::nullopt;
  auto digest = sbom::DigestOf(file);
  if (!digest) {
    error = fileio::Utf8FromPath(path) + ": cannot read";
    return std::nullopt;
  }
  return ReadDigest{std::move(*digest), file.Size()};
}

// An absent key gives an empty text, which the Installer fields accept for version and publisher.
std::string SettingText(const manifest::Manifest& manifest, std::string_view key) {
  const manifest::Setting* setting = manifest.Find(key);
  return setting ? setting->value : std::string();
}

}  // namespace

Outcome WriteBillOfMaterials(const fs::path& destination, const BillOfMaterialsInputs& inputs) {
  std::string error;
  sbom::Description description;
  description.builderVersion = ONESETUP_VERSION;
  description.timestamp = inputs.sourceDate;
  description.stubComponents = components::StubComponents(inputs.stub);

  // The installer is hashed first, so a failure here returns before any payload file is read.
  auto installer = DigestAt(inputs.installer, error);
  if (!installer) return Plain("bill of materials: " + error);
  description.installer = {fileio::Utf8FromPath(inputs.installer.filename()),
                           SettingText(inputs.manifest, "software_name"),
                           SettingText(inputs.manifest, "version"),
                           SettingText(inputs.manifest, "publisher"),
                           installer->digest.sha256, installer->size};

  for (const payload::Entry& entry : inputs.listing.entries) {
    // Folders have no content to hash.
    if (entry.isFolder) continue;
    auto file = DigestAt(entry.source, error);
    if (!file) return Plain("bill of materials: " + error);
    // Compares the archived size with the size read now: 4096 bytes archived and 4100 now fails
    // the step.
    if (file->size != entry.size)
      return Plain("bill of materials: " + fileio::Utf8FromPath(entry.source) +
                   " changed while the installer was built (" + std::to_string(entry.size) + " bytes archived, " +
                   std::to_string(file->size) + " now)");
    // The document names a file by its shown name, not its source path.
    description.files.push_back({entry.shownName, entry.size, file->digest.sha256, file->digest.crc32});
  }

  if (!fileio::WriteFileAtomically(destination, sbom::CycloneDxJson(description), false, error))
    return Plain("bill of materials: " + error);
  return std::nullopt;
}

}  // namespace onesetup::build

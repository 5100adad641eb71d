#include "pack/build_bill_of_materials.h"

#include <fstream>
#include <vector>

#include <zlib.h>

#include "pack/bill_of_materials.h"
#include "pack/file_io.h"
#include "pack/sha_digest.h"
#include "pack/stub_components.h"

namespace onesetup::build {

namespace {

namespace fs = std::filesystem;

struct FileDigest {
  std::string sha256;
  uint32_t crc32 = 0;  // as the archive records it
  uint64_t size = 0;
};

// The SHA-256 and the CRC-32 of a file read in pieces, and the number of bytes read.
std::optional<FileDigest> DigestOf(const fs::path& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + fileio::Utf8FromPath(path);
    return std::nullopt;
  }
  sha::Sha256 digest;
  uLong crc = crc32(0L, Z_NULL, 0);
  std::vector<char> piece(1 << 20);
  uint64_t size = 0;
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    std::streamsize got = in.gcount();
    if (got <= 0) break;
    digest.Update(std::string_view(piece.data(), static_cast<size_t>(got)));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(got));
    size += static_cast<uint64_t>(got);
  }
  if (in.bad()) {
    error = "cannot read " + fileio::Utf8FromPath(path);
    return std::nullopt;
  }
  return FileDigest{sha::Hex(digest.Finish()), static_cast<uint32_t>(crc), size};
}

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

  auto installer = DigestOf(inputs.installer, error);
  if (!installer) return Plain("bill of materials: " + error);
  description.installer = {fileio::Utf8FromPath(inputs.installer.filename()),
                           SettingText(inputs.manifest, "software_name"),
                           SettingText(inputs.manifest, "version"),
                           SettingText(inputs.manifest, "publisher"),
                           installer->sha256, installer->size};

  for (const payload::Entry& entry : inputs.listing.entries) {
    if (entry.isFolder) continue;
    auto file = DigestOf(entry.source, error);
    if (!file) return Plain("bill of materials: " + error);
    if (file->size != entry.size)
      return Plain("bill of materials: " + fileio::Utf8FromPath(entry.source) +
                   " changed while the installer was built (" + std::to_string(entry.size) + " bytes archived, " +
                   std::to_string(file->size) + " now)");
    description.files.push_back({entry.shownName, entry.size, file->sha256, file->crc32});
  }

  if (!fileio::WriteFileAtomically(destination, sbom::CycloneDxJson(description), false, error))
    return Plain("bill of materials: " + error);
  return std::nullopt;
}

}  // namespace onesetup::build

// A bill of materials of an installer in the CycloneDX 1.5 JSON format: the installer, the files
// of its payload and what its stub is built from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pack/input_file.h"
#include "pack/stub_components.h"

namespace onesetup::sbom {

struct PayloadFile {
  std::string path;  // as the archive names it, UTF-8, folders separated by "/"
  uint64_t size = 0;
  std::string sha256;            // lowercase hexadecimal; empty where only the archive's CRC-32 is known
  std::optional<uint32_t> crc32;  // the archive's, where it records one
};

struct Installer {
  std::string fileName;      // UTF-8
  std::string softwareName;  // UTF-8
  std::string version;       // the version information's, or empty
  std::string publisher;     // the version information's, or empty
  std::string sha256;        // of the whole file as shipped
  uint64_t size = 0;
};

struct Description {
  Installer installer;
  std::vector<components::Component> stubComponents;  // the stub's own record, the stub first
  std::vector<PayloadFile> files;
  std::string builderVersion;        // the version of onesetup-pack that writes the document
  std::optional<int64_t> timestamp;  // seconds since 1970 (SOURCE_DATE_EPOCH), or none
};

struct FileDigest {
  std::string sha256;  // lowercase hexadecimal
  uint32_t crc32 = 0;  // as a zip archive records it
};

// The digests of a whole file, read in pieces; nothing when a read fails.
std::optional<FileDigest> DigestOf(fileio::InputFile& file);

// The document, as indented UTF-8 JSON. Its serial number is derived from the installer's SHA-256,
// so the same installer always has the same document.
std::string CycloneDxJson(const Description& description);

}  // namespace onesetup::sbom

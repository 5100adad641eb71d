// What `inspect` says of an installer's archive field, read as the installer reads it and through
// reads of bounded size: a zip through the installer's zip reader, a solid archive through its
// .xz stream and the installer's solid archive reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "install/zip_reader.h"
#include "pack/xz_listing.h"

namespace onesetup {

struct ArchiveListing {
  bool solid = false;
  uint64_t size = 0;  // the field's bytes
  // A solid archive: its stream's blocks and decoded size, and whether the stream decodes as
  // the installer decodes it (else why not; then nothing is said of the entries).
  xz::StreamInfo stream;
  bool streamSound = true;
  std::string streamError;
  // The entries as the installer's reader reads them, or none and why it refuses the archive.
  zip::ZipError refusal = zip::ZipError::kOk;
  std::vector<zip::ZipEntry> entries;

  bool Readable() const { return refusal == zip::ZipError::kOk; }
};

ArchiveListing ListArchiveField(zip::ByteSource& archive);

}  // namespace onesetup

#include "pack/archive_listing.h"

#include "install/solid_reader.h"
#include "install/xz_stream.h"

namespace onesetup {
namespace {

class Discard final : public zip::EntrySink {
 public:
  bool Write(const char*, size_t) override { return true; }
};

// The entries in the order the stream holds them, each one's data read for its CRC-32, then the
// central directory checked against them: as the installer's extraction reads them.
zip::ZipError ReadSolidEntries(zip::SolidArchiveReader& reader, std::vector<zip::ZipEntry>& entries) {
  Discard sink;
  for (;;) {
    zip::ZipEntry entry;
    bool more = false;
    if (zip::ZipError read = reader.NextEntry(entry, more); read != zip::ZipError::kOk) return read;
    if (!more) break;
    if (!zip::IsFolderEntry(entry))
      if (zip::ZipError data = reader.ReadEntryData(sink); data != zip::ZipError::kOk) return data;
    entries.push_back(std::move(entry));
  }
  return reader.Finish();
}

}  // namespace

ArchiveListing ListArchiveField(zip::ByteSource& archive) {
  ArchiveListing listing;
  listing.size = archive.Size();
  listing.solid = zip::StartsWithXzMagic(archive);
  if (!listing.solid) {
    listing.refusal = zip::ListZipEntries(archive, listing.entries);
    return listing;
  }
  if (!xz::ReadStreamInfo(archive, listing.stream, listing.streamError)) {
    listing.streamSound = false;
    return listing;
  }
  xz::StreamData data(archive, listing.stream.uncompressedSize);
  zip::SolidArchiveReader reader(data);
  listing.refusal = ReadSolidEntries(reader, listing.entries);
  // A stream that does not decode to its end says so, whatever the reader found before.
  if (!data.Finish()) {
    listing.streamSound = false;
    listing.streamError = data.Error();
  }
  if (!listing.streamSound || !listing.Readable()) listing.entries.clear();
  return listing;
}

}  // namespace onesetup

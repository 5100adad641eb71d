// zip64 archives as the zip reader and the solid reader meet them: every size, offset and count
// carried by zip64 records read back exactly, and hostile zip64 records refused with their reason
// on both paths.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "install/solid_reader.h"
#include "install/xz_stream.h"
#include "install/zip_extract.h"
#include "install/zip_reader.h"
#include "tests/host/install/xz_builder.h"
#include "tests/host/install/zip_builder.h"

namespace onesetup::zip {
namespace {

using testing::ListAndExtractAll;
using testing::StringSink;

using testing::Put16;
using testing::Put32;

void Put64(std::string& out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v));
  Put32(out, static_cast<uint32_t>(v >> 32));
}

void Poke64(std::string& bytes, size_t at, uint64_t v) {
  std::string field;
  Put64(field, v);
  bytes.replace(at, 8, field);
}

uint32_t Crc(std::string_view data) {
  return static_cast<uint32_t>(
      crc32(crc32(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// A stored archive with every field that zip64 can carry moved there: 0xFFFFFFFF sizes in the local
// headers with both sizes in their zip64 blocks, sizes and offsets in the central zip64 blocks, and
// the zip64 end record, its locator and an end record of markers. Where each record begins, so that
// cases can change one field.
struct Zip64Archive {
  std::string bytes;
  std::vector<size_t> localHeaders;
  std::vector<size_t> centralHeaders;
  size_t zip64Record = 0;
  size_t locator = 0;
  size_t endRecord = 0;
};

struct Named {
  std::string name;
  std::string data;
};

Zip64Archive BuildZip64(const std::vector<Named>& entries) {
  Zip64Archive zip;
  std::string& out = zip.bytes;
  for (const Named& e : entries) {
    zip.localHeaders.push_back(out.size());
    Put32(out, kLocalHeaderSignature);
    Put16(out, kVersionZip64);
    Put16(out, 0);
    Put16(out, kMethodStored);
    Put16(out, 0x6000);
    Put16(out, 0x5A21);
    Put32(out, Crc(e.data));
    Put32(out, kZip64Marker32);
    Put32(out, kZip64Marker32);
    Put16(out, static_cast<uint32_t>(e.name.size()));
    Put16(out, 20);
    out += e.name;
    Put16(out, kExtraZip64);
    Put16(out, 16);
    Put64(out, e.data.size());
    Put64(out, e.data.size());
    out += e.data;
  }
  size_t directory = out.size();
  for (size_t i = 0; i < entries.size(); ++i) {
    const Named& e = entries[i];
    zip.centralHeaders.push_back(out.size());
    Put32(out, kCentralHeaderSignature);
    Put16(out, kVersionMadeBy);
    Put16(out, kVersionZip64);
    Put16(out, 0);
    Put16(out, kMethodStored);
    Put16(out, 0x6000);
    Put16(out, 0x5A21);
    Put32(out, Crc(e.data));
    Put32(out, kZip64Marker32);
    Put32(out, kZip64Marker32);
    Put16(out, static_cast<uint32_t>(e.name.size()));
    Put16(out, 28);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, kAttributeDosArchive);
    Put32(out, kZip64Marker32);
    out += e.name;
    Put16(out, kExtraZip64);
    Put16(out, 24);
    Put64(out, e.data.size());
    Put64(out, e.data.size());
    Put64(out, zip.localHeaders[i]);
  }
  size_t directorySize = out.size() - directory;
  zip.zip64Record = out.size();
  Put32(out, kZip64EndRecordSignature);
  Put64(out, kZip64EndRecordSize - 12);
  Put16(out, kVersionZip64);
  Put16(out, kVersionZip64);
  Put32(out, 0);
  Put32(out, 0);
  Put64(out, entries.size());
  Put64(out, entries.size());
  Put64(out, directorySize);
  Put64(out, directory);
  zip.locator = out.size();
  Put32(out, kZip64LocatorSignature);
  Put32(out, 0);
  Put64(out, zip.zip64Record);
  Put32(out, 1);
  zip.endRecord = out.size();
  Put32(out, kEndRecordSignature);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, kZip64Marker16);
  Put16(out, kZip64Marker16);
  Put32(out, kZip64Marker32);
  Put32(out, kZip64Marker32);
  Put16(out, 0);
  return zip;
}

const std::vector<Named>& Entries() {
  static const std::vector<Named> entries = {{"a.txt", "first entry"}, {"dir/b.bin", std::string(70000, 'b')}};
  return entries;
}

// The solid path: the archive as the inner zip of an .xz stream, read as the installer reads it.
ZipError ReadSolid(const std::string& archive, std::vector<std::string>* data = nullptr) {
  std::string xz = testing::BuildXz(archive);
  MemorySource source(xz);
  XzDecodedStream stream(source);
  SolidArchiveReader reader(stream);
  for (;;) {
    ZipEntry entry;
    bool more = false;
    if (ZipError error = reader.NextEntry(entry, more); error != ZipError::kOk) return error;
    if (!more) break;
    StringSink sink;
    if (ZipError error = reader.ReadEntryData(sink); error != ZipError::kOk) return error;
    if (data) data->push_back(sink.bytes);
  }
  return reader.Finish();
}

TEST(Zip64, EveryFieldFromItsZip64RecordReadsBackOnBothPaths) {
  std::string archive = BuildZip64(Entries()).bytes;
  std::vector<std::string> expected = {Entries()[0].data, Entries()[1].data};
  std::vector<std::string> plain, solid;
  ASSERT_EQ(ListAndExtractAll(archive, &plain), ZipError::kOk);
  EXPECT_EQ(plain, expected);
  ASSERT_EQ(ReadSolid(archive, &solid), ZipError::kOk);
  EXPECT_EQ(solid, expected);

  // The 32-bit end record may hold the real values beside the zip64 record, as some tools write.
  Zip64Archive zip = BuildZip64(Entries());
  testing::Poke16(zip.bytes, zip.endRecord + 8, 2);
  testing::Poke16(zip.bytes, zip.endRecord + 10, 2);
  EXPECT_EQ(ListAndExtractAll(zip.bytes), ZipError::kOk);
  EXPECT_EQ(ReadSolid(zip.bytes), ZipError::kOk);
}

struct Hostile {
  const char* what;
  std::function<void(Zip64Archive&)> change;
  ZipError plain;
  ZipError solid;
};

TEST(Zip64, HostileRecordsAreRefusedWithTheirReason) {
  constexpr uint64_t kFar = uint64_t{1} << 40;
  // Where the fields of the second entry's zip64 blocks lie.
  auto central = [](Zip64Archive& z) { return z.centralHeaders[1] + 46 + Entries()[1].name.size() + 4; };
  auto local = [](Zip64Archive& z) { return z.localHeaders[1] + 30 + Entries()[1].name.size() + 4; };
  // clang-format off
  const std::vector<Hostile> cases = {
      {"end record's count contradicts", [](Zip64Archive& z) {
         testing::Poke16(z.bytes, z.endRecord + 8, 1); testing::Poke16(z.bytes, z.endRecord + 10, 1); },
       ZipError::kZip64Mismatch, ZipError::kZip64Mismatch},
      {"end record's directory offset contradicts", [](Zip64Archive& z) { testing::Poke32(z.bytes, z.endRecord + 16, 0); },
       ZipError::kZip64Mismatch, ZipError::kZip64Mismatch},
      {"end record's directory size contradicts", [](Zip64Archive& z) { testing::Poke32(z.bytes, z.endRecord + 12, 7); },
       ZipError::kZip64Mismatch, ZipError::kZip64Mismatch},
      {"locator points past the file", [](Zip64Archive& z) { Poke64(z.bytes, z.locator + 8, kFar); },
       ZipError::kZip64OutOfRange, ZipError::kZip64OutOfRange},
      {"locator points into the record", [](Zip64Archive& z) { Poke64(z.bytes, z.locator + 8, z.zip64Record + 4); },
       ZipError::kZip64OutOfRange, ZipError::kZip64OutOfRange},
      {"zip64 record's size past the locator", [](Zip64Archive& z) { Poke64(z.bytes, z.zip64Record + 4, kFar); },
       ZipError::kZip64OutOfRange, ZipError::kZip64OutOfRange},
      {"directory past the zip64 record", [](Zip64Archive& z) { Poke64(z.bytes, z.zip64Record + 40, kFar); },
       ZipError::kBadDirectory, ZipError::kBadDirectory},
      {"entry count without bound", [](Zip64Archive& z) {
         Poke64(z.bytes, z.zip64Record + 24, uint64_t{1} << 62); Poke64(z.bytes, z.zip64Record + 32, uint64_t{1} << 62); },
       ZipError::kBadDirectory, ZipError::kCountMismatch},
      {"sizes past the file", [=](Zip64Archive& z) {
         for (size_t at : {central(z), local(z)}) { Poke64(z.bytes, at, kFar); Poke64(z.bytes, at + 8, kFar); } },
       ZipError::kDataOutOfRange, ZipError::kArchiveTruncated},
      {"local header offset past the file", [=](Zip64Archive& z) { Poke64(z.bytes, central(z) + 16, kFar); },
       ZipError::kDataOutOfRange, ZipError::kLocalHeaderMismatch},
      {"local zip64 size contradicts the central one", [=](Zip64Archive& z) { Poke64(z.bytes, local(z), 69999); },
       ZipError::kLocalHeaderMismatch, ZipError::kSizeMismatch},
      {"central zip64 block too short", [=](Zip64Archive& z) { testing::Poke16(z.bytes, central(z) - 2, 8); },
       ZipError::kZip64ExtraShort, ZipError::kZip64ExtraShort},
      {"local zip64 block missing", [=](Zip64Archive& z) { testing::Poke16(z.bytes, local(z) - 4, 0x9999); },
       ZipError::kZip64ExtraShort, ZipError::kZip64ExtraShort},
      {"zip64 record on another disk", [](Zip64Archive& z) { testing::Poke32(z.bytes, z.zip64Record + 16, 1); },
       ZipError::kMultiDisk, ZipError::kMultiDisk},
      {"locator counts two disks", [](Zip64Archive& z) { testing::Poke32(z.bytes, z.locator + 16, 2); },
       ZipError::kMultiDisk, ZipError::kMultiDisk},
      {"start disk from the zip64 block", [](Zip64Archive& z) { testing::Poke16(z.bytes, z.centralHeaders[0] + 34, 0xFFFF); },
       ZipError::kZip64ExtraShort, ZipError::kZip64ExtraShort},
  };
  // clang-format on
  for (const Hostile& c : cases) {
    Zip64Archive zip = BuildZip64(Entries());
    c.change(zip);
    EXPECT_EQ(ZipErrorName(ListAndExtractAll(zip.bytes)), std::string(ZipErrorName(c.plain))) << c.what;
    EXPECT_EQ(ZipErrorName(ReadSolid(zip.bytes)), std::string(ZipErrorName(c.solid))) << c.what;
  }
}

}  // namespace
}  // namespace onesetup::zip

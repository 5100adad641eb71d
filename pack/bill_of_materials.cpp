/*
 * Builds a CycloneDX 1.5 JSON bill of materials for a built installer. The installer is described
 * in the metadata, and the components list holds the stub, the libraries linked into it, and each
 * payload file once. A dependency graph then links the installer to the stub and files, and the
 * stub to its libraries. DigestOf supplies the SHA-256 and CRC-32 that a caller can place in the
 * Description, reading the file in 1 MiB pieces. Every object and array opened on the json::Writer
 * is closed in the same function, so the nesting of the output follows the call order.
 */
#include "pack/bill_of_materials.h"

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <set>
#include <vector>

#include <zlib.h>

#include "pack/json_writer.h"
#include "pack/sha_digest.h"

namespace onesetup::sbom {

namespace {

constexpr std::string_view kStubName = "onesetup-stub";

// RFC 4122's name-based UUID (version 5, SHA-1) of `name` in the URL namespace, as a URN.
std::string NameBasedUrn(std::string_view name) {
  static constexpr uint8_t kUrlNamespace[16] = {0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1,
                                                0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
  sha::Sha1 digest;
  digest.Update(std::string_view(reinterpret_cast<const char*>(kUrlNamespace), sizeof kUrlNamespace));
  digest.Update(name);
  // A UUID holds 16 bytes, so only the first 16 of SHA-1's 20 are kept before the version and
  // variant bits are set.
  std::string bytes = digest.Finish().substr(0, 16);
  // The high nibble of byte 6 becomes 5 (name-based, SHA-1); byte 8's top two bits become 10, the
  // RFC 4122 variant.
  bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x50);
  bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80);
  // The 32 hex digits are split 8-4-4-4-12, the usual UUID grouping.
  std::string hex = sha::Hex(bytes);
  return "urn:uuid:" + hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

std::string UtcTime(int64_t epochSeconds) {
  using namespace std::chrono;
  sys_seconds at{seconds(epochSeconds)};
  // Flooring to whole days keeps the date right for times before the epoch; the remainder is the
  // time of day. For example, 86399 seconds gives day 0 and 23:59:59, so "1970-01-01T23:59:59Z".
  auto day = floor<days>(at);
  year_month_day date{day};
  hh_mm_ss<seconds> time{at - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

// A licence as CycloneDX takes it: a single SPDX identifier as a licence, anything else (a
// compound, a reference of our own) as an expression.
void WriteLicence(json::Writer& out, std::string_view licence) {
  if (licence.empty()) return;
  out.BeginArray("licenses");
  out.BeginObject();
  // Only a bare identifier counts as single. "MIT" is written as an id, while "MIT OR Apache-2.0"
  // has a space and "LicenseRef-x" has the prefix, so both become expressions.
  bool single = licence.find(' ') == std::string_view::npos && licence.rfind("LicenseRef-", 0) != 0;
  if (single) {
    out.BeginObject("license");
    out.String("id", licence);
    out.EndObject();
  } else {
    out.String("expression", licence);
  }
  out.EndObject();
  out.EndArray();
}

// An empty hex string leaves out the whole "hashes" array rather than writing an empty digest.
void WriteSha256(json::Writer& out, std::string_view hex) {
  if (hex.empty()) return;
  out.BeginArray("hashes");
  out.BeginObject();
  out.String("alg", "SHA-256");
  out.String("content", hex);
  out.EndObject();
  out.EndArray();
}

void WriteProperty(json::Writer& out, std::string_view name, std::string_view value) {
  out.BeginObject();
  out.String("name", name);
  out.String("value", value);
  out.EndObject();
}

std::string FileReference(const PayloadFile& file) { return "file:" + file.path; }

void WriteInstaller(json::Writer& out, const Installer& installer) {
  out.BeginObject("component");
  out.String("type", "application");
  out.String("bom-ref", "installer");
  if (!installer.publisher.empty()) out.String("publisher", installer.publisher);
  out.String("name", installer.softwareName.empty() ? installer.fileName : installer.softwareName);
  if (!installer.version.empty()) out.String("version", installer.version);
  out.String("description", "Windows installer " + installer.fileName);
  WriteSha256(out, installer.sha256);
  out.BeginArray("properties");
  WriteProperty(out, "onesetup:file-name", installer.fileName);
  WriteProperty(out, "onesetup:size", std::to_string(installer.size));
  out.EndArray();
  out.EndObject();
}

// The stub leads its record where it names itself; the libraries linked into it follow.
void WriteStub(json::Writer& out, const std::vector<components::Component>& record) {
  // The stub is found by its name in the record. When it is absent, no version is written and its
  // licence falls back to "Zlib".
  const components::Component* stub = nullptr;
  for (const auto& component : record)
    if (component.name == kStubName) stub = &component;
  out.BeginObject();
  out.String("type", "application");
  out.String("bom-ref", "stub");
  out.String("name", kStubName);
  if (stub) out.String("version", stub->version);
  out.String("description", "The installer's program, to which the package is added");
  WriteLicence(out, stub ? stub->licence : "Zlib");
  out.BeginArray("components");
  for (const auto& component : record) {
    // Comparing addresses skips just the entry chosen as the stub; every other entry is listed as
    // a library under "stub/".
    if (&component == stub) continue;
    out.BeginObject();
    out.String("type", "library");
    out.String("bom-ref", "stub/" + component.name);
    out.String("name", component.name);
    out.String("version", component.version);
    WriteLicence(out, component.licence);
    out.EndObject();
  }
  out.EndArray();
  out.EndObject();
}

void WriteFile(json::Writer& out, const PayloadFile& file) {
  out.BeginObject();
  out.String("type", "file");
  out.String("bom-ref", FileReference(file));
  out.String("name", file.path);
  WriteSha256(out, file.sha256);
  out.BeginArray("properties");
  WriteProperty(out, "onesetup:size", std::to_string(file.size));
  // The CRC-32 is optional per file. It is written as eight lowercase hex digits with zero
  // padding, so 0x1A becomes "0000001a"; the buffer holds those eight digits and the terminator.
  if (file.crc32) {
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(*file.crc32));
    WriteProperty(out, "onesetup:crc32", crc);
  }
  out.EndArray();
  out.EndObject();
}

// An empty list counts as all hashed, so a package with no files gets the SHA-256 wording.
bool AllHashed(const std::vector<PayloadFile>& files) {
  for (const auto& file : files)
    if (file.sha256.empty()) return false;
  return true;
}

}  // namespace

// Reads the whole file once, feeding each piece to both the SHA-256 and the zlib CRC-32. Any
// failed read gives nothing, and an empty file gives the digests of no bytes. The CRC starts from
// zlib's initial value, which crc32 returns for a null buffer.
std::optional<FileDigest> DigestOf(fileio::InputFile& file) {
  sha::Sha256 sha;
  uLong crc = crc32(0L, Z_NULL, 0);
  std::vector<char> piece(size_t{1} << 20);
  for (uint64_t at = 0; at < file.Size();) {
    size_t size = static_cast<size_t>(std::min<uint64_t>(piece.size(), file.Size() - at));
    if (!file.ReadAt(at, piece.data(), size)) return std::nullopt;
    sha.Update(std::string_view(piece.data(), size));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(size));
    at += size;
  }
  return FileDigest{sha::Hex(sha.Finish()), static_cast<uint32_t>(crc)};
}

std::string CycloneDxJson(const Description& description) {
  json::Writer out;
  out.BeginObject();
  out.String("bomFormat", "CycloneDX");
  out.String("specVersion", "1.5");
  // The serial number is derived from the installer's SHA-256, so the same installer always gets
  // the same serial.
  out.String("serialNumber", NameBasedUrn("onesetup:installer:sha256:" + description.installer.sha256));
  out.Number("version", 1);

  out.BeginObject("metadata");
  if (description.timestamp) out.String("timestamp", UtcTime(*description.timestamp));
  out.BeginObject("tools");
  out.BeginArray("components");
  out.BeginObject();
  out.String("type", "application");
  out.String("name", "onesetup-pack");
  out.String("version", description.builderVersion);
  out.EndObject();
  out.EndArray();
  out.EndObject();
  WriteInstaller(out, description.installer);
  out.BeginArray("properties");
  WriteProperty(out, "onesetup:payload-hashes",
                AllHashed(description.files)
                    ? "SHA-256 of each payload file, read from the payload folder"
                    : "no SHA-256 of the payload files: the installer's archive records only their CRC-32 "
                      "(property onesetup:crc32), which identifies no file securely");
  out.EndArray();
  out.EndObject();

  // A name the archive holds twice (only a package made elsewhere can) is one component.
  std::vector<const PayloadFile*> files;
  // The set holds views into description.files' paths, which stay alive for the whole call. The
  // first file of each path is kept, in archive order.
  std::set<std::string_view> named;
  for (const auto& file : description.files)
    if (named.insert(file.path).second) files.push_back(&file);

  out.BeginArray("components");
  WriteStub(out, description.stubComponents);
  for (const PayloadFile* file : files) WriteFile(out, *file);
  out.EndArray();

  // Both the components and the dependencies are written from the same deduplicated files list, so
  // every "file:" reference names a component that was written above.
  out.BeginArray("dependencies");
  out.BeginObject();
  out.String("ref", "installer");
  out.BeginArray("dependsOn");
  out.String("", "stub");
  for (const PayloadFile* file : files) out.String("", FileReference(*file));
  out.EndArray();
  out.EndObject();
  out.BeginObject();
  out.String("ref", "stub");
  out.BeginArray("dependsOn");
  for (const auto& component : description.stubComponents)
    if (component.name != kStubName) out.String("", "stub/" + component.name);
  out.EndArray();
  out.EndObject();
  out.EndArray();

  out.EndObject();
  return out.Text();
}

}  // namespace onesetup::sbom

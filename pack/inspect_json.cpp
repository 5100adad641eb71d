#include "pack/inspect_json.h"

#include <cstdio>
#include <vector>

#include "core/package_format.h"
#include "core/package_reader.h"
#include "core/seal.h"
#include "formats/compression_methods.h"
#include "formats/resource_tree.h"
#include "formats/utf16.h"
#include "formats/version_resource.h"
#include "install/zip_reader.h"
#include "pack/codepage.h"
#include "pack/file_io.h"
#include "pack/package_text.h"
#include "pack/pe_image.h"
#include "pack/pe_layout.h"
#include "pack/pe_resources.h"
#include "pack/signing.h"
#include "pack/xz_listing.h"
#include "pack/xz_stream.h"

namespace onesetup {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// A JSON string, always valid UTF-8: valid UTF-8 passes as it is, each byte that is not part of a
// character becomes U+FFFD; quotes, backslashes and control characters are escaped.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    size_t start = at;
    if (!packagetext::DecodeUtf8(text, at)) {
      out += kReplacementCharacter;
      at = start + 1;
      continue;
    }
    if (at - start > 1) {
      out += text.substr(start, at - start);
      continue;
    }
    char c = text[start];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

const char* Bool(bool value) { return value ? "true" : "false"; }

bool IsUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();)
    if (!packagetext::DecodeUtf8(text, at)) return false;
  return true;
}

std::string Hex(std::string_view bytes) {
  std::string hex;
  for (char byte : bytes) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(byte));
    hex += digits;
  }
  return hex;
}

// The installer's file name, and its bytes in hexadecimal where the name is not UTF-8 (a POSIX
// file name can be any bytes), so that a script can still find the file.
std::string InstallerJson(const std::filesystem::path& path) {
  std::string name = fileio::Utf8FromPath(path);
  std::string json = "\"installer\": " + Quoted(name);
  if (!IsUtf8(name)) json += ",\n  \"installer_bytes\": \"" + Hex(name) + "\"";
  return json;
}

std::optional<formats::VersionInfo> VersionInfoOf(std::string_view file) {
  std::string error;
  auto section = pe::FindResourceSection(file, error);
  if (!section) return std::nullopt;
  auto tree = formats::ReadResourceTree(section->bytes, section->address, error);
  if (!tree) return std::nullopt;
  auto versions = tree->OfType(formats::kResourceVersion);
  if (versions.empty()) return std::nullopt;
  return formats::ReadVersionResource(versions.front()->data, error);
}

std::string VersionJson(std::string_view file) {
  auto info = VersionInfoOf(file);
  if (!info) return "null";
  std::string json = "{\"file_version\": " + Quoted(formats::ShowVersionNumbers(info->fileVersion)) +
                     ", \"product_version\": " + Quoted(formats::ShowVersionNumbers(info->productVersion)) +
                     ", \"texts\": [";
  bool first = true;
  for (const formats::VersionStringTable& table : info->tables) {
    char language[8];
    std::snprintf(language, sizeof language, "%04X", table.language);
    for (const auto& [key, text] : table.texts) {
      json += std::string(first ? "" : ", ") + "{\"language\": \"" + language +
              "\", \"code_page\": " + std::to_string(table.codePage) +
              ", \"key\": " + Quoted(formats::Utf8FromUtf16(key)) +
              ", \"text\": " + Quoted(formats::Utf8FromUtf16(text)) + "}";
      first = false;
    }
  }
  return json + "]}";
}

// The entries as the installer's zip reader lists them; "readable" false when it refuses them.
std::string EntriesJson(std::string_view zipBytes) {
  zip::MemorySource source(zipBytes);
  std::vector<zip::ZipEntry> entries;
  zip::ZipError error = zip::ListZipEntries(source, entries);
  if (error != zip::ZipError::kOk)
    return "\"readable\": false, \"problem\": " + Quoted(zip::ZipErrorName(error)) + ", \"entries\": []";
  std::string json = "\"readable\": true, \"entries\": [";
  for (size_t i = 0; i < entries.size(); ++i) {
    const zip::ZipEntry& entry = entries[i];
    bool folder = zip::IsFolderEntry(entry);
    std::string method = folder ? "folder" : compression::EntryMethodName(entry.method);
    char crc[12];
    std::snprintf(crc, sizeof crc, "%08x", entry.crc32);
    json += std::string(i ? ", " : "") + "{\"name\": " + Quoted(codepage::Utf8FromCp936(entry.name)) +
            ", \"method\": " + Quoted(method) + ", \"size\": " + std::to_string(entry.uncompressedSize) +
            ", \"packed\": " + std::to_string(entry.compressedSize) + ", \"crc32\": \"" + crc + "\"}";
  }
  return json + "]";
}

std::string ArchiveJson(std::string_view archive, bool& streamSound) {
  streamSound = true;
  if (!compression::SolidMethodOf(archive))
    return "{\"method\": \"zip\", \"size\": " + std::to_string(archive.size()) + ", " + EntriesJson(archive) + "}";
  xz::StreamInfo info;
  std::string stored, error;
  if (!xz::Decode(archive, info, stored, error)) {
    streamSound = false;
    return "{\"method\": \"lzma, solid\", \"size\": " + std::to_string(archive.size()) +
           ", \"readable\": false, \"problem\": " + Quoted(error) + ", \"entries\": []}";
  }
  return "{\"method\": \"lzma, solid\", \"size\": " + std::to_string(archive.size()) +
         ", \"uncompressed_size\": " + std::to_string(stored.size()) +
         ", \"blocks\": " + std::to_string(info.blocks.size()) + ", " + EntriesJson(stored) + "}";
}

// Where the sections' raw data break: what Windows's image hash leaves out or takes twice.
std::string SectionsJson(const authenticode::HashingReport& hashing) {
  std::string json = std::string("{\"follow_on\": ") + Bool(hashing.breaks.empty()) + ", \"breaks\": [";
  for (size_t i = 0; i < hashing.breaks.size(); ++i) {
    const pe::RawDataBreak& gap = hashing.breaks[i];
    json += std::string(i ? ", " : "") + "{\"offset\": " + std::to_string(gap.offset) +
            ", \"size\": " + std::to_string(gap.size) + ", \"overlap\": " + Bool(gap.overlap) +
            ", \"before\": " + Quoted(gap.before) + ", \"after\": " + Quoted(gap.after) + "}";
  }
  return json + "]}";
}

std::string DigestsJson(const authenticode::HashingReport& hashing) {
  std::string json = "[";
  for (size_t i = 0; i < hashing.digests.size(); ++i) {
    const authenticode::DigestCheck& d = hashing.digests[i];
    json += std::string(i ? ", " : "") + "{\"algorithm\": " + Quoted(d.algorithm) +
            ", \"stored\": " + Quoted(d.stored) +
            ", \"image_hash\": " + (d.imageHash.empty() ? "null" : Quoted(d.imageHash)) +
            ", \"matches\": " + Bool(d.Matches()) + "}";
  }
  return json + "]";
}

std::string SignatureJson(std::string_view file, const std::filesystem::path& path, const std::filesystem::path& caFile,
                          const authenticode::HashingReport& hashing) {
  if (!pe::CarriesSignature(file)) return "{\"present\": false, \"signer\": null, \"verifies\": false}";
  signing::Report report = signing::CheckFile(path, caFile);
  return std::string("{\"present\": true, \"signer\": ") + (report.signer.empty() ? "null" : Quoted(report.signer)) +
         ", \"verifies\": " + Bool(report.verifies) +
         (report.verifies ? std::string() : ", \"problem\": " + Quoted(report.problem)) +
         ", \"digests\": " + DigestsJson(hashing) + ", \"windows_hashes_as_signed\": " + Bool(hashing.Sound()) + "}";
}

}  // namespace

std::optional<std::string> FileVersionOf(std::string_view file) {
  auto info = VersionInfoOf(file);
  if (!info) return std::nullopt;
  return formats::ShowVersionNumbers(info->fileVersion);
}

std::string InspectJson(std::string_view file, const std::filesystem::path& path, const std::filesystem::path& caFile,
                        std::string_view package, const authenticode::HashingReport& hashing, bool& sound) {
  std::string_view installData = ExtractBetweenBytes(package, kInstallDataMarker.open, kInstallDataMarker.close);
  Text storedSeal = ToText(ExtractBetweenBytes(package, kSealMarker.open, kSealMarker.close));
  Text computedSeal = ComputePackageSeal(installData);
  bool sealMatches = TextEquals(storedSeal, computedSeal);
  std::string json = "{\n  " + InstallerJson(path) + ",\n  \"package_size\": " + std::to_string(package.size()) +
                     ",\n  \"install_data_size\": " + std::to_string(installData.size()) +
                     ",\n  \"seal\": {\"matches\": " + Bool(sealMatches) +
                     ", \"stored\": " + Quoted(codepage::Utf8FromCp936(storedSeal)) +
                     ", \"computed\": " + Quoted(computedSeal) + "},\n  \"fields\": {";
  bool first = true;
  for (const FieldFormat& format : kFieldFormats) {
    std::string_view content = ExtractField(installData, format.field);
    json += std::string(first ? "\n" : ",\n") + "    " + Quoted(format.key) + ": " +
            (format.isText ? Quoted(codepage::Utf8FromCp936(ToText(content)))
                           : "{\"size\": " + std::to_string(content.size()) + "}");
    first = false;
  }
  bool streamSound = true;
  json += "\n  },\n  \"archive\": " + ArchiveJson(ExtractField(installData, PackageField::Archive), streamSound);
  json += ",\n  \"version_information\": " + VersionJson(file);
  json += ",\n  \"sections\": " + SectionsJson(hashing);
  json += ",\n  \"signature\": " + SignatureJson(file, path, caFile, hashing) + "\n}\n";
  sound = sealMatches && streamSound;
  return json;
}

}  // namespace onesetup

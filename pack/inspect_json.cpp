/*
 * Builds the text of `inspect --json` by hand. InspectJson writes the installer's name, the
 * package's sizes and seal, and each field in kFieldFormats. It then appends the archive, version
 * information, stub components, section breaks and signature, each returned as one JSON value by a
 * helper in the anonymous namespace. Every list writes a comma before each item but the first, so
 * no trailing comma appears. The one hashing report passed in feeds both the sections and the
 * signature parts.
 */
#include "pack/inspect_json.h"

#include <cstdio>
#include <vector>

#include "core/package_format.h"
#include "formats/compression_methods.h"
#include "formats/resource_tree.h"
#include "formats/utf16.h"
#include "formats/version_resource.h"
#include "install/zip_reader.h"
#include "pack/archive_listing.h"
#include "pack/codepage.h"
#include "pack/file_io.h"
#include "pack/json_writer.h"
#include "pack/file_ranges.h"
#include "pack/package_text.h"
#include "pack/pe_layout.h"
#include "pack/signing.h"
#include "pack/stub_components.h"

namespace onesetup {

namespace {

using json::Quoted;

// Gives the JSON keyword for a boolean, ready to be concatenated into the output.
const char* Bool(bool value) { return value ? "true" : "false"; }

// The loop relies on DecodeUtf8 to advance `at`; one failed sequence makes the whole text not
// UTF-8, and an empty text counts as UTF-8.
bool IsUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();)
    if (!packagetext::DecodeUtf8(text, at)) return false;
  return true;
}

std::string Hex(std::string_view bytes) {
  std::string hex;
  for (char byte : bytes) {
    char digits[3];
    // The cast to unsigned char keeps bytes above 0x7f from sign-extending, so byte 0xE9 gives
    // "e9"; the buffer holds two digits and the terminator.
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
  // The name still appears under "installer"; the hexadecimal key is added only when the UTF-8
  // check fails.
  if (!IsUtf8(name)) json += ",\n  \"installer_bytes\": \"" + Hex(name) + "\"";
  return json;
}


// Gives null when no version resource can be read; otherwise the texts of every table go into one
// flat list, each tagged with its table's language and code page.
std::string VersionJson(InspectedFile& file) {
  auto info = VersionInfoOf(file);
  if (!info) return "null";
  std::string json = "{\"file_version\": " + Quoted(formats::ShowVersionNumbers(info->fileVersion)) +
                     ", \"product_version\": " + Quoted(formats::ShowVersionNumbers(info->productVersion)) +
                     ", \"texts\": [";
  bool first = true;
  for (const formats::VersionStringTable& table : info->tables) {
    char language[8];
    // The language is written as four uppercase hex digits, so 1033 becomes "0409".
    std::snprintf(language, sizeof language, "%04X", table.language);
    for (const auto& [key, text] : table.texts) {
      // `first` spans all tables, so the comma rule applies to the flattened list rather than
      // restarting with each table.
      json += std::string(first ? "" : ", ") + "{\"language\": \"" + language +
              "\", \"code_page\": " + std::to_string(table.codePage) +
              ", \"key\": " + Quoted(formats::Utf8FromUtf16(key)) +
              ", \"text\": " + Quoted(formats::Utf8FromUtf16(text)) + "}";
      first = false;
    }
  }
  return json + "]}";
}

// The entries as the installer's reader lists them; "readable" false when it refuses them.
std::string EntriesJson(const ArchiveListing& listing) {
  // A refused listing still gives an empty "entries" array, so a script finds the key either way,
  // and "problem" names the reader's error.
  if (!listing.Readable())
    return "\"readable\": false, \"problem\": " + Quoted(zip::ZipErrorName(listing.refusal)) + ", \"entries\": []";
  std::string json = "\"readable\": true, \"entries\": [";
  for (size_t i = 0; i < listing.entries.size(); ++i) {
    const zip::ZipEntry& entry = listing.entries[i];
    bool folder = zip::IsFolderEntry(entry);
    // Folder entries show "folder" in place of a method name, whatever their stored method.
    std::string method = folder ? "folder" : compression::EntryMethodName(entry.method);
    char crc[12];
    // The CRC is written as eight lowercase hex digits with leading zeros, so 0x1a2b becomes
    // "00001a2b".
    std::snprintf(crc, sizeof crc, "%08x", entry.crc32);
    json += std::string(i ? ", " : "") + "{\"name\": " + Quoted(codepage::Utf8FromCp936(entry.name)) +
            ", \"method\": " + Quoted(method) + ", \"size\": " + std::to_string(entry.uncompressedSize) +
            ", \"packed\": " + std::to_string(entry.compressedSize) + ", \"crc32\": \"" + crc + "\"}";
  }
  return json + "]";
}

std::string ArchiveJson(const ArchiveListing& listing) {
  std::string size = std::to_string(listing.size);
  // There are three shapes: a non-solid archive is listed through EntriesJson; a solid one whose
  // stream failed gives its error and no entries; a sound solid one adds its uncompressed size and
  // block count before the entries.
  if (!listing.solid) return "{\"method\": \"zip\", \"size\": " + size + ", " + EntriesJson(listing) + "}";
  if (!listing.streamSound)
    return "{\"method\": \"lzma, solid\", \"size\": " + size +
           ", \"readable\": false, \"problem\": " + Quoted(listing.streamError) + ", \"entries\": []}";
  return "{\"method\": \"lzma, solid\", \"size\": " + size +
         ", \"uncompressed_size\": " + std::to_string(listing.stream.uncompressedSize) +
         ", \"blocks\": " + std::to_string(listing.stream.blocks.size()) + ", " + EntriesJson(listing) + "}";
}

// The libraries the stub records, each with its licence (null where the builder knows none);
// empty for a stub without the record.
std::string ComponentsJson(InspectedFile& file) {
  // An unreadable resource section gives the same empty array as a stub without the record, and
  // the error text is dropped.
  std::string error, json = "[";
  auto resources = file.Resources(error);
  if (!resources) return json + "]";
  bool first = true;
  for (const components::Component& component : components::StubComponents(*resources)) {
    json += std::string(first ? "" : ", ") + "{\"name\": " + Quoted(component.name) +
            ", \"version\": " + Quoted(component.version) +
            ", \"licence\": " + (component.licence.empty() ? "null" : Quoted(component.licence)) + "}";
    first = false;
  }
  return json + "]";
}

// Where the sections' raw data break: what Windows's image hash leaves out or takes twice.
std::string SectionsJson(const authenticode::HashingReport& hashing) {
  // "follow_on" is true exactly when the report lists no break.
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

std::string SignatureJson(InspectedFile& file, const std::filesystem::path& path, const std::filesystem::path& caFile,
                          const authenticode::HashingReport& hashing) {
  // An unsigned file still gets all three keys and never reaches signing::CheckFile.
  if (!file.CarriesSignature()) return "{\"present\": false, \"signer\": null, \"verifies\": false}";
  signing::Report report = signing::CheckFile(path, caFile);
  // "problem" is added only when verification fails; the digests and the Windows-hash flag come
  // from the report passed in, not from CheckFile.
  return std::string("{\"present\": true, \"signer\": ") + (report.signer.empty() ? "null" : Quoted(report.signer)) +
         ", \"verifies\": " + Bool(report.verifies) +
         (report.verifies ? std::string() : ", \"problem\": " + Quoted(report.problem)) +
         ", \"digests\": " + DigestsJson(hashing) + ", \"windows_hashes_as_signed\": " + Bool(hashing.Sound()) + "}";
}

}  // namespace

// Each failing step returns nothing and discards its error text; only the first version resource
// in the tree is decoded.
std::optional<formats::VersionInfo> VersionInfoOf(InspectedFile& file) {
  std::string error;
  auto section = file.Resources(error);
  if (!section) return std::nullopt;
  auto tree = formats::ReadResourceTree(section->bytes, section->address, error);
  if (!tree) return std::nullopt;
  auto versions = tree->OfType(formats::kResourceVersion);
  if (versions.empty()) return std::nullopt;
  return formats::ReadVersionResource(versions.front()->data, error);
}

std::optional<std::string> FileVersionOf(InspectedFile& file) {
  auto info = VersionInfoOf(file);
  if (!info) return std::nullopt;
  return formats::ShowVersionNumbers(info->fileVersion);
}

std::string InspectJson(InspectedFile& file, const std::filesystem::path& path, const std::filesystem::path& caFile,
                        const authenticode::HashingReport& hashing, bool& sound) {
  // The stored seal is converted from code page 936 before quoting, while the computed seal is
  // quoted as it is.
  const Text& storedSeal = file.StoredSeal();
  const Text& computedSeal = file.ComputedSeal();
  bool sealMatches = file.SealMatches();
  std::string json = "{\n  " + InstallerJson(path) + ",\n  \"package_size\": " + std::to_string(file.PackageSize()) +
                     ",\n  \"install_data_size\": " + std::to_string(file.Ranges().installData.size) +
                     ",\n  \"seal\": {\"matches\": " + Bool(sealMatches) +
                     ", \"stored\": " + Quoted(codepage::Utf8FromCp936(storedSeal)) +
                     ", \"computed\": " + Quoted(computedSeal) + "},\n  \"fields\": {";
  bool first = true;
  // Text fields are copied out and shown as UTF-8; other fields show only their size in the file,
  // so their bytes are never read.
  for (const FieldFormat& format : kFieldFormats) {
    json += std::string(first ? "\n" : ",\n") + "    " + Quoted(format.key) + ": " +
            (format.isText ? Quoted(codepage::Utf8FromCp936(ToText(file.CopyField(format.field))))
                           : "{\"size\": " + std::to_string(file.FieldInFile(format.field).size) + "}");
    first = false;
  }
  // The archive is listed straight from its byte range in the file rather than through the
  // package's window.
  fileio::RangeSource archive(file.Bytes(), file.FieldInFile(PackageField::Archive));
  ArchiveListing listing = ListArchiveField(archive);
  json += "\n  },\n  \"archive\": " + ArchiveJson(listing);
  json += ",\n  \"version_information\": " + VersionJson(file);
  json += ",\n  \"stub_components\": " + ComponentsJson(file);
  json += ",\n  \"sections\": " + SectionsJson(hashing);
  json += ",\n  \"signature\": " + SignatureJson(file, path, caFile, hashing) + "\n}\n";
  // `sound` combines the seal check with listing.streamSound; the JSON is returned whether or not
  // either holds.
  sound = sealMatches && listing.streamSound;
  return json;
}

}  // namespace onesetup

#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "core/package_format.h"
#include "core/package_reader.h"
#include "core/seal.h"
#include "formats/compression_methods.h"
#include "install/zip_reader.h"
#include "pack/authenticode.h"
#include "pack/codepage.h"
#include "pack/command_table.h"
#include "pack/commands.h"
#include "pack/file_io.h"
#include "pack/file_properties.h"
#include "pack/inspect_json.h"
#include "pack/installer_image.h"
#include "pack/pe_image.h"
#include "pack/signing.h"
#include "pack/xz_listing.h"
#include "pack/xz_stream.h"

namespace onesetup::commands {
namespace {

// One line per text: line breaks and control bytes are shown as escapes.
std::string EscapeForLine(std::string_view utf8) {
  std::string out;
  for (char c : utf8) {
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out;
}

// The archive's entries, one line each: method, size, packed size, CRC-32 and name (as UTF-8),
// read by the installer's own zip reader. False when it refuses the archive, as the installer would.
bool ListArchive(std::string_view archive) {
  zip::MemorySource source(archive);
  std::vector<zip::ZipEntry> entries;
  if (zip::ZipError error = zip::ListZipEntries(source, entries); error != zip::ZipError::kOk) {
    std::printf("archive entries: none, the installer's zip reader refuses the archive (%s)\n",
                zip::ZipErrorName(error));
    return false;
  }
  size_t folders = 0;
  uint64_t unpacked = 0;
  for (const zip::ZipEntry& entry : entries) {
    if (zip::IsFolderEntry(entry)) ++folders;
    unpacked += entry.uncompressedSize;
  }
  size_t files = entries.size() - folders;
  std::printf("archive entries: %zu (%zu %s, %zu %s, %llu bytes unpacked)\n", entries.size(), folders,
              folders == 1 ? "folder" : "folders", files, files == 1 ? "file" : "files",
              static_cast<unsigned long long>(unpacked));
  std::printf("  %-8s %10s %10s  %-8s  %s\n", "method", "size", "packed", "crc32", "name");
  for (const zip::ZipEntry& entry : entries) {
    std::string method = zip::IsFolderEntry(entry) ? "folder" : compression::EntryMethodName(entry.method);
    std::printf("  %-8s %10llu %10llu  %08x  %s\n", method.c_str(),
                static_cast<unsigned long long>(entry.uncompressedSize),
                static_cast<unsigned long long>(entry.compressedSize), entry.crc32,
                EscapeForLine(codepage::Utf8FromCp936(entry.name)).c_str());
  }
  return true;
}

std::string ShowDictionary(uint32_t bytes) {
  if (bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

// A solid archive: its stream's blocks, its sizes and the entries of the stored zip inside. False
// with `error` when the stream cannot be decoded as the installer decodes it.
bool ListSolidArchive(std::string_view archive, bool& zipReadable, std::string& error) {
  xz::StreamInfo info;
  std::string stored;
  if (!xz::Decode(archive, info, stored, error)) return false;
  std::printf("archive method: lzma, solid (.xz stream, check %s, %zu %s)\n", info.check.c_str(), info.blocks.size(),
              info.blocks.size() == 1 ? "block" : "blocks");
  for (size_t i = 0; i < info.blocks.size(); ++i) {
    const xz::BlockInfo& block = info.blocks[i];
    std::printf("  block %zu: %sLZMA2, dictionary %s: %llu -> %llu bytes\n", i + 1, block.x86 ? "x86 + " : "",
                ShowDictionary(block.dictionary).c_str(), static_cast<unsigned long long>(block.uncompressedSize),
                static_cast<unsigned long long>(block.compressedSize));
  }
  double ratio = stored.empty() ? 100.0 : 100.0 * static_cast<double>(archive.size()) / stored.size();
  std::printf("archive size: %zu bytes compressed, %zu bytes uncompressed, ratio %.1f %%\n", archive.size(),
              stored.size(), ratio);
  zipReadable = ListArchive(stored);
  // Inside a solid archive every entry is stored.
  zip::MemorySource source(stored);
  std::vector<zip::ZipEntry> entries;
  if (zipReadable && zip::ListZipEntries(source, entries) == zip::ZipError::kOk)
    for (const zip::ZipEntry& entry : entries) zipReadable = zipReadable && entry.method == zip::kMethodStored;
  return true;
}

const FieldFormat* FieldByKey(std::string_view key) {
  for (const FieldFormat& format : kFieldFormats)
    if (format.key == key) return &format;
  return nullptr;
}

// With --require-signature: a signature must be present and verify, and Windows must hash the
// image as its signer did; otherwise one line says why. `hashing` is the file's, when at hand.
bool SignatureRequirementMet(std::string_view file, const InspectOptions& options,
                             const authenticode::HashingReport* hashing = nullptr) {
  if (!options.requireSignature) return true;
  std::string shown = fileio::Utf8FromPath(options.installer);
  if (!pe::CarriesSignature(file)) {
    std::fprintf(stderr, "onesetup-pack: %s: not signed (--require-signature)\n", shown.c_str());
    return false;
  }
  signing::Report report = signing::CheckFile(options.installer, options.caFile);
  if (!report.verifies) {
    std::fprintf(stderr, "onesetup-pack: %s: the signature does not verify: %s (--require-signature)\n", shown.c_str(),
                 report.problem.c_str());
    return false;
  }
  std::optional<authenticode::HashingReport> own;
  if (!hashing) hashing = &own.emplace(authenticode::CheckHashing(file));
  if (hashing->Sound()) return true;
  std::fprintf(stderr, "onesetup-pack: %s: Windows would not verify the signature: %s (--require-signature)\n",
               shown.c_str(), hashing->Fault().c_str());
  return false;
}

// A warning when Windows would hash the image otherwise than a straight-through signer does.
void WarnOfHashing(const authenticode::HashingReport& hashing, const std::string& shown) {
  if (hashing.Sound()) return;
  std::fprintf(stderr, "onesetup-pack: warning: %s: %s\n", shown.c_str(), hashing.Fault().c_str());
}

// The file version or the signer's subject, alone; exit code 1 when the installer has none.
int PrintProperty(std::string_view file, const InspectOptions& options) {
  std::string value;
  if (options.field == "version") {
    value = FileVersionOf(file).value_or("");
  } else if (pe::CarriesSignature(file)) {
    value = signing::CheckFile(options.installer, options.caFile).signer;
  }
  if (value.empty()) {
    std::fprintf(stderr, "onesetup-pack: %s: no %s\n", fileio::Utf8FromPath(options.installer).c_str(),
                 options.field == "version" ? "version information" : "signature");
    return 1;
  }
  std::printf("%s\n", value.c_str());
  return SignatureRequirementMet(file, options) ? 0 : 1;
}

}  // namespace

int Inspect(const InspectOptions& options) {
  std::string error;
  auto file = fileio::ReadWholeFile(options.installer, error);
  if (!file) {
    std::fprintf(stderr, "onesetup-pack: %s\n", error.c_str());
    return 1;
  }
  auto package = PackageInInstaller(*file, error);
  if (!package) {
    std::fprintf(stderr, "onesetup-pack: %s: not an installer: %s\n", fileio::Utf8FromPath(options.installer).c_str(),
                 error.c_str());
    return 1;
  }
  std::string_view installData = ExtractBetweenBytes(*package, kInstallDataMarker.open, kInstallDataMarker.close);
  Text storedSeal = ToText(ExtractBetweenBytes(*package, kSealMarker.open, kSealMarker.close));
  Text computedSeal = ComputePackageSeal(installData);
  bool sealMatches = TextEquals(storedSeal, computedSeal);

  if (options.json) {
    bool sound = false;
    authenticode::HashingReport hashing = authenticode::CheckHashing(*file);
    std::string json = InspectJson(*file, options.installer, options.caFile, *package, hashing, sound);
    std::fwrite(json.data(), 1, json.size(), stdout);
    bool signatureMet = SignatureRequirementMet(*file, options, &hashing);
    return sound && signatureMet ? 0 : 1;
  }
  if (options.field == "version" || options.field == "signer") return PrintProperty(*file, options);
  if (!options.field.empty()) {
    const FieldFormat* format = FieldByKey(options.field);
    if (!format) {
      std::string names;
      for (const FieldFormat& known : kFieldFormats) names += (names.empty() ? "" : ", ") + std::string(known.key);
      for (std::string_view property : kPropertyFields) names += ", " + std::string(property);
      std::fprintf(stderr, "onesetup-pack: unknown field '%s' (the fields are %s)\n", options.field.c_str(),
                   names.c_str());
      return 2;
    }
    std::string_view content = ExtractField(installData, format->field);
    std::string shown = format->isText ? codepage::Utf8FromCp936(ToText(content)) : std::string(content);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    bool signatureMet = SignatureRequirementMet(*file, options);
    return sealMatches && signatureMet ? 0 : 1;
  }

  std::printf("installer: %s\n", fileio::Utf8FromPath(options.installer).c_str());
  std::printf("package: %zu bytes\n", package->size());
  std::printf("install data: %zu bytes\n", installData.size());
  std::printf("seal: %s (stored %s, computed %s)\n", sealMatches ? "matches" : "DOES NOT MATCH",
              storedSeal.empty() ? "nothing" : EscapeForLine(codepage::Utf8FromCp936(storedSeal)).c_str(),
              computedSeal.c_str());
  for (const FieldFormat& format : kFieldFormats) {
    std::string_view content = ExtractField(installData, format.field);
    if (format.isText) {
      Text text = ToText(content);
      std::printf("%s: %s\n", std::string(format.key).c_str(), EscapeForLine(codepage::Utf8FromCp936(text)).c_str());
    } else {
      std::printf("%s: %zu bytes\n", std::string(format.key).c_str(), content.size());
    }
  }
  // The seal and a solid archive's stream decide the exit code (DESIGN.md); a zip the installer
  // would refuse is reported, as a package made elsewhere and embedded may still be inspected.
  std::string_view archive = ExtractField(installData, PackageField::Archive);
  bool archiveReadable = true, streamSound = true;
  std::string streamError;
  if (compression::SolidMethodOf(archive))
    streamSound = ListSolidArchive(archive, archiveReadable, streamError);
  else
    archiveReadable = ListArchive(archive);
  authenticode::HashingReport hashing = authenticode::CheckHashing(*file);
  bool signatureSound = PrintFileProperties(*file, options.installer, options.caFile, hashing);
  std::string shown = fileio::Utf8FromPath(options.installer);
  if (!signatureSound)
    std::fprintf(stderr, "onesetup-pack: warning: %s: the signature does not verify\n", shown.c_str());
  WarnOfHashing(hashing, shown);
  if (!sealMatches) std::fprintf(stderr, "onesetup-pack: %s: the seal does not match\n", shown.c_str());
  if (!archiveReadable)
    std::fprintf(stderr, "onesetup-pack: warning: %s: the installer would refuse the archive\n", shown.c_str());
  // A solid archive that cannot be decoded fails the installation as surely as a bad seal.
  if (!streamSound)
    std::fprintf(stderr, "onesetup-pack: %s: the archive's lzma stream cannot be decoded: %s\n", shown.c_str(),
                 streamError.c_str());
  bool signatureMet = SignatureRequirementMet(*file, options, &hashing);
  return sealMatches && streamSound && signatureMet ? 0 : 1;
}

Run AddInspectOptions(CLI::App& command) {
  struct InspectCommandLine {
    std::string installer, caFile;
    InspectOptions options;
  };
  auto line = std::make_shared<InspectCommandLine>();
  InspectOptions& options = line->options;
  command.add_option("installer", line->installer, "Installer to inspect")->required();
  CLI::Option* field = command.add_option(
      "--field", options.field,
      "Print only this field's content (texts as UTF-8, byte-sets raw), or the installer's file version "
      "(version) or signer (signer)");
  command.add_flag("--json", options.json, "Print everything as one JSON object")->excludes(field);
  command.add_flag("--require-signature", options.requireSignature,
                   "Fail (exit code 1) unless the installer carries a signature that verifies and whose "
                   "digest is the image hash Windows computes");
  command.add_option("--ca-file", line->caFile,
                     "Certificates (PEM) to check a signature against, instead of the system's");
  return [line] {
    line->options.installer = fileio::PathFromUtf8(line->installer);
    if (!line->caFile.empty()) line->options.caFile = fileio::PathFromUtf8(line->caFile);
    return Inspect(line->options);
  };
}

}  // namespace onesetup::commands

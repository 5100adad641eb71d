/*
 * Implements `onesetup-pack inspect`. It opens the installer and finds its package, optionally
 * writes a bill of materials, and then writes either JSON, one field or property, or a full
 * report. The full report covers the seal, the package fields, the archive, the file properties
 * and the signature. A failed read shows zeros, so the file's failure flag is checked after each
 * kind of output before its exit code is returned. The exit code is 0 or 1 from what each path
 * checked (the seal, a solid archive's stream, the JSON verdict, --require-signature), and 2 for
 * an unknown --field.
 */
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "core/package_format.h"
#include "formats/compression_methods.h"
#include "install/zip_reader.h"
#include "pack/archive_listing.h"
#include "pack/authenticode.h"
#include "pack/codepage.h"
#include "pack/command_table.h"
#include "pack/commands.h"
#include "pack/file_io.h"
#include "pack/file_properties.h"
#include "pack/file_ranges.h"
#include "pack/inspect_bill_of_materials.h"
#include "pack/inspect_json.h"
#include "pack/messages.h"
#include "pack/inspected_file.h"
#include "pack/signing.h"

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
        // Other bytes below 0x20 become \xNN, for example 0x1B becomes \x1B. Bytes of 0x80 and up
        // pass through as parts of UTF-8 characters.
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
// as the installer's reader reads them. False when it refuses the archive, as the installer would.
bool PrintEntries(const ArchiveListing& listing) {
  if (!listing.Readable()) {
    std::printf("archive entries: none, the installer's zip reader refuses the archive (%s)\n",
                zip::ZipErrorName(listing.refusal));
    return false;
  }
  const std::vector<zip::ZipEntry>& entries = listing.entries;
  size_t folders = 0;
  uint64_t unpacked = 0;
  for (const zip::ZipEntry& entry : entries) {
    if (zip::IsFolderEntry(entry)) ++folders;
    // The uncompressed sizes are summed in 64 bits, so the total can pass 4 GiB.
    unpacked += entry.uncompressedSize;
  }
  size_t files = entries.size() - folders;
  std::printf("archive entries: %zu (%zu %s, %zu %s, %llu bytes unpacked)\n", entries.size(), folders,
              folders == 1 ? "folder" : "folders", files, files == 1 ? "file" : "files",
              static_cast<unsigned long long>(unpacked));
  std::printf("  %-8s %10s %10s  %-8s  %s\n", "method", "size", "packed", "crc32", "name");
  for (const zip::ZipEntry& entry : entries) {
    // A folder entry shows "folder" in place of a compression method.
    std::string method = zip::IsFolderEntry(entry) ? "folder" : compression::EntryMethodName(entry.method);
    std::printf("  %-8s %10llu %10llu  %08x  %s\n", method.c_str(),
                static_cast<unsigned long long>(entry.uncompressedSize),
                static_cast<unsigned long long>(entry.compressedSize), entry.crc32,
                EscapeForLine(codepage::Utf8FromCp936(entry.name)).c_str());
  }
  return true;
}

std::string ShowDictionary(uint32_t bytes) {
  // The size is shown in the largest unit that divides it exactly: 8388608 gives 8 MiB, 65536
  // gives 64 KiB and 1000 gives 1000 bytes.
  if (bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

// A solid archive whose stream decodes as the installer decodes it: its blocks and its sizes.
void PrintSolidArchive(const ArchiveListing& listing) {
  const xz::StreamInfo& info = listing.stream;
  std::printf("archive method: lzma, solid (.xz stream, check %s, %zu %s)\n", info.check.c_str(), info.blocks.size(),
              info.blocks.size() == 1 ? "block" : "blocks");
  for (size_t i = 0; i < info.blocks.size(); ++i) {
    const xz::BlockInfo& block = info.blocks[i];
    std::printf("  block %zu: %sLZMA2, dictionary %s: %llu -> %llu bytes\n", i + 1, block.x86 ? "x86 + " : "",
                ShowDictionary(block.dictionary).c_str(), static_cast<unsigned long long>(block.uncompressedSize),
                static_cast<unsigned long long>(block.compressedSize));
  }
  uint64_t stored = info.uncompressedSize;
  // The ratio is the compressed size as a percentage of the uncompressed one, so 30 of 100 bytes
  // prints 30.0 %. An empty stream prints 100 % instead of dividing by zero.
  double ratio = stored == 0 ? 100.0 : 100.0 * static_cast<double>(listing.size) / static_cast<double>(stored);
  std::printf("archive size: %llu bytes compressed, %llu bytes uncompressed, ratio %.1f %%\n",
              static_cast<unsigned long long>(listing.size), static_cast<unsigned long long>(stored), ratio);
}

const FieldFormat* FieldByKey(std::string_view key) {
  // A linear search by key that returns null for an unknown key, which Inspect then reports
  // together with every known name.
  for (const FieldFormat& format : kFieldFormats)
    if (format.key == key) return &format;
  return nullptr;
}

// With --require-signature: a signature must be present and verify, and Windows must hash the
// image as its signer did; otherwise one line says why. `hashing` is the file's, when at hand.
bool SignatureRequirementMet(InspectedFile& file, const InspectOptions& options,
                             const authenticode::HashingReport* hashing = nullptr) {
  if (!options.requireSignature) return true;
  std::string shown = fileio::Utf8FromPath(options.installer);
  if (!file.CarriesSignature()) {
    PrintMessage(shown + ": not signed (--require-signature)");
    return false;
  }
  // The signature is checked against --ca-file, or against the system's certificates when that
  // option is empty.
  signing::Report report = signing::CheckFile(options.installer, options.caFile);
  if (!report.verifies) {
    PrintMessage(shown + ": the signature does not verify: " + report.problem + " (--require-signature)");
    return false;
  }
  std::optional<authenticode::HashingReport> own;
  // The hashing report is computed here only when the caller passed none, so paths that already
  // have one do not hash the file twice; own keeps the report alive until the function returns.
  if (!hashing) hashing = &own.emplace(authenticode::CheckHashing(file.Bytes(), file.Head()));
  if (hashing->Sound()) return true;
  PrintMessage(shown + ": Windows would not verify the signature: " + hashing->Fault() + " (--require-signature)");
  return false;
}

// A warning when Windows would hash the image otherwise than a straight-through signer does.
void WarnOfHashing(const authenticode::HashingReport& hashing, const std::string& shown) {
  if (hashing.Sound()) return;
  PrintMessage(std::string("warning: ") + shown + ": " + hashing.Fault());
}

// The file version or the signer's subject, alone; exit code 1 when the installer has none.
int PrintProperty(InspectedFile& file, const InspectOptions& options) {
  std::string value;
  if (options.field == "version") {
    value = FileVersionOf(file).value_or("");
  } else if (file.CarriesSignature()) {
    // The signer's subject is printed whether or not the signature verifies; verification decides
    // the exit code only under --require-signature.
    value = signing::CheckFile(options.installer, options.caFile).signer;
  }
  if (value.empty()) {
    PrintMessage(fileio::Utf8FromPath(options.installer) + ": no " +
                 (options.field == "version" ? "version information" : "signature"));
    // A missing version or signer exits with 1 before the signature requirement is checked.
    return 1;
  }
  std::printf("%s\n", value.c_str());
  return SignatureRequirementMet(file, options) ? 0 : 1;
}

// A read that failed somewhere on the way makes everything said from the file doubtful.
bool ReadsSucceeded(InspectedFile& file, const InspectOptions& options) {
  // Failed() covers every read made since opening, so a check made after output also covers the
  // reads made while producing it.
  if (!file.Bytes().Failed()) return true;
  PrintMessage(fileio::Utf8FromPath(options.installer) + ": cannot read");
  return false;
}

// The bill of materials, from a listing of its own: what the installer holds whatever else is printed.
bool WriteBillOfMaterials(InspectedFile& file, const InspectOptions& options) {
  // This listing is separate from the report's own and is made before anything is printed, so the
  // bill of materials covers the archive whatever --field or --json asks for.
  fileio::RangeSource archive(file.Bytes(), file.FieldInFile(PackageField::Archive));
  ArchiveListing listing = ListArchiveField(archive);
  std::string error;
  if (WriteInspectedBillOfMaterials(file, options.installer, listing, options.billOfMaterials, error)) return true;
  PrintMessage(std::string("bill of materials: ") + error);
  return false;
}

}  // namespace

int Inspect(const InspectOptions& options) {
  std::string error;
  InspectedFile file;
  if (!file.Open(options.installer, error)) {
    PrintMessage(error);
    return 1;
  }
  if (!file.ReadPackage(error)) {
    PrintMessage(fileio::Utf8FromPath(options.installer) + ": not an installer: " + error);
    return 1;
  }
  if (!ReadsSucceeded(file, options)) return 1;
  // The bill of materials is written first; if it fails, the command ends with 1 and nothing else
  // is printed.
  if (!options.billOfMaterials.empty() && !WriteBillOfMaterials(file, options)) return 1;
  const Text& storedSeal = file.StoredSeal();
  const Text& computedSeal = file.ComputedSeal();
  bool sealMatches = file.SealMatches();

  if (options.json) {
    bool sound = false;
    // The hashing report is made once and serves both the JSON and the signature requirement.
    authenticode::HashingReport hashing = authenticode::CheckHashing(file.Bytes(), file.Head());
    std::string json = InspectJson(file, options.installer, options.caFile, hashing, sound);
    // Reads are checked before the JSON is written, so a report built from the zeros of a failed
    // read never reaches stdout.
    if (!ReadsSucceeded(file, options)) return 1;
    std::fwrite(json.data(), 1, json.size(), stdout);
    bool signatureMet = SignatureRequirementMet(file, options, &hashing);
    return sound && signatureMet ? 0 : 1;
  }
  // version and signer are properties of the executable, not package fields, so they are handled
  // before the field table is searched.
  if (options.field == "version" || options.field == "signer") return PrintProperty(file, options);
  if (!options.field.empty()) {
    const FieldFormat* format = FieldByKey(options.field);
    if (!format) {
      std::string names;
      for (const FieldFormat& known : kFieldFormats) names += (names.empty() ? "" : ", ") + std::string(known.key);
      for (std::string_view property : kPropertyFields) names += ", " + std::string(property);
      PrintMessage(std::string("unknown field '") + options.field + "' (the fields are " + names + ")");
      return 2;
    }
    // Byte-sets (the archive above all) go out in pieces, never held whole.
    if (format->isText) {
      // A text field is printed as UTF-8 without a trailing newline. A byte field goes out raw,
      // piece by piece, and a short write returns false to stop the pieces.
      std::string shown = codepage::Utf8FromCp936(ToText(file.CopyField(format->field)));
      std::fwrite(shown.data(), 1, shown.size(), stdout);
    } else {
      file.ForEachFieldPiece(format->field, [](std::string_view piece) {
        return std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size();
      });
    }
    // Reads are checked only after writing, because the pieces are read while they are being
    // written.
    if (!ReadsSucceeded(file, options)) return 1;
    bool signatureMet = SignatureRequirementMet(file, options);
    return sealMatches && signatureMet ? 0 : 1;
  }

  std::printf("installer: %s\n", fileio::Utf8FromPath(options.installer).c_str());
  std::printf("package: %llu bytes\n", static_cast<unsigned long long>(file.PackageSize()));
  std::printf("install data: %llu bytes\n", static_cast<unsigned long long>(file.Ranges().installData.size));
  // The stored seal comes from the file, so it is escaped and shown as "nothing" when empty; the
  // computed seal is printed as it is.
  std::printf("seal: %s (stored %s, computed %s)\n", sealMatches ? "matches" : "DOES NOT MATCH",
              storedSeal.empty() ? "nothing" : EscapeForLine(codepage::Utf8FromCp936(storedSeal)).c_str(),
              computedSeal.c_str());
  for (const FieldFormat& format : kFieldFormats) {
    if (format.isText) {
      Text text = ToText(file.CopyField(format.field));
      std::printf("%s: %s\n", std::string(format.key).c_str(), EscapeForLine(codepage::Utf8FromCp936(text)).c_str());
    } else {
      // A byte field is shown by its size alone, which needs no read of its content.
      std::printf("%s: %llu bytes\n", std::string(format.key).c_str(),
                  static_cast<unsigned long long>(file.FieldInFile(format.field).size));
    }
  }
  // The seal and a solid archive's stream decide the exit code; a zip the installer
  // would refuse is reported, as a package made elsewhere and embedded may still be inspected.
  fileio::RangeSource archive(file.Bytes(), file.FieldInFile(PackageField::Archive));
  ArchiveListing listing = ListArchiveField(archive);
  // archiveReadable starts true, so an undecodable stream, reported further down, is not also
  // reported as an archive the installer would refuse.
  bool archiveReadable = true;
  // The blocks and the entries are listed only when the stream decodes.
  if (listing.solid && listing.streamSound) PrintSolidArchive(listing);
  if (listing.streamSound) archiveReadable = PrintEntries(listing);
  authenticode::HashingReport hashing = authenticode::CheckHashing(file.Bytes(), file.Head());
  // PrintFileProperties returns false only for a signature that is present and does not verify;
  // here that is just a warning, unless --require-signature is given.
  bool signatureSound = PrintFileProperties(file, options.installer, options.caFile, hashing);
  std::string shown = fileio::Utf8FromPath(options.installer);
  if (!signatureSound)
    PrintMessage(std::string("warning: ") + shown + ": the signature does not verify");
  WarnOfHashing(hashing, shown);
  // A seal mismatch carries no "warning:" prefix, because unlike the lines above it fails the exit
  // code.
  if (!sealMatches) PrintMessage(shown + ": the seal does not match");
  if (!archiveReadable)
    PrintMessage(std::string("warning: ") + shown + ": the installer would refuse the archive");
  // A solid archive that cannot be decoded fails the installation as surely as a bad seal.
  if (!listing.streamSound)
    PrintMessage(shown + ": the archive's lzma stream cannot be decoded: " + listing.streamError);
  if (!ReadsSucceeded(file, options)) return 1;
  bool signatureMet = SignatureRequirementMet(file, options, &hashing);
  return sealMatches && listing.streamSound && signatureMet ? 0 : 1;
}

// The paths are parsed as UTF-8 strings and turned into paths with PathFromUtf8 only when the
// command runs. The shared structure keeps CLI11's targets alive for the closure.
Run AddInspectOptions(CLI::App& command) {
  struct InspectCommandLine {
    std::string installer, caFile, billOfMaterials;
    InspectOptions options;
  };
  auto line = std::make_shared<InspectCommandLine>();
  InspectOptions& options = line->options;
  command.add_option("installer", line->installer, "Installer to inspect")->required();
  CLI::Option* field = command.add_option(
      "--field", options.field,
      "Print only this field's content (texts as UTF-8, byte-sets raw), or the installer's file version "
      "(version) or signer (signer)");
  // --json cannot be combined with --field, since the JSON object already holds every field.
  command.add_flag("--json", options.json, "Print everything as one JSON object")->excludes(field);
  command.add_option("--sbom", line->billOfMaterials,
                     "Also write a bill of materials of the installer to this file (CycloneDX 1.5 JSON): the installer, "
                     "its payload's files with the sizes and CRC-32 the archive records, and what the stub is built from");
  command.add_flag("--require-signature", options.requireSignature,
                   "Fail (exit code 1) unless the installer carries a signature that verifies and whose "
                   "digest is the image hash Windows computes");
  command.add_option("--ca-file", line->caFile,
                     "Certificates (PEM) to check a signature against, instead of the system's");
  return [line] {
    line->options.installer = fileio::PathFromUtf8(line->installer);
    // An empty --ca-file leaves caFile empty, which makes the signature checks use the system's
    // certificates.
    if (!line->caFile.empty()) line->options.caFile = fileio::PathFromUtf8(line->caFile);
    if (!line->billOfMaterials.empty())
      line->options.billOfMaterials = fileio::PathFromUtf8(line->billOfMaterials);
    return Inspect(line->options);
  };
}

}  // namespace onesetup::commands

// `onesetup-pack build`: from a manifest and a payload folder to a finished installer.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "core/md5.h"
#include "core/package_bytes.h"
#include "core/package_format.h"
#include "core/package_writer.h"
#include "core/seal.h"
#include "pack/archive_limits.h"
#include "pack/codepage.h"
#include "pack/exclude.h"
#include "pack/commands.h"
#include "pack/file_io.h"
#include "pack/file_output.h"
#include "pack/help_page_url.h"
#include "pack/image_limit.h"
#include "pack/installer_image.h"
#include "pack/installer_resources.h"
#include "pack/manifest.h"
#include "pack/marker_scan.h"
#include "pack/package_text.h"
#include "pack/payload.h"
#include "pack/payload_warnings.h"
#include "pack/picture_check.h"
#include "pack/prepare_ahead.h"
#include "pack/progress.h"
#include "pack/software_name.h"
#include "pack/signing.h"
#include "pack/signing_check.h"
#include "pack/solid_order.h"
#include "pack/system.h"
#include "pack/text_hints.h"
#include "pack/version_settings.h"
#include "pack/xz_stream.h"
#include "pack/zip_writer.h"

namespace onesetup::commands {

namespace fs = std::filesystem;

namespace {

// The largest archive an installer can carry: its image must stay within the limit of what starts.
constexpr uint64_t kLargestArchive = kLargestInstallerFile;
// Files up to this size are deflated ahead on worker threads; larger ones by the writer itself,
// straight into the archive, so that no large file is held twice.
constexpr uint64_t kLargestPreparedFile = uint64_t{16} << 20;
// Source bytes that the workers may have prepared and the writer not yet taken.
constexpr uint64_t kPrepareBudget = uint64_t{128} << 20;
// The level of deflate when the manifest gives none (lzma's is xz::kDefaultLevel).
constexpr int kDefaultDeflateLevel = 6;

enum class Compression { Deflate, Stored, Lzma };

void Fail(const std::string& message) { std::fprintf(stderr, "onesetup-pack: %s\n", message.c_str()); }
// A message that is already a whole line (one with a place in a file starts with that place).
void PrintLine(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

class Builder {
 public:
  Builder(const BuildOptions& options, manifest::Manifest& manifest) : options_(options), manifest_(manifest) {}

  int Run() {
    if (!ReadFields() || !ReadPayload() || !CheckArchiveLimits() || !CheckOutput() || !CheckSigning() ||
        !ClaimOutput() || !ReadStub() || !TrySigningKey() || !ChangeResources() || !CheckStoredSize() ||
        !ReadSourceDate())
      return failure_;
    WarnAboutMissingPrograms();
    if (options_.strict && warnings_ > 0) return 1;
    if (!WriteInstallerFile() || !PlaceOutput()) return failure_;
    if (!options_.quiet) {
      // Sizes of the payload's files and of the archive, which also holds names and headers.
      static constexpr const char* kShown[] = {"deflate", "stored", "lzma, solid"};
      double ratio = listing_.fileBytes ? 100.0 * static_cast<double>(archive_.size) / listing_.fileBytes : 100.0;
      std::printf("wrote %s (%s): %zu %s, %s \u2192 %s, %.1f %% (%s)\n", fileio::Utf8FromPath(options_.output).c_str(),
                  ShowBytes(installerSize_).c_str(), listing_.files, listing_.files == 1 ? "file" : "files",
                  ShowBytes(listing_.fileBytes).c_str(), ShowBytes(archive_.size).c_str(), ratio,
                  kShown[static_cast<int>(compression_)]);
      if (signing_.Requested()) std::printf("signed by %s\n", signing::ShownSigner(options_.output).c_str());
    }
    return 0;
  }

 private:
  const manifest::Setting* Find(std::string_view key) const { return manifest_.Find(key); }
  // A value refused that came from the command line is a usage error.
  void FailAt(const manifest::Setting& setting, const std::string& message) const {
    if (setting.origin == manifest::kCommandLineOrigin) failure_ = 2;
    PrintLine(manifest::MessageAt(setting, message));
  }
  // The setting names something that cannot be read or used here: a failure wherever it was written.
  static void FailAtUnusable(const manifest::Setting& setting, const std::string& message) {
    PrintLine(manifest::MessageAt(setting, message));
  }
  // A warning, or with --strict an error that stops the build before anything is written.
  void Warn(const std::string& message) {
    ++warnings_;
    Fail((options_.strict ? "error: " : "warning: ") + message + (options_.strict ? " (--strict)" : ""));
  }
  void WarnAt(const manifest::Setting& setting, const std::string& message) {
    ++warnings_;
    PrintLine(manifest::MessageAt(setting, message + (options_.strict ? " (--strict)" : ""),
                                  options_.strict ? "error" : "warning"));
  }

  // A one-line text setting in code page 936; empty when the key is absent.
  std::optional<std::string> OneLine(std::string_view key) {
    const manifest::Setting* setting = Find(key);
    if (!setting) return std::string();
    if (setting->value.find_first_of("\r\n") != std::string::npos) {
      FailAt(*setting, "'" + std::string(key) + "' must be one line");
      return std::nullopt;
    }
    return Convert(setting->value, *setting, key);
  }

  std::optional<std::string> Convert(std::string_view utf8, const manifest::Setting& setting, std::string_view key) {
    packagetext::Problem problem;
    auto text = packagetext::Cp936FromUtf8(utf8, problem);
    if (!text) {
      std::string where = problem.line > 1 ? " (line " + std::to_string(problem.line) + " of the text)" : "";
      FailAt(setting, "'" + std::string(key) + "'" + where + ": " + hints::WithCodePageRule(problem.reason));
    }
    return text;
  }

  // A long text from `fileKey` (a UTF-8 file) or `textKey` (the manifest), with CR LF line breaks.
  std::optional<std::string> LongText(std::string_view fileKey, std::string_view textKey) {
    if (const manifest::Setting* setting = Find(textKey))
      return Convert(packagetext::WithCrLf(setting->value), *setting, textKey);
    const manifest::Setting* setting = Find(fileKey);
    if (!setting) return std::string();
    fs::path path = manifest_.PathOf(*setting);
    std::string error;
    auto bytes = fileio::ReadWholeFile(path, error);
    if (!bytes) {
      FailAtUnusable(*setting, "'" + std::string(fileKey) + "': " + error);
      return std::nullopt;
    }
    if (std::string utf16 = hints::Utf16Text(*bytes, fileio::Utf8FromPath(path)); !utf16.empty()) {
      FailAtUnusable(*setting, "'" + std::string(fileKey) + "': " + utf16);
      return std::nullopt;
    }
    std::string_view utf8 = packagetext::WithoutByteOrderMark(*bytes);
    packagetext::Problem problem;
    auto text = packagetext::Cp936FromUtf8(packagetext::WithCrLf(utf8), problem);
    if (!text) {
      // Line breaks were only rewritten, so lines and columns are those of the file.
      PrintLine(fileio::Utf8FromPath(path) + ":" + std::to_string(problem.line) + ":" + std::to_string(problem.column) +
                ": error: " + hints::WithCodePageRule(problem.reason));
    }
    return text;
  }

  std::optional<std::string> Picture(std::string_view key, std::string (*problemOf)(std::string_view)) {
    const manifest::Setting* setting = Find(key);
    if (!setting) return std::string();
    std::string error;
    auto bytes = fileio::ReadWholeFile(manifest_.PathOf(*setting), error);
    if (!bytes) {
      FailAtUnusable(*setting, "'" + std::string(key) + "': " + error);
      return std::nullopt;
    }
    if (std::string problem = problemOf(*bytes); !problem.empty()) {
      FailAtUnusable(
          *setting, "'" + std::string(key) + "': " + fileio::Utf8FromPath(manifest_.PathOf(*setting)) + ": " + problem);
      return std::nullopt;
    }
    return bytes;
  }

  bool Set(PackageField field, std::optional<std::string> value) {
    if (!value) return false;
    fields_[static_cast<size_t>(field)] = std::move(*value);
    return true;
  }

  bool ReadFields() {
    if (!Set(PackageField::SoftwareName, OneLine("software_name"))) return false;
    const manifest::Setting* nameSetting = Find("software_name");
    if (std::string problem = SoftwareNameProblem(nameSetting->value); !problem.empty()) {
      FailAt(*nameSetting, "'software_name' " + problem + "; " + std::string(kSoftwareNameUse));
      return false;
    }
    if (!Set(PackageField::LicenseTitle, OneLine("license_title")) ||
        !Set(PackageField::LicenseText, LongText("license_file", "license_text")) ||
        !Set(PackageField::AgreementTitle, OneLine("agreement_title")) ||
        !Set(PackageField::AgreementText, LongText("agreement_file", "agreement_text")) ||
        !Set(PackageField::Icon, Picture("icon", &pictures::IconProblem)) ||
        !Set(PackageField::Cover, Picture("cover", &pictures::CoverProblem)) ||
        !Set(PackageField::RunAfterInstall, OneLine("run_after_install")) ||
        !Set(PackageField::ProcessesToEnd, OneLine("processes_to_end")) ||
        !Set(PackageField::HelpPageUrl, OneLine("help_page_url")))
      return false;

    const std::string& run = fields_[static_cast<size_t>(PackageField::RunAfterInstall)];
    if (!run.empty() && (run[0] == '\\' || run[0] == '/' || (run.size() > 1 && run[1] == ':'))) {
      FailAt(*Find("run_after_install"),
             "'run_after_install' must be relative to the destination folder, not an absolute path");
      return false;
    }
    if (!CheckHelpPageUrl()) return false;

    // The shortcut: a whole "target|name|description" text, or its parts.
    if (Find("shortcut")) {
      if (!Set(PackageField::ShortcutSpec, OneLine("shortcut"))) return false;
    } else {
      std::string shortcut;
      size_t given = 0, index = 0;
      std::string parts[3];
      for (std::string_view part : manifest::kShortcutParts) {
        std::string key = "shortcut." + std::string(part);
        auto text = OneLine(key);
        if (!text) return false;
        if (Find(key)) given = index + 1;
        parts[index++] = std::move(*text);
      }
      for (size_t i = 0; i < given; ++i) shortcut += (i ? "|" : "") + parts[i];
      fields_[static_cast<size_t>(PackageField::ShortcutSpec)] = shortcut;
    }

    return ReadCompression();
  }

  // The command line's compression wins over the manifest's; the level is the manifest's.
  bool ReadCompression() {
    const manifest::Setting* setting = Find("compression");
    std::string compression = options_.compression;
    if (compression.empty() && setting) compression = setting->value;
    compression_ = compression == "lzma"     ? Compression::Lzma
                   : compression == "stored" ? Compression::Stored
                                             : Compression::Deflate;
    method_ = compression_ == Compression::Deflate ? zip::Method::Deflated : zip::Method::Stored;
    level_ = compression_ == Compression::Lzma ? xz::kDefaultLevel : kDefaultDeflateLevel;
    if (const manifest::Setting* level = Find("compression_level")) level_ = std::stoi(level->value);
    if (compression_ == Compression::Lzma && !xz::Available()) {
      std::string message = "compression \"lzma\" is not available: this onesetup-pack was built without liblzma";
      if (setting && options_.compression.empty())
        FailAtUnusable(*setting, message);
      else
        Fail(message);
      return false;
    }
    return true;
  }

  // The installer opens only the addresses that its rule takes (install/web_address.h).
  bool CheckHelpPageUrl() {
    const manifest::Setting* setting = Find("help_page_url");
    if (!setting || setting->value.empty()) return true;
    std::string problem = HelpPageUrlProblem(fields_[static_cast<size_t>(PackageField::HelpPageUrl)], setting->value);
    if (problem.empty()) return true;
    FailAt(*setting, "'help_page_url' " + problem);
    return false;
  }

  bool ReadPayload() {
    const manifest::Setting* setting = Find("payload");
    payloadFolder_ = manifest_.PathOf(*setting);
    std::string error;
    auto listing = payload::ScanFolder(payloadFolder_, error, ExcludePatterns());
    if (!listing) {
      Fail(error);
      return false;
    }
    listing_ = std::move(*listing);
    if (options_.verbose)
      for (const auto& [path, pattern] : listing_.excluded)
        std::printf("left out %s (exclude pattern '%s')\n", path.c_str(), pattern.c_str());
    return true;
  }

  // An archive that the installer could not read is refused before the zipping.
  bool CheckArchiveLimits() {
    std::string problem = ArchiveLimitProblem(listing_, compression_ == Compression::Lzma);
    if (!problem.empty()) Fail(problem);
    return problem.empty();
  }

  // The manifest's exclude patterns (a list, joined with ","), else the default ones.
  std::vector<std::string> ExcludePatterns() const {
    const manifest::Setting* setting = Find("exclude");
    if (!setting) return payload::kDefaultExcludes;
    std::vector<std::string> patterns;
    for (size_t at = 0; at <= setting->value.size();) {
      size_t comma = std::min(setting->value.find(',', at), setting->value.size());
      if (comma > at) patterns.push_back(setting->value.substr(at, comma - at));
      at = comma + 1;
    }
    return patterns;
  }

  bool CheckOutput() {
    std::error_code code;
    fs::path output = fs::absolute(options_.output, code);
    std::string shown = fileio::Utf8FromPath(options_.output);
    if (fs::is_directory(output, code)) {
      Fail(shown + ": cannot write: it is a folder");
      return false;
    }
    fs::path folder = output.parent_path();
    if (!fs::is_directory(folder, code)) {
      Fail(shown + ": cannot write: the folder " + fileio::Utf8FromPath(folder) + " does not exist");
      return false;
    }
    // The installer would replace an input: compared as files (device and inode), so that another
    // name, a link or a hard link of an input counts as that input.
    if (fs::exists(output, code)) {
      for (const auto& [what, path] : Inputs()) {
        std::error_code ignored;
        if (fs::equivalent(output, path, ignored)) {
          Fail(shown + ": is " + what + "; write the installer elsewhere");
          return false;
        }
      }
    }
    // An installer inside its own payload would be packed into the next build.
    fs::path payload = fs::weakly_canonical(payloadFolder_, code);
    fs::path outputFolder = fs::weakly_canonical(folder, code);
    for (fs::path at = outputFolder; !at.empty(); at = at.parent_path()) {
      if (at == payload) {
        Fail(shown + ": the output lies inside the payload folder; write it elsewhere");
        return false;
      }
      if (at == at.parent_path()) break;
    }
    return true;
  }

  // What the build reads, each with its description for a message.
  std::vector<std::pair<std::string, fs::path>> Inputs() const {
    std::vector<std::pair<std::string, fs::path>> inputs{{"the manifest", manifest_.file},
                                                         {"the installer stub", options_.stub}};
    for (const manifest::KeyRule& rule : manifest::Keys())
      if (const manifest::Setting* setting = Find(rule.key); setting && rule.kind == manifest::Kind::Path)
        inputs.emplace_back("the file of '" + std::string(rule.key) + "'", manifest_.PathOf(*setting));
    for (const payload::Entry& entry : listing_.entries)
      if (!entry.isFolder) inputs.emplace_back("the payload file " + fileio::Utf8FromPath(entry.source), entry.source);
    return inputs;
  }

  // The temporary file beside the output, made before the long work so that an output folder that
  // cannot be written is reported at once.
  bool ClaimOutput() {
    std::string error;
    output_.emplace(options_.output);
    if (!output_->Open(error)) {
      Fail(error);
      return false;
    }
    return true;
  }

  bool ReadStub() {
    std::string error;
    auto stub = fileio::ReadWholeFile(options_.stub, error);
    if (!stub) {
      Fail("installer stub " + error + " (give one with --stub or ONESETUP_STUB)");
      return false;
    }
    if (!CheckStub(*stub, options_.stub, error)) {
      Fail(error);
      return false;
    }
    stub_ = std::move(*stub);
    return true;
  }

  // The manifest's icon becomes the executable's icon, its version keys its version information.
  bool ChangeResources() {
    ResourceChanges changes;
    changes.iconFile = fields_[static_cast<size_t>(PackageField::Icon)];
    std::string error;
    if (!ComposeVersionResource(manifest_, changes.versionResource, error)) {
      if (manifest::FromCommandLine(error)) failure_ = 2;
      PrintLine(error);
      return false;
    }
    auto stub = ApplyResourceChanges(stub_, changes, error);
    if (!stub) {
      Fail(fileio::Utf8FromPath(options_.stub) + ": " + error);
      return false;
    }
    stub_ = std::move(*stub);
    return true;
  }

  // A stored archive holds every byte of the payload's files: where they alone make the installer
  // file too large, the build stops before the zipping.
  bool CheckStoredSize() {
    std::string error;
    std::string what = "the payload's files hold " + ShowBytes(listing_.fileBytes) + ", which stored need at least";
    auto start = PackageStart(stub_, options_.stub, error);
    if (compression_ != Compression::Stored || !start ||
        CheckInstallerFileLimit(*start + listing_.fileBytes, what, error))
      return true;
    Fail(error);
    return false;
  }

  bool CheckSigning() {
    signing_ = options_.signing;
    signing::TakeFromManifest(manifest_, signing_);
    if (const manifest::Setting* product = Find("product_name"); product && signing_.description.empty())
      signing_.description = product->value;
    if (signing_.description.empty()) signing_.description = Find("software_name")->value;
    std::string error;
    if (!signing::Check(signing_, error)) {
      Fail(error);
      return false;
    }
    return true;
  }

  // A wrong password or a malformed time-stamp address is found before the payload is zipped.
  bool TrySigningKey() {
    std::string error;
    if (signing::TrySigning(signing_, options_.stub, options_.output, error)) return true;
    const std::string& typed = options_.signing.timestampUrl;
    if (!typed.empty() && !signing::TimestampUrlProblem(typed).empty()) failure_ = 2;
    Fail(error);
    return false;
  }

  // The written installer is renamed into place, or signed into place from its temporary file:
  // the signed installer is made under a temporary name of its own too, so that the last rename
  // is the only step that touches the output.
  bool PlaceOutput() {
    std::string error;
    bool placed = signing_.Requested() ? signing::SignFile(output_->TemporaryPath(), options_.output, signing_, error)
                                       : output_->Commit(true, error);
    if (!placed) {
      Fail(error);
      return false;
    }
    std::error_code code;
    if (signing_.Requested()) installerSize_ = fs::file_size(options_.output, code);
    return true;
  }

  // SOURCE_DATE_EPOCH, when set, is the time of every entry (reproducible-builds.org).
  bool ReadSourceDate() {
    const char* value = std::getenv("SOURCE_DATE_EPOCH");
    if (!value || !*value) return true;
    std::string text(value);
    if (text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos) {
      Fail("SOURCE_DATE_EPOCH is not a number of seconds: '" + text + "'");
      return false;
    }
    sourceDate_ = std::stoll(text);
    return true;
  }

  // A payload file whose name, with "/" as "\" and letters of either case, is `path`.
  bool PayloadHasFile(std::string_view path) const {
    auto same = [](std::string_view a, std::string_view b) {
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] == '/' ? '\\' : a[i], y = b[i] == '/' ? '\\' : b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
        // A lead byte's trail byte is compared as it is.
        if (static_cast<unsigned char>(a[i]) >= 0x81 && i + 1 < a.size()) {
          ++i;
          if (a[i] != b[i]) return false;
        }
      }
      return true;
    };
    for (const payload::Entry& entry : listing_.entries)
      if (!entry.isFolder && same(entry.name, path)) return true;
    return false;
  }

  // The installer starts the shortest blank-separated prefix of destination folder +
  // run_after_install that names an existing file, with or without ".exe": one of the prefixes
  // should be a payload file. Only a warning: an update may rely on files that an
  // earlier installation left.
  void WarnAboutMissingPrograms() {
    for (const std::string& warning : payload::TopFolderWarnings(listing_, Find("software_name")->value)) Warn(warning);
    for (const std::string& file : listing_.topFiles)
      Warn(file +
           " lies at the top of the payload, beside its folders: it is installed into the "
           "destination folder itself");
    const std::string& run = fields_[static_cast<size_t>(PackageField::RunAfterInstall)];
    if (!run.empty()) {
      bool found = false;
      for (size_t end = 0; end != std::string::npos && !found;) {
        end = run.find(' ', end + 1);
        std::string_view program = std::string_view(run).substr(0, end);
        found = PayloadHasFile(program) || PayloadHasFile(std::string(program) + ".exe");
      }
      if (!found)
        WarnAt(*Find("run_after_install"),
               "no file of the payload is the program of '" + codepage::Utf8FromCp936(run) + "'");
    }
    const std::string& shortcut = fields_[static_cast<size_t>(PackageField::ShortcutSpec)];
    const std::string& name = fields_[static_cast<size_t>(PackageField::SoftwareName)];
    std::string target = shortcut.substr(0, shortcut.find('|'));
    bool fromDefault = target.empty();
    if (fromDefault) target = name + "\\" + name + ".exe";
    if (!PayloadHasFile(target))
      Warn("the desktop shortcut points at '" + codepage::Utf8FromCp936(target) +
           "', which is not a file of the payload" +
           (fromDefault ? " (the default target; give shortcut.target)" : ""));
  }

  // The installer file written from its front: the image, then the install data with the archive
  // zipped straight into the file, then the seal, computed with the marker check as the file is
  // read back. Memory holds the fields and the zipping's buffers, never the archive.
  bool WriteInstallerFile() {
    std::string error;
    InstallerFileWriter writer(*output_);
    if (!writer.Begin(stub_, options_.stub, error)) {
      Fail(error);
      return false;
    }
    zip::Output& out = writer.Package();
    auto put = [&](std::string_view bytes) {
      if (out.Append(bytes)) return true;
      Fail(out.Problem());
      return false;
    };
    if (!put(kInstallDataMarker.open)) return false;
    uint64_t installDataStart = out.Size();
    for (const FieldFormat& format : kFieldFormats) {
      if (!put(format.marker.open)) return false;
      if (format.field == PackageField::Archive) {
        archive_.offset = out.Size();
        if (!Zip(out)) return false;
        archive_.size = out.Size() - archive_.offset;
      } else if (!put(fields_[static_cast<size_t>(format.field)])) {
        return false;
      }
      if (!put(format.marker.close)) return false;
    }
    installData_ = {installDataStart, out.Size() - installDataStart};
    return put(kInstallDataMarker.close) && Seal(writer);
  }

  // The part of `bytes`, which start at `offset` in the file, that lies within `range`.
  static std::string_view PartWithin(std::string_view bytes, uint64_t offset, ByteRange range) {
    uint64_t begin = std::max(offset, range.offset), end = std::min(offset + bytes.size(), range.offset + range.size);
    if (begin >= end) return {};
    return bytes.substr(static_cast<size_t>(begin - offset), static_cast<size_t>(end - begin));
  }

  // The seal is MD5 over the install data, and the archive must hold no marker that would make the
  // installer read the wrong bytes: both found as the file is read back; the seal goes in last, and
  // a conflict abandons the file before it is renamed into place.
  bool Seal(InstallerFileWriter& writer) {
    Md5 digest;
    MarkerScan scan(MarkersForbiddenIn(PackageField::Archive));
    auto readBack = [&](uint64_t offset, std::string_view bytes) {
      digest.Update(PartWithin(bytes, offset, installData_));
      scan.Feed(PartWithin(bytes, offset, archive_));
    };
    std::vector<MarkerConflict> found;
    auto late = [&](std::string& error) -> std::optional<std::vector<std::string>> {
      archiveMarkers_ = scan.FirstPlaces();
      found = FindConflicts();
      if (!found.empty()) {
        error = "marker conflict";
        return std::nullopt;
      }
      Text seal = SealFromFirstDigest(DigestHex(digest.Finish()));
      std::vector<std::string> pieces;
      for (std::string_view piece : SealSection(seal)) pieces.emplace_back(piece);
      return std::make_optional(std::move(pieces));
    };
    uint64_t lateSize = kSealLength;  // the seal, and its section's markers around it
    for (std::string_view piece : SealSection({})) lateSize += piece.size();
    uint64_t written = writer.Package().Size();
    bool drawing = !options_.quiet && os::StandardErrorIsTerminal();
    ProgressBar bar(drawing, "sealing", written);
    std::string error;
    if (writer.Finish(lateSize, readBack, late, error, [&](uint64_t done) { bar.Update(done); })) {
      bar.Finish();
      installerSize_ = written + lateSize;
      return true;
    }
    bar.Abandon();
    if (!found.empty()) {
      ReportConflict(found);
    } else {
      Fail(error);
    }
    return false;
  }

  bool Zip(zip::Output& out) {
    if (compression_ == Compression::Lzma) return ZipSolid(out);
    bool drawing = !options_.quiet && os::StandardErrorIsTerminal();
    ProgressBar bar(drawing, "zipping", listing_.fileBytes);
    zip::Writer writer(out, method_, level_, kLargestArchive);
    std::string error;
    uint64_t done = 0;

    // Deflating is the long part: small files go to worker threads, in the archive's order.
    unsigned threads = options_.jobs ? options_.jobs : zip::DefaultThreads();
    auto prepared = [&](const payload::Entry& entry) {
      return threads > 1 && method_ == zip::Method::Deflated && !entry.isFolder && entry.size <= kLargestPreparedFile;
    };
    std::vector<zip::PrepareAhead::Job> jobs;
    for (const payload::Entry& entry : listing_.entries)
      if (prepared(entry)) jobs.push_back({entry.source, entry.size});
    std::optional<zip::PrepareAhead> ahead;
    if (!jobs.empty()) ahead.emplace(std::move(jobs), method_, level_, threads, kPrepareBudget, kLargestArchive);

    for (const payload::Entry& entry : listing_.entries) {
      zip::DosTime time = zip::DosTimeFromUnix(sourceDate_.value_or(entry.modified));
      bool added;
      if (entry.isFolder) {
        added = writer.AddFolder(entry.name, time, error);
      } else if (prepared(entry)) {
        zip::PreparedEntry data;
        added = ahead->TakeNext(data, error, [&] { bar.Update(done); }) &&
                writer.AddPrepared(entry.name, time, data, error);
      } else {
        added = writer.AddFile(entry.name, entry.source, time, error, [&](uint64_t read) { bar.Update(done + read); });
      }
      if (!added) {
        bar.Abandon();
        Fail(error);
        return false;
      }
      done += entry.size;
      bar.Update(done);
    }
    if (!writer.Finish(error)) {
      bar.Abandon();
      Fail(error);
      return false;
    }
    bar.Finish();
    entries_ = writer.Entries();
    return true;
  }

  // The solid archive: the entries stored in a zip of their own, in the solid order, in a
  // temporary file beside the output, and that zip compressed as one .xz stream into `out`.
  bool ZipSolid(zip::Output& out) {
    std::string error;
    auto ordered = solid::SolidOrder(listing_.entries, error);
    if (!ordered) {
      Fail(error);
      return false;
    }
    fileio::AtomicFile storedFile(options_.output);  // never committed: removed when done
    if (!storedFile.Open(error)) {
      Fail(error);
      return false;
    }
    fileio::FileOutput stored(storedFile, 0);
    std::optional<uint64_t> codeStart;
    if (!ZipStored(*ordered, stored, codeStart)) return false;
    if (!stored.Flush(error)) {
      Fail(error);
      return false;
    }

    bool drawing = !options_.quiet && os::StandardErrorIsTerminal();
    ProgressBar bar(drawing, "compressing", stored.Size());
    xz::Options settings;
    settings.level = level_;
    settings.threads = options_.jobs ? options_.jobs : zip::DefaultThreads();
    settings.sizeLimit = kLargestArchive;
    auto read = [&](uint64_t offset, char* to, size_t size, std::string& readError) {
      return storedFile.ReadAt(offset, to, size, readError);
    };
    if (!xz::Compress(stored.Size(), read, xz::PlanBlocks(stored.Size(), codeStart.value_or(stored.Size())), settings,
                      out, error, [&](uint64_t done) { bar.Update(done); })) {
      bar.Abandon();
      Fail(error);
      return false;
    }
    bar.Finish();
    return true;
  }

  // The stored zip of a solid archive, and where its first entry of x86 code starts.
  bool ZipStored(const std::vector<solid::OrderedEntry>& ordered, zip::Output& stored,
                 std::optional<uint64_t>& codeStart) {
    bool drawing = !options_.quiet && os::StandardErrorIsTerminal();
    ProgressBar bar(drawing, "zipping", listing_.fileBytes);
    zip::Writer writer(stored, zip::Method::Stored);
    std::string error;
    uint64_t done = 0;
    for (const solid::OrderedEntry& item : ordered) {
      const payload::Entry& entry = *item.entry;
      if (item.x86 && !codeStart) codeStart = stored.Size();
      zip::DosTime time = zip::DosTimeFromUnix(sourceDate_.value_or(entry.modified));
      bool added = entry.isFolder ? writer.AddFolder(entry.name, time, error)
                                  : writer.AddFile(entry.name, entry.source, time, error,
                                                   [&](uint64_t read) { bar.Update(done + read); });
      if (!added) {
        bar.Abandon();
        Fail(error);
        return false;
      }
      done += entry.size;
      bar.Update(done);
    }
    if (!writer.Finish(error)) {
      bar.Abandon();
      Fail(error);
      return false;
    }
    bar.Finish();
    return true;
  }

  std::string Shown(std::string_view marker) const { return "\"" + codepage::Utf8FromCp936(marker) + "\""; }

  // The payload file whose bytes hold the archive's byte `at`.
  const payload::Entry* EntryAt(uint64_t at) const {
    const payload::Entry* found = nullptr;
    for (size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].localHeaderOffset <= at) found = &listing_.entries[i];
    return found;
  }

  // The conflicts of the archive (found as it was read back) and of the other fields.
  std::vector<MarkerConflict> FindConflicts() const {
    std::vector<MarkerConflict> conflicts;
    for (const MarkerScan::Found& found : archiveMarkers_) conflicts.push_back({PackageField::Archive, found.marker});
    PackageFields views;
    for (size_t i = 0; i < kPackageFieldCount; ++i) views[i] = fields_[i];
    views[static_cast<size_t>(PackageField::Archive)] = {};
    for (const MarkerConflict& conflict : FindMarkerConflicts(views)) conflicts.push_back(conflict);
    return conflicts;
  }

  // One line for the first conflict: the field, or the payload file, and the marker.
  void ReportConflict(const std::vector<MarkerConflict>& conflicts) const {
    const MarkerConflict& conflict = conflicts.front();
    const FieldFormat& format = FormatOf(conflict.field);
    std::string consequence = ", " + MarkerRole(conflict.marker) + ": the installer would read the wrong bytes";
    if (conflict.field == PackageField::Archive && compression_ == Compression::Lzma) {
      Fail("the compressed archive holds " + Shown(conflict.marker) + consequence +
           "; try another compression_level or leave out the file that holds it");
      return;
    }
    if (conflict.field == PackageField::Archive) {
      const payload::Entry* entry = nullptr;
      for (const MarkerScan::Found& found : archiveMarkers_)
        if (found.marker == conflict.marker) entry = EntryAt(found.at);
      std::string where = entry ? fileio::Utf8FromPath(entry->source) : std::string("the archive");
      Fail(where + ": holds " + Shown(conflict.marker) + consequence +
           (method_ == zip::Method::Stored ? "; build with compression = \"deflate\" or leave the file out"
                                           : "; try another compression_level or leave the file out"));
      return;
    }
    std::string message =
        "'" + std::string(format.key) + "' holds " + Shown(conflict.marker) + consequence + "; remove it";
    if (const manifest::Setting* setting = SettingOf(conflict.field))
      FailAt(*setting, message);
    else
      Fail(message);
  }

  // What a marker opens or closes, for a message.
  static std::string MarkerRole(std::string_view marker) {
    if (marker == kInstallDataMarker.open || marker == kInstallDataMarker.close) return "the install data's marker";
    if (marker == kSealMarker.open) return "the seal's marker";
    for (const FieldFormat& format : kFieldFormats)
      if (marker == format.marker.open || marker == format.marker.close)
        return "the marker of '" + std::string(format.key) + "'";
    return "a package marker";
  }

  // The setting a field came from, if any.
  const manifest::Setting* SettingOf(PackageField field) const {
    std::vector<std::string> keys{std::string(FormatOf(field).key)};
    if (field == PackageField::LicenseText) keys.push_back("license_file");
    if (field == PackageField::AgreementText) keys.push_back("agreement_file");
    if (field == PackageField::ShortcutSpec)
      for (std::string_view part : manifest::kShortcutParts) keys.push_back("shortcut." + std::string(part));
    for (const std::string& key : keys)
      if (const manifest::Setting* setting = Find(key)) return setting;
    return nullptr;
  }

  const BuildOptions& options_;
  manifest::Manifest& manifest_;
  std::array<std::string, kPackageFieldCount> fields_;
  Compression compression_ = Compression::Deflate;
  zip::Method method_ = zip::Method::Deflated;  // of the zip's entries (stored in a solid archive)
  int level_ = kDefaultDeflateLevel;
  fs::path payloadFolder_;
  payload::Listing listing_;
  std::string stub_;
  std::optional<int64_t> sourceDate_;
  ByteRange installData_;  // in the installer file, between the install data's markers
  ByteRange archive_;      // in the installer file
  std::vector<MarkerScan::Found> archiveMarkers_;
  std::vector<zip::EntryRecord> entries_;
  uint64_t installerSize_ = 0;
  std::optional<fileio::AtomicFile> output_;
  signing::Settings signing_;
  int warnings_ = 0;
  // The exit code of a failure: 2 when a value from the command line was refused (set by the
  // reporting, which the read-only checks share).
  mutable int failure_ = 1;
};

}  // namespace

int Build(const BuildOptions& options) {
  std::string error;
  // The manifest's errors are whole lines, with their place in the manifest where they have one.
  auto manifest = manifest::Load(options.manifest, error);
  if (!manifest) {
    PrintLine(error);
    return 1;
  }
  for (const std::string& assignment : options.overrides) {
    // Paths given on the command line are taken from the current folder.
    if (!manifest::ApplyOverride(*manifest, assignment, fs::path(), error)) {
      PrintLine(error);
      return 2;
    }
  }
  if (!manifest::CheckComplete(*manifest, error)) {
    PrintLine(error);
    return 1;
  }
  return Builder(options, *manifest).Run();
}

}  // namespace onesetup::commands

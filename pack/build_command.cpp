// `onesetup-pack build`: from a manifest and a payload folder to a finished installer. The steps
// return their failure; Build prints it.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include "core/package_format.h"
#include "formats/compression_methods.h"
#include "pack/archive_limits.h"
#include "pack/build_bill_of_materials.h"
#include "pack/build_checks.h"
#include "pack/build_failure.h"
#include "pack/build_plan.h"
#include "pack/build_signing.h"
#include "pack/build_writing.h"
#include "pack/command_table.h"
#include "pack/commands.h"
#include "pack/exclude.h"
#include "pack/file_io.h"
#include "pack/image_limit.h"
#include "pack/installer_image.h"
#include "pack/installer_resources.h"
#include "pack/manifest.h"
#include "pack/memory_limit.h"
#include "pack/package_text.h"
#include "pack/payload.h"
#include "pack/picture_check.h"
#include "pack/progress.h"
#include "pack/signing_check.h"
#include "pack/software_name.h"
#include "pack/source_date.h"
#include "pack/text_hints.h"
#include "pack/version_settings.h"
#include "pack/xz_stream.h"

namespace onesetup::commands {

namespace fs = std::filesystem;
using build::At;
using build::AtUnusable;
using build::Compression;
using build::Failure;
using build::Line;
using build::Outcome;
using build::Plain;
using build::Result;

namespace {

// Runs the build's steps in order over state they share. ReadFields fills fields_, ReadPayload
// fills payloadFolder_ and listing_, and ReadStub loads stub_, which ChangeResources then
// rewrites. ClaimOutput opens output_, Write fills it and Place finishes it. options, manifest and
// plan are held by reference and must outlive the Builder; BuildInstaller keeps them on its stack.
class Builder {
 public:
  Builder(const BuildOptions& options, const manifest::Manifest& manifest, const build::Plan& plan)
      : options_(options), manifest_(manifest), plan_(plan) {}

  Outcome Run() {
    // The order carries rules. Inputs needs listing_, so CheckOutputPlace follows ReadPayload.
    // Refusals that need only the manifest and listing come before ClaimOutput, so they create no
    // temporary file. Warnings come before Write, so --strict stops before anything is written.
    // The bill of materials follows Place because it hashes the finished file at plan_.output.
    const std::function<Outcome()> steps[] = {
        [&] { return ReadFields(); },
        [&] { return build::CheckCompression(plan_, options_, manifest_); },
        [&] { return ReadPayload(); },
        [&] { return CheckArchiveLimits(); },
        [&] { return build::CheckOutputPlace(plan_.output, payloadFolder_, Inputs()); },
        [&] { return CheckBillOfMaterialsPlace(); },
        [&] { return build::CheckSigning(plan_); },
        [&] { return ClaimOutput(); },
        [&] { return ReadStub(); },
        [&] { return build::TrySigningKey(plan_, options_.signing.timestampUrl); },
        [&] { return ChangeResources(); },
        [&] { return CheckStoredSize(); },
        [&] { return ReadSourceDate(); },
        [&] { return WarnAboutPayload(); },
        [&] { return Write(); },
        [&] { return Place(); },
        [&] { return WriteBillOfMaterials(); },
    };
    // The first failure ends the run, no later step runs, and the summary prints only when every
    // step succeeded.
    for (const auto& step : steps)
      if (Outcome failed = step()) return failed;
    PrintSummary();
    return std::nullopt;
  }

 private:
  const manifest::Setting* Find(std::string_view key) const { return manifest_.Find(key); }
  // fields_ is indexed by the enum's numeric value.
  std::string& Field(PackageField field) { return fields_[static_cast<size_t>(field)]; }

  // A warning, or with --strict an error that stops the build before anything is written.
  void Warn(const std::string& message) {
    ++warnings_;
    // The count rises even without --strict; WarnAboutPayload decides from it whether to stop.
    build::Print(Plain((options_.strict ? "error: " : "warning: ") + message + (options_.strict ? " (--strict)" : "")));
  }
  void WarnAt(const manifest::Setting& setting, const std::string& message) {
    ++warnings_;
    build::Print(Line(manifest::MessageAt(setting, message + (options_.strict ? " (--strict)" : ""),
                                          options_.strict ? "error" : "warning")));
  }

  // A one-line text setting in code page 936; empty when the key is absent.
  Result<std::string> OneLine(std::string_view key) const {
    const manifest::Setting* setting = Find(key);
    if (!setting) return std::string();
    // A CR or an LF anywhere in the value refuses it.
    if (setting->value.find_first_of("\r\n") != std::string::npos)
      return At(*setting, "'" + std::string(key) + "' must be one line");
    return Convert(setting->value, *setting, key);
  }

  static Result<std::string> Convert(std::string_view utf8, const manifest::Setting& setting, std::string_view key) {
    packagetext::Problem problem;
    auto text = packagetext::Cp936FromUtf8(utf8, problem);
    if (text) return std::move(*text);
    std::string where = problem.line > 1 ? " (line " + std::to_string(problem.line) + " of the text)" : "";
    return At(setting, "'" + std::string(key) + "'" + where + ": " + hints::WithCodePageRule(problem.reason));
  }

  // A long text from `fileKey` (a UTF-8 file) or `textKey` (the manifest), with CR LF line breaks.
  Result<std::string> LongText(std::string_view fileKey, std::string_view textKey) const {
    // The manifest's text key wins when both keys are given. Its line breaks become CR LF before
    // the conversion.
    if (const manifest::Setting* setting = Find(textKey))
      return Convert(packagetext::WithCrLf(setting->value), *setting, textKey);
    const manifest::Setting* setting = Find(fileKey);
    if (!setting) return std::string();
    fs::path path = manifest_.PathOf(*setting);
    std::string error;
    auto bytes = fileio::ReadWholeFile(path, error);
    if (!bytes) return AtUnusable(*setting, "'" + std::string(fileKey) + "': " + error);
    // A UTF-16 file is refused with a hint before any conversion is tried.
    if (std::string utf16 = hints::Utf16Text(*bytes, fileio::Utf8FromPath(path)); !utf16.empty())
      return AtUnusable(*setting, "'" + std::string(fileKey) + "': " + utf16);
    // The byte order mark is dropped so that it is not converted as text.
    std::string_view utf8 = packagetext::WithoutByteOrderMark(*bytes);
    packagetext::Problem problem;
    auto text = packagetext::Cp936FromUtf8(packagetext::WithCrLf(utf8), problem);
    if (text) return std::move(*text);
    // Line breaks were only rewritten, so lines and columns are those of the file.
    return Line(fileio::Utf8FromPath(path) + ":" + std::to_string(problem.line) + ":" + std::to_string(problem.column) +
                ": error: " + hints::WithCodePageRule(problem.reason));
  }

  Result<std::string> Picture(std::string_view key, std::string (*problemOf)(std::string_view)) const {
    const manifest::Setting* setting = Find(key);
    if (!setting) return std::string();
    std::string error;
    auto bytes = fileio::ReadWholeFile(manifest_.PathOf(*setting), error);
    if (!bytes) return AtUnusable(*setting, "'" + std::string(key) + "': " + error);
    // problemOf is the icon's or the cover's check; a picture that passes is kept byte for byte.
    if (std::string problem = problemOf(*bytes); !problem.empty())
      return AtUnusable(
          *setting, "'" + std::string(key) + "': " + fileio::Utf8FromPath(manifest_.PathOf(*setting)) + ": " + problem);
    return std::move(*bytes);
  }

  Outcome Set(PackageField field, Result<std::string> value) {
    // On an error the field keeps its earlier value and the error goes up.
    if (!value.Ok()) return value.Error();
    Field(field) = std::move(*value);
    return std::nullopt;
  }

  Outcome ReadFields() {
    if (Outcome failed = Set(PackageField::SoftwareName, OneLine("software_name"))) return failed;
    // The name is judged on its UTF-8 value, only after its conversion to code page 936 succeeded.
    const manifest::Setting* nameSetting = Find("software_name");
    if (std::string problem = SoftwareNameProblem(nameSetting->value); !problem.empty())
      return At(*nameSetting, "'software_name' " + problem + "; " + std::string(kSoftwareNameUse));
    // Each check of run_after_install and help_page_url runs after its Set, so it sees the
    // converted value.
    const std::function<Outcome()> reads[] = {
        [&] { return Set(PackageField::LicenseTitle, OneLine("license_title")); },
        [&] { return Set(PackageField::LicenseText, LongText("license_file", "license_text")); },
        [&] { return Set(PackageField::AgreementTitle, OneLine("agreement_title")); },
        [&] { return Set(PackageField::AgreementText, LongText("agreement_file", "agreement_text")); },
        [&] { return Set(PackageField::Icon, Picture("icon", &pictures::IconProblem)); },
        [&] { return Set(PackageField::Cover, Picture("cover", &pictures::CoverProblem)); },
        [&] { return Set(PackageField::RunAfterInstall, OneLine("run_after_install")); },
        [&] { return Set(PackageField::ProcessesToEnd, OneLine("processes_to_end")); },
        [&] { return Set(PackageField::HelpPageUrl, OneLine("help_page_url")); },
        [&] { return build::CheckRunAfterInstall(Find("run_after_install"), Field(PackageField::RunAfterInstall)); },
        [&] { return build::CheckHelpPageUrl(Find("help_page_url"), Field(PackageField::HelpPageUrl)); },
        [&] { return ReadShortcut(); },
    };
    for (const auto& read : reads)
      if (Outcome failed = read()) return failed;
    return std::nullopt;
  }

  // The shortcut: a whole "target|name|description" text, or its parts.
  Outcome ReadShortcut() {
    // A whole "shortcut" key makes the part keys unread.
    if (Find("shortcut")) return Set(PackageField::ShortcutSpec, OneLine("shortcut"));
    std::string shortcut;
    size_t given = 0, index = 0;
    std::string parts[3];
    // Every part is read, so a present part is still checked for one line. given becomes one past
    // the last present part, so earlier missing parts stay empty: with only the second part given,
    // given is 2 and the text is "|" followed by it. With none given the text is empty.
    for (std::string_view part : manifest::kShortcutParts) {
      std::string key = "shortcut." + std::string(part);
      auto text = OneLine(key);
      if (!text.Ok()) return text.Error();
      if (Find(key)) given = index + 1;
      parts[index++] = std::move(*text);
    }
    for (size_t i = 0; i < given; ++i) shortcut += (i ? "|" : "") + parts[i];
    Field(PackageField::ShortcutSpec) = shortcut;
    return std::nullopt;
  }

  Outcome ReadPayload() {
    payloadFolder_ = manifest_.PathOf(*Find("payload"));
    std::string error;
    auto listing = payload::ScanFolder(payloadFolder_, error, ExcludePatterns());
    if (!listing) return Plain(error);
    listing_ = std::move(*listing);
    // With --verbose, each file or folder an exclude pattern left out is listed with that pattern.
    if (options_.verbose)
      for (const auto& [path, pattern] : listing_.excluded)
        std::printf("left out %s (exclude pattern '%s')\n", path.c_str(), pattern.c_str());
    return std::nullopt;
  }

  // An archive that the installer could not read is refused before the zipping.
  Outcome CheckArchiveLimits() const {
    std::string problem = ArchiveLimitProblem(listing_, plan_.Solid());
    if (!problem.empty()) return Plain(problem);
    return std::nullopt;
  }

  // The manifest's exclude patterns (a list, joined with ","), else the default ones.
  std::vector<std::string> ExcludePatterns() const {
    const manifest::Setting* setting = Find("exclude");
    if (!setting) return payload::kDefaultExcludes;
    std::vector<std::string> patterns;
    // The last piece is taken because `at` may equal the size and a missing comma is clamped to
    // the size. For "*.pdb,*.tmp" (11 bytes): comma 5 gives "*.pdb", then at 6 the clamped 11
    // gives "*.tmp", and at 12 the loop ends. Empty pieces are skipped, so a value of only commas
    // gives no patterns instead of the defaults.
    for (size_t at = 0; at <= setting->value.size();) {
      size_t comma = std::min(setting->value.find(',', at), setting->value.size());
      if (comma > at) patterns.push_back(setting->value.substr(at, comma - at));
      at = comma + 1;
    }
    return patterns;
  }

  // Rebuilt on each call from the current listing_.
  std::vector<build::Input> Inputs() const { return build::BuildInputs(manifest_, plan_.stub, listing_); }

  // The temporary file beside the output, made before the long work so that an output folder that
  // cannot be written is reported at once.
  Outcome ClaimOutput() {
    std::string error;
    // The temporary file is tied to plan_.output; Place later puts it in that place.
    output_.emplace(plan_.output);
    if (!output_->Open(error)) return Plain(error);
    return std::nullopt;
  }

  Outcome ReadStub() {
    std::string error;
    auto stub = fileio::ReadWholeFile(plan_.stub, error);
    // The hint names both ways of giving another stub.
    if (!stub) return Plain("installer stub " + error + " (give one with --stub or ONESETUP_STUB)");
    if (!CheckStub(*stub, plan_.stub, error)) return Plain(error);
    stub_ = std::move(*stub);
    return std::nullopt;
  }

  // The manifest's icon becomes the executable's icon, its version keys its version information.
  Outcome ChangeResources() {
    ResourceChanges changes;
    changes.iconFile = Field(PackageField::Icon);
    std::string error;
    // A version error that comes from a --set value fails with code 2, any other with 1.
    if (!ComposeVersionResource(manifest_, changes.versionResource, error))
      return Line(error, manifest::FromCommandLine(error) ? 2 : 1);
    // stub_ is replaced, so CheckStoredSize, Write and the bill of materials all see the stub with
    // its new icon and version information.
    auto stub = ApplyResourceChanges(stub_, changes, error);
    if (!stub) return Plain(fileio::Utf8FromPath(plan_.stub) + ": " + error);
    stub_ = std::move(*stub);
    return std::nullopt;
  }

  // A stored archive holds every byte of the payload's files: where they alone make the installer
  // file too large, the build stops before the zipping.
  Outcome CheckStoredSize() const {
    std::string error;
    std::string what = "the payload's files hold " + ShowBytes(listing_.fileBytes) + ", which stored need at least";
    auto start = PackageStart(stub_, plan_.stub, error);
    // Passes when the compression is not stored, when the package start cannot be found (that
    // error is left to later steps), or when stub start plus payload bytes fits the limit; a
    // stored archive's headers would only add to that sum.
    if (plan_.compression != Compression::Stored || !start ||
        CheckInstallerFileLimit(*start + listing_.fileBytes, what, error))
      return std::nullopt;
    return Plain(error);
  }

  // SOURCE_DATE_EPOCH, when set, is the time of every entry (reproducible-builds.org).
  Outcome ReadSourceDate() {
    std::string error;
    if (!onesetup::ReadSourceDate(sourceDate_, error)) return Plain(error);
    return std::nullopt;
  }

  // The payload's warnings; with --strict they stop the build (they said why).
  Outcome WarnAboutPayload() {
    // The top-folder check gets the UTF-8 name; the other checks get code page 936 texts as the
    // package holds them.
    for (const build::PayloadWarning& warning :
         build::PayloadWarnings(listing_, Find("software_name")->value, Field(PackageField::SoftwareName),
                                Field(PackageField::RunAfterInstall), Field(PackageField::ShortcutSpec))) {
      // Only run_after_install warnings point at a manifest setting; the others print as plain
      // lines.
      if (warning.atRunAfterInstall)
        WarnAt(*Find("run_after_install"), warning.message);
      else
        Warn(warning.message);
    }
    // Every message is already printed, so the failure carries only its code.
    if (options_.strict && warnings_ > 0) return build::Said(1);
    return std::nullopt;
  }

  Outcome Write() {
    // Writes into the temporary file claimed earlier; nothing is at plan_.output yet.
    auto written = build::WriteInstallerFile(plan_, {stub_, fields_, listing_, manifest_, sourceDate_}, *output_);
    if (!written.Ok()) return written.Error();
    archiveSize_ = written->archiveSize;
    installerSize_ = written->installerSize;
    return std::nullopt;
  }

  Outcome Place() {
    // The summary reports the size that PlaceOutput returns.
    auto size = build::PlaceOutput(plan_, *output_, installerSize_);
    if (!size.Ok()) return size.Error();
    installerSize_ = *size;
    return std::nullopt;
  }

  Outcome CheckBillOfMaterialsPlace() const {
    // Without --sbom there is nothing to check or write.
    if (options_.billOfMaterials.empty()) return std::nullopt;
    return build::CheckBillOfMaterialsPlace(options_.billOfMaterials, plan_.output, payloadFolder_, Inputs());
  }

  Outcome WriteBillOfMaterials() const {
    if (options_.billOfMaterials.empty()) return std::nullopt;
    // The stub passed is the one with the changed resources, and the file hashed is the one that
    // Place finished.
    return build::WriteBillOfMaterials(options_.billOfMaterials,
                                       {plan_.output, manifest_, listing_, stub_, sourceDate_});
  }

  // Sizes of the payload's files and of the archive, which also holds names and headers.
  void PrintSummary() const {
    if (options_.quiet) return;
    // An empty payload shows 100 % instead of dividing by zero; 300 archived bytes from 1000
    // payload bytes show 30.0 %.
    double ratio = listing_.fileBytes ? 100.0 * static_cast<double>(archiveSize_) / listing_.fileBytes : 100.0;
    std::printf("wrote %s (%s): %zu %s, %s \u2192 %s, %.1f %% (%s)\n", fileio::Utf8FromPath(plan_.output).c_str(),
                ShowBytes(installerSize_).c_str(), listing_.files, listing_.files == 1 ? "file" : "files",
                ShowBytes(listing_.fileBytes).c_str(), ShowBytes(archiveSize_).c_str(), ratio,
                std::string(plan_.Row().shown).c_str());
    // The signer is read back from the written file.
    if (plan_.signing.Requested()) std::printf("signed by %s\n", signing::ShownSigner(plan_.output).c_str());
  }

  const BuildOptions& options_;
  const manifest::Manifest& manifest_;
  const build::Plan& plan_;
  build::FieldTexts fields_;
  fs::path payloadFolder_;
  payload::Listing listing_;
  std::string stub_;
  std::optional<int64_t> sourceDate_;
  // Empty until ClaimOutput, which every step that writes follows.
  std::optional<fileio::AtomicFile> output_;
  uint64_t archiveSize_ = 0;
  uint64_t installerSize_ = 0;
  // Counts the warnings printed, with or without --strict.
  int warnings_ = 0;
};

// The manifest with the command line's overrides. Its errors are whole lines, with their place in
// the manifest where they have one.
Result<manifest::Manifest> ReadManifest(const BuildOptions& options) {
  std::string error;
  auto manifest = manifest::Load(options.manifest, error);
  // Load's errors are whole lines already, with their place in the manifest.
  if (!manifest) return Line(error);
  for (const std::string& assignment : options.overrides) {
    // Paths given on the command line are taken from the current folder.
    if (!manifest::ApplyOverride(*manifest, assignment, fs::path(), error)) return Line(error, 2);
  }
  // Completeness is checked after the overrides, so a --set can supply a key the file lacks.
  if (!manifest::CheckComplete(*manifest, error)) return Line(error);
  return std::move(*manifest);
}

Outcome BuildInstaller(const BuildOptions& options) {
  auto manifest = ReadManifest(options);
  if (!manifest.Ok()) return manifest.Error();
  // The plan lives on this stack frame for as long as the Builder that refers to it.
  const build::Plan plan = build::MakePlan(options, *manifest);
  return Builder(options, *manifest, plan).Run();
}

}  // namespace

int Build(const BuildOptions& options) {
  // 0 on success; otherwise the failure is printed once here and its code returned.
  Outcome failed = BuildInstaller(options);
  if (!failed) return 0;
  build::Print(*failed);
  return failed->exitCode;
}

namespace {

// What the command line of `build` binds before it becomes the options.
struct BuildCommandLine {
  // Texts as the command line binds them; RunBuild turns them into paths in the options.
  std::string manifest, output, stub, pkcs12, passwordFile, memoryLimit, billOfMaterials;
  bool stored = false;
  BuildOptions options;
};

// --compression and its short form --stored.
void AddCompressionOptions(CLI::App& command, BuildCommandLine& line) {
  CLI::Option* compression = command.add_option(
      "--compression", line.options.compression,
      compression::ListedNames("", " or ") + ", whatever the manifest says. deflate (the default) zips each file alone "
      "(compression_level 1-9, default 6); lzma compresses the files together as one solid .xz stream, far "
      "smaller for programs and slower to build (compression_level 1-9 are the xz presets 1-9: 1-3 the fast hc4 "
      "match finder, 4-9 bt4, dictionaries of 1, 2, 4, 4, 8, 8, 16, 32 and 64 MiB, none larger than the data; "
      "default " +
          std::to_string(xz::kDefaultLevel) + ")");
  // Only the listed compression names are accepted.
  compression->check(CLI::IsMember(compression::Names()));
  // --stored and --compression cannot be given together.
  command.add_flag("--stored", line.stored, "Store the payload uncompressed: the same as --compression stored")
      ->excludes(compression);
}

int RunBuild(BuildCommandLine& line) {
  using fileio::PathFromUtf8;
  BuildOptions& options = line.options;
  options.manifest = PathFromUtf8(line.manifest);
  // A folder stands for the manifest that `init` writes into it.
  if (std::error_code code; fs::is_directory(options.manifest, code)) options.manifest /= "onesetup.toml";
  if (line.stored) options.compression = compression::RowOf(compression::Method::Stored).name;
  options.output = PathFromUtf8(line.output);
  // Left empty without --sbom, which turns off both bill of materials steps.
  if (!line.billOfMaterials.empty()) options.billOfMaterials = PathFromUtf8(line.billOfMaterials);
  // A stub that cannot be found ends the command with status 1 before the build.
  if (!FindStub(line.stub, options.stub)) return 1;
  if (!line.pkcs12.empty()) options.signing.pkcs12 = PathFromUtf8(line.pkcs12);
  if (!line.passwordFile.empty()) options.signing.passwordFile = PathFromUtf8(line.passwordFile);
  return Build(options);
}

}  // namespace

Run AddBuildOptions(CLI::App& command) {
  // Shared so that the bound variables outlive this function: the returned Run keeps the line
  // alive.
  auto line = std::make_shared<BuildCommandLine>();
  BuildOptions& options = line->options;
  command
      .add_option("manifest", line->manifest,
                  "The TOML manifest, or a folder holding onesetup.toml (see `onesetup-pack init`)")
      ->required();
  command.add_option("-o,--output", line->output, "Installer to write")->required();
  AddStubOption(command, line->stub);
  command.add_option("--sbom", line->billOfMaterials,
                     "Also write a bill of materials of the finished installer to this file (CycloneDX 1.5 JSON): "
                     "the installer, every payload file with its SHA-256, and what the stub is built from");
  command.add_option("--set", options.overrides,
                     "Override a manifest key: key=value (paths relative to the current folder; "
                     "shortcut.target, shortcut.name, shortcut.description for the shortcut's parts)");
  AddCompressionOptions(command, *line);
  command
      .add_option("-j,--jobs", options.jobs,
                  "Threads that deflate, or that compress the blocks of a solid archive (default: one per processor)")
      ->check(CLI::Range(1u, 64u));
  // The check parses the text to accept it and the each callback parses it again to store it, so
  // the dereference only sees texts the check accepted.
  command
      .add_option("--memory", line->memoryLimit,
                  "Memory that the threads of a solid compression may take: a size (512MiB, 2GiB) or a share of "
                  "the physical memory (40%); fewer threads run when theirs would pass it (default: 25%)")
      ->check([](const std::string& text) {
        return memory::ParseLimit(text, xz::PhysicalMemory()) ? std::string()
                                                              : "--memory: " + text +
                                                                    " is not a size such as 512MiB or 2GiB, nor a share "
                                                                    "from 1% to 100%";
      })
      ->each([&options](const std::string& text) {
        // options refers into *line, which the returned Run keeps alive.
        options.memoryLimit = *memory::ParseLimit(text, xz::PhysicalMemory());
      });
  command.add_flag("-q,--quiet", options.quiet, "Print nothing but warnings and errors");
  command.add_flag("--verbose", options.verbose,
                   "List the payload's files and folders that the exclude patterns leave out, and say how "
                   "many threads compress a solid archive");
  command.add_flag("--strict", options.strict, "Treat warnings as errors: write no installer when there is one");
  command.add_option("--sign-pkcs12", line->pkcs12, "Sign the installer with this PKCS#12 file's certificate");
  command.add_option("--sign-password-file", line->passwordFile, "File holding the PKCS#12 file's password");
  command.add_option("--timestamp", options.signing.timestampUrl, "RFC 3161 time-stamping service for the signature");
  // The command runs only when this Run is called, after parsing has filled the line.
  return [line] { return RunBuild(*line); };
}

}  // namespace onesetup::commands

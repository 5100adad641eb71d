// onesetup-pack: builds installers from a manifest and a payload folder, signs and inspects them.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>

#include "formats/compression_methods.h"
#include "pack/commands.h"
#include "pack/file_io.h"
#include "pack/manual_page.h"
#include "pack/memory_limit.h"
#include "pack/stub_location.h"
#include "pack/system.h"
#include "pack/xz_stream.h"

namespace {

// Usage errors as one line; CLI11's own message would add a second.
std::string UsageLine(const CLI::App* app, const CLI::Error& e) {
  // Adds the subcommands parsed so far, so an error in build says "(see onesetup-pack build
  // --help)".
  std::string command = "onesetup-pack";
  for (const CLI::App* subcommand : app->get_subcommands()) command += " " + subcommand->get_name();
  return "onesetup-pack: " + std::string(e.what()) + " (see " + command + " --help)\n";
}

bool FindStub(const std::string& fromCommandLine, std::filesystem::path& stub) {
  std::string error;
  // LocateStub takes the command line's path, or searches from the builder's own executable. The
  // message is printed here, and the caller ends with exit code 1.
  auto found = onesetup::LocateStub(fromCommandLine, onesetup::os::OwnExecutable(), error);
  if (!found) {
    std::fprintf(stderr, "onesetup-pack: %s\n", error.c_str());
    return false;
  }
  stub = *found;
  return true;
}

// `help` prints the builder's help, `help COMMAND` the same text as `COMMAND --help`.
int PrintHelp(CLI::App& app, const std::vector<std::string>& arguments, const std::string& names) {
  // arguments[0] is the program and arguments[1] is "help", so a size of 2 is a bare "help".
  if (arguments.size() == 2) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  }
  const std::string& name = arguments[2];
  // With an empty filter, get_subcommands lists every subcommand defined, not only the parsed
  // ones.
  for (CLI::App* command : app.get_subcommands({})) {
    // A name matches only when it is the one word after help.
    if (arguments.size() == 3 && command->get_name() == name) {
      std::fputs(command->help(app.get_name()).c_str(), stdout);
      return 0;
    }
  }
  if (arguments.size() > 3)
    std::fprintf(stderr, "onesetup-pack: help takes one command (see onesetup-pack help)\n");
  else
    std::fprintf(stderr, "onesetup-pack: help: unknown command '%s' (the commands are %s)\n", name.c_str(),
                 names.c_str());
  // Exit code 2 is for usage errors, the same as for parse failures below.
  return 2;
}

int RunBuilder(int argc, char** argv) {
  using namespace onesetup;
  using fileio::PathFromUtf8;
  std::vector<std::string> arguments = os::Arguments(argc, argv);

  CLI::App app{"onesetup-pack: builds and inspects onesetup installers"};
  app.name("onesetup-pack");
  // Exactly one command must be given. The chain of checks after parsing relies on this.
  app.require_subcommand(1);
  app.failure_message(UsageLine);
  // CLI11 prints the version during parse and raises an exception that app.exit turns into code 0.
  app.set_version_flag("-V,-v,--version", std::string("onesetup-pack ") + ONESETUP_VERSION);

  // build and embed bind --stub to this one string. Only one command runs, so they never clash.
  std::string stub;
  auto stubHelp =
      "Installer stub to start from (default: $ONESETUP_STUB, else ../lib/onesetup/onesetup-stub.exe from the "
      "builder's folder, else onesetup-stub.exe beside the builder, else the build tree's)";

  std::string buildManifest, buildOutput;
  commands::BuildOptions build;
  CLI::App* buildCommand = app.add_subcommand("build", "Build an installer from a manifest and its payload folder");
  buildCommand
      ->add_option("manifest", buildManifest,
                   "The TOML manifest, or a folder holding onesetup.toml (see `onesetup-pack init`)")
      ->required();
  buildCommand->add_option("-o,--output", buildOutput, "Installer to write")->required();
  buildCommand->add_option("--stub", stub, stubHelp);
  buildCommand->add_option("--set", build.overrides,
                           "Override a manifest key: key=value (paths relative to the current folder; "
                           "shortcut.target, shortcut.name, shortcut.description for the shortcut's parts)");
  CLI::Option* compression = buildCommand->add_option(
      "--compression", build.compression,
      compression::ListedNames("", " or ") + ", whatever the manifest says. deflate (the default) zips each file alone "
      "(compression_level 1-9, default 6); lzma compresses the files together as one solid .xz stream, far "
      "smaller for programs and slower to build (compression_level 1-9 are the xz presets 1-9: 1-3 the fast hc4 "
      "match finder, 4-9 bt4, dictionaries of 1, 2, 4, 4, 8, 8, 16, 32 and 64 MiB, none larger than the data; "
      "default " +
          std::to_string(xz::kDefaultLevel) + ")");
  // Names that are not in compression::Names() are refused at parse time with exit code 2.
  compression->check(CLI::IsMember(compression::Names()));
  bool stored = false;
  // excludes makes --stored together with --compression a parse error, so the override at build
  // time never hides a given method.
  buildCommand->add_flag("--stored", stored, "Store the payload uncompressed: the same as --compression stored")
      ->excludes(compression);
  buildCommand
      ->add_option("-j,--jobs", build.jobs,
                   "Threads that deflate, or that compress the blocks of a solid archive (default: one per processor)")
      ->check(CLI::Range(1u, 64u));
  std::string memoryLimit;
  buildCommand
      ->add_option("--memory", memoryLimit,
                   "Memory that the threads of a solid compression may take: a size (512MiB, 2GiB) or a share of "
                   "the physical memory (40%); fewer threads run when theirs would pass it (default: 25%)")
      ->check([](const std::string& text) {
        return memory::ParseLimit(text, xz::PhysicalMemory()) ? std::string()
                                                              : "--memory: " + text +
                                                                    " is not a size such as 512MiB or 2GiB, nor a share "
                                                                    "from 1% to 100%";
      })
      ->each([&](const std::string& text) { build.memoryLimit = *memory::ParseLimit(text, xz::PhysicalMemory()); });
  buildCommand->add_flag("-q,--quiet", build.quiet, "Print nothing but warnings and errors");
  buildCommand->add_flag("--verbose", build.verbose,
                         "List the payload's files and folders that the exclude patterns leave out, and say how "
                         "many threads compress a solid archive");
  buildCommand->add_flag("--strict", build.strict, "Treat warnings as errors: write no installer when there is one");
  std::string buildPkcs12, buildPasswordFile;
  buildCommand->add_option("--sign-pkcs12", buildPkcs12, "Sign the installer with this PKCS#12 file's certificate");
  buildCommand->add_option("--sign-password-file", buildPasswordFile, "File holding the PKCS#12 file's password");
  buildCommand->add_option("--timestamp", build.signing.timestampUrl,
                           "RFC 3161 time-stamping service for the signature");

  std::string initFolder;
  commands::InitOptions init;
  CLI::App* initCommand = app.add_subcommand("init", "Write a starter manifest, licence and payload folder");
  initCommand->add_option("folder", initFolder, "Folder to write them into (made when missing)")->required();
  // The option is kept so that count() can later tell a given --name from the folder-name default.
  CLI::Option* initName = initCommand->add_option(
      "--name", init.softwareName, "The software's name in the starter files (default: the folder's name)");
  initCommand->add_flag("--force", init.force, "Overwrite starter files that exist");
  initCommand->add_flag("-q,--quiet", init.quiet, "Print nothing but errors");

  std::string embedPackage, embedOutput;
  commands::EmbedOptions embed;
  CLI::App* embedCommand = app.add_subcommand("embed", "Add raw package bytes to the installer stub");
  embedCommand->add_option("package", embedPackage, "Package file (install data and seal sections)")->required();
  embedCommand->add_option("-o,--output", embedOutput, "Installer to write")->required();
  embedCommand->add_option("--stub", stub, stubHelp);
  embedCommand->add_flag("-q,--quiet", embed.quiet, "Print nothing on success");

  std::string inspectInstaller;
  commands::InspectOptions inspect;
  CLI::App* inspectCommand =
      app.add_subcommand("inspect", "Show the package inside an installer: fields, seal and archive entries");
  inspectCommand->add_option("installer", inspectInstaller, "Installer to inspect")->required();
  CLI::Option* inspectField = inspectCommand->add_option(
      "--field", inspect.field,
      "Print only this field's content (texts as UTF-8, byte-sets raw), or the installer's file version "
      "(version) or signer (signer)");
  // --json and --field together are refused at parse time.
  inspectCommand->add_flag("--json", inspect.json, "Print everything as one JSON object")->excludes(inspectField);
  inspectCommand->add_flag("--require-signature", inspect.requireSignature,
                           "Fail (exit code 1) unless the installer carries a signature that verifies and whose "
                           "digest is the image hash Windows computes");

  std::string signInstaller, signOutput, signPkcs12, signPasswordFile;
  commands::SignOptions sign;
  CLI::App* signCommand = app.add_subcommand("sign", "Sign an installer with Authenticode (osslsigncode)");
  signCommand->add_option("installer", signInstaller, "Installer to sign")->required();
  signCommand->add_option("-o,--output", signOutput, "Signed installer to write (default: sign in place)");
  signCommand->add_option("--sign-pkcs12,--pkcs12", signPkcs12, "PKCS#12 file with the certificate and key")
      ->required();
  signCommand->add_option("--sign-password-file,--password-file", signPasswordFile, "File holding its password");
  signCommand->add_option("--timestamp", sign.signing.timestampUrl, "RFC 3161 time-stamping service");
  signCommand->add_flag("-q,--quiet", sign.quiet, "Print nothing on success");

  std::string inspectCaFile;
  inspectCommand->add_option("--ca-file", inspectCaFile,
                             "Certificates (PEM) to check a signature against, instead of the system's");

  // A first word that names no command (CLI11 would only say that it was not expected).
  std::string names;
  // "help" is not a CLI11 subcommand but still counts as a known first word.
  bool known = arguments.size() > 1 && arguments[1] == "help";
  for (const CLI::App* command : app.get_subcommands({})) {
    names += (names.empty() ? "" : ", ") + command->get_name();
    known = known || (arguments.size() > 1 && arguments[1] == command->get_name());
  }
  // Words starting with '-' are left for CLI11, such as --help, --version and the two hidden flags
  // below. An empty first word is reported as an unknown command.
  if (arguments.size() > 1 && !known && (arguments[1].empty() || arguments[1][0] != '-')) {
    std::fprintf(stderr, "onesetup-pack: unknown command '%s' (the commands are %s; see onesetup-pack --help)\n",
                 arguments[1].c_str(), names.c_str());
    return 2;
  }

  // help is answered before parsing because CLI11 knows no such command.
  if (known && arguments[1] == "help") return PrintHelp(app, arguments, names);
  // The build writes the manual page and the completion script from the definitions above.
  if (arguments.size() == 2 && arguments[1] == "--manual-page") {
    std::fputs(ManualPage(app, ONESETUP_VERSION).c_str(), stdout);
    return 0;
  }
  if (arguments.size() == 2 && arguments[1] == "--bash-completion") {
    std::fputs(BashCompletion(app).c_str(), stdout);
    return 0;
  }

  try {
    // CLI11 takes the arguments after the program's name, last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    if (!reversed.empty()) reversed.pop_back();
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help, the version or the error. Code 0 is for --help and --version;
    // every other code becomes 2.
    int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }

  // One subcommand was parsed, so each is tested in turn, and inspect is what remains at the end.
  if (*buildCommand) {
    build.manifest = PathFromUtf8(buildManifest);
    // A folder stands for the manifest that `init` writes into it.
    if (std::error_code code; std::filesystem::is_directory(build.manifest, code)) build.manifest /= "onesetup.toml";
    // --stored is applied after parsing by writing the stored method's name, as if --compression
    // had been given.
    if (stored) build.compression = compression::RowOf(compression::Method::Stored).name;
    build.output = PathFromUtf8(buildOutput);
    // The stub is located only for the commands that use it, and only after parsing, so --help
    // needs no stub.
    if (!FindStub(stub, build.stub)) return 1;
    if (!buildPkcs12.empty()) build.signing.pkcs12 = PathFromUtf8(buildPkcs12);
    if (!buildPasswordFile.empty()) build.signing.passwordFile = PathFromUtf8(buildPasswordFile);
    return commands::Build(build);
  }
  if (*initCommand) {
    init.folder = PathFromUtf8(initFolder);
    init.nameGiven = initName->count() > 0;
    return commands::Init(init);
  }
  if (*embedCommand) {
    embed.package = PathFromUtf8(embedPackage);
    embed.output = PathFromUtf8(embedOutput);
    if (!FindStub(stub, embed.stub)) return 1;
    return commands::Embed(embed);
  }
  if (*signCommand) {
    sign.installer = PathFromUtf8(signInstaller);
    // With no output path, sign.output stays unset and the installer is signed in place.
    if (!signOutput.empty()) sign.output = PathFromUtf8(signOutput);
    sign.signing.pkcs12 = PathFromUtf8(signPkcs12);
    if (!signPasswordFile.empty()) sign.signing.passwordFile = PathFromUtf8(signPasswordFile);
    return commands::Sign(sign);
  }
  inspect.installer = PathFromUtf8(inspectInstaller);
  if (!inspectCaFile.empty()) inspect.caFile = PathFromUtf8(inspectCaFile);
  return commands::Inspect(inspect);
}

}  // namespace

// Whatever fails, the builder ends with one line and exit code 1, never through std::terminate
// (whose message a script cannot tell from a crash).
int main(int argc, char** argv) {
  // Every exception ends as one line on stderr and exit code 1.
  try {
    return RunBuilder(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "onesetup-pack: out of memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "onesetup-pack: unexpected failure: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "onesetup-pack: unexpected failure\n");
  }
  return 1;
}

// `onesetup-pack embed`: raw package bytes, made elsewhere, added to the installer stub as they are.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <system_error>

#include "core/package_format.h"
#include "core/package_writer.h"
#include "pack/command_table.h"
#include "pack/commands.h"
#include "pack/file_io.h"
#include "pack/image_limit.h"
#include "pack/installer_image.h"
#include "pack/messages.h"
#include "pack/progress.h"

namespace onesetup::commands {

namespace {
int Fail(const std::string& error) {
  PrintMessage(error);
  return 1;
}
}  // namespace

int Embed(const EmbedOptions& options) {
  std::string error;
  auto stub = fileio::ReadWholeFile(options.stub, error);
  if (!stub) return Fail("installer stub " + error);
  // The package's size alone tells whether the installer file would be too large: told before its
  // bytes are read.
  std::error_code code;
  uint64_t size = std::filesystem::file_size(options.package, code);
  auto start = PackageStart(*stub, options.stub, error);
  if (!start) return Fail(error);
  if (!code && !CheckInstallerFileLimit(*start + size, "the package of " + ShowBytes(size) + " needs", error))
    return Fail(error);
  auto package = fileio::ReadWholeFile(options.package, error);
  if (!package) return Fail(error);
  std::string_view pieces[] = {*package};
  if (!WriteInstallerInPieces(*stub, options.stub, pieces, options.output, error)) return Fail(error);
  if (!options.quiet)
    std::printf("wrote %s (package of %zu bytes)\n", fileio::Utf8FromPath(options.output).c_str(), package->size());
  return 0;
}

namespace {

// What the command line of `embed` binds before it becomes the options.
struct EmbedCommandLine {
  std::string package, output, stub;
  EmbedOptions options;
};

int RunEmbed(EmbedCommandLine& line) {
  line.options.package = fileio::PathFromUtf8(line.package);
  line.options.output = fileio::PathFromUtf8(line.output);
  if (!FindStub(line.stub, line.options.stub)) return 1;
  return Embed(line.options);
}

}  // namespace

Run AddEmbedOptions(CLI::App& command) {
  auto line = std::make_shared<EmbedCommandLine>();
  command.add_option("package", line->package, "Package file (install data and seal sections)")->required();
  command.add_option("-o,--output", line->output, "Installer to write")->required();
  AddStubOption(command, line->stub);
  command.add_flag("-q,--quiet", line->options.quiet, "Print nothing on success");
  return [line] { return RunEmbed(*line); };
}

}  // namespace onesetup::commands

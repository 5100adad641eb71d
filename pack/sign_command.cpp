// `onesetup-pack sign`: an Authenticode signature for an installer built earlier.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>

#include "pack/command_table.h"
#include "pack/commands.h"
#include "pack/file_io.h"
#include "pack/installer_image.h"
#include "pack/messages.h"
#include "pack/pe_headers.h"
#include "pack/pe_layout.h"

namespace onesetup::commands {

int Sign(const SignOptions& options) {
  std::string error;
  std::string shown = fileio::Utf8FromPath(options.installer);
  auto bytes = fileio::ReadWholeFile(options.installer, error);
  if (!bytes) {
    PrintMessage(error);
    return 1;
  }
  if (!PackageInInstaller(*bytes, error)) {
    PrintMessage(shown + ": not an installer: " + error);
    return 1;
  }
  // The signer hashes the file straight through, Windows the sections one after the other: bytes
  // between them would make a signature that Windows refuses.
  if (auto headers = pe::ReadImageHeaders(*bytes, error)) {
    std::vector<pe::RawDataBreak> breaks = pe::RawDataBreaks(*headers);
    if (!breaks.empty()) {
      PrintMessage(shown + ": cannot sign: its sections do not follow on each other (" +
                   pe::DescribeBreak(breaks.front()) + "), so Windows would not verify the signature");
      return 1;
    }
  }
  signing::Settings settings = options.signing;
  if (settings.description.empty()) settings.description = options.installer.stem().string();
  std::filesystem::path output = options.output.empty() ? options.installer : options.output;
  if (!signing::SignFile(options.installer, output, settings, error)) {
    PrintMessage(error);
    return 1;
  }
  if (!options.quiet) std::printf("signed %s\n", fileio::Utf8FromPath(output).c_str());
  return 0;
}

namespace {

// What the command line of `sign` binds before it becomes the options.
struct SignCommandLine {
  std::string installer, output, pkcs12, passwordFile;
  SignOptions options;
};

int RunSign(SignCommandLine& line) {
  using fileio::PathFromUtf8;
  SignOptions& options = line.options;
  options.installer = PathFromUtf8(line.installer);
  if (!line.output.empty()) options.output = PathFromUtf8(line.output);
  options.signing.pkcs12 = PathFromUtf8(line.pkcs12);
  if (!line.passwordFile.empty()) options.signing.passwordFile = PathFromUtf8(line.passwordFile);
  return Sign(options);
}

}  // namespace

Run AddSignOptions(CLI::App& command) {
  auto line = std::make_shared<SignCommandLine>();
  command.add_option("installer", line->installer, "Installer to sign")->required();
  command.add_option("-o,--output", line->output, "Signed installer to write (default: sign in place)");
  command.add_option("--sign-pkcs12,--pkcs12", line->pkcs12, "PKCS#12 file with the certificate and key")->required();
  command.add_option("--sign-password-file,--password-file", line->passwordFile, "File holding its password");
  command.add_option("--timestamp", line->options.signing.timestampUrl, "RFC 3161 time-stamping service");
  command.add_flag("-q,--quiet", line->options.quiet, "Print nothing on success");
  return [line] { return RunSign(*line); };
}

}  // namespace onesetup::commands

#include "pack/command_table.h"

#include <CLI/CLI.hpp>

#include "pack/messages.h"
#include "pack/stub_location.h"
#include "pack/system.h"

namespace onesetup::commands {

namespace {

constexpr Command kCommands[] = {
    {"build", "Build an installer from a manifest and its payload folder", &AddBuildOptions},
    {"init", "Write a starter manifest, licence and payload folder", &AddInitOptions},
    {"embed", "Add raw package bytes to the installer stub", &AddEmbedOptions},
    {"inspect", "Show the package inside an installer: fields, seal and archive entries", &AddInspectOptions},
    {"sign", "Sign an installer with Authenticode (osslsigncode)", &AddSignOptions},
};

}  // namespace

std::span<const Command> Table() { return kCommands; }

std::vector<AddedCommand> AddCommands(CLI::App& app) {
  std::vector<AddedCommand> added;
  for (const Command& command : Table()) {
    CLI::App* sub = app.add_subcommand(std::string(command.name), std::string(command.description));
    added.push_back({sub, command.addOptions(*sub)});
  }
  return added;
}

void AddStubOption(CLI::App& command, std::string& stub) {
  command.add_option(
      "--stub", stub,
      "Installer stub to start from (default: $ONESETUP_STUB, else ../lib/onesetup/onesetup-stub.exe from the "
      "builder's folder, else onesetup-stub.exe beside the builder, else the build tree's)");
}

bool FindStub(const std::string& fromCommandLine, std::filesystem::path& stub) {
  std::string error;
  auto found = LocateStub(fromCommandLine, os::OwnExecutable(), error);
  if (!found) {
    PrintMessage(error);
    return false;
  }
  stub = *found;
  return true;
}

}  // namespace onesetup::commands

// The builder's commands as one table: each names itself, adds its arguments and options to its
// part of the command line and gives back the run that carries it out once the line is parsed.
// The command line, `help`, the manual page and the bash completion are all made from it.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace onesetup::commands {

// Carries the command out with what the parsed command line bound; the process exit code.
using Run = std::function<int()>;

struct Command {
  std::string_view name;
  std::string_view description;  // one line, shown in --help and the manual page
  Run (*addOptions)(CLI::App& command);
};

// The commands in the order --help and the manual page show them.
std::span<const Command> Table();

// A command of `app` made from the table, with its run.
struct AddedCommand {
  CLI::App* app = nullptr;
  Run run;
};
// Adds every command of the table to `app`, in the table's order.
std::vector<AddedCommand> AddCommands(CLI::App& app);

// Each command's arguments and options (in its own file, with its run).
Run AddBuildOptions(CLI::App& command);
Run AddInitOptions(CLI::App& command);
Run AddEmbedOptions(CLI::App& command);
Run AddInspectOptions(CLI::App& command);
Run AddSignOptions(CLI::App& command);

// --stub, shared by the commands that start from the installer stub.
void AddStubOption(CLI::App& command, std::string& stub);
// The stub that --stub (`fromCommandLine`) or the defaults name; false after printing why there is
// none.
bool FindStub(const std::string& fromCommandLine, std::filesystem::path& stub);

}  // namespace onesetup::commands

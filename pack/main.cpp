// onesetup-pack: builds installers from a manifest and a payload folder, signs and inspects them.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <new>

#include "pack/command_table.h"
#include "pack/manual_page.h"
#include "pack/messages.h"
#include "pack/system.h"

namespace {

// Usage errors as one line; CLI11's own message would add a second.
std::string UsageLine(const CLI::App* app, const CLI::Error& e) {
  std::string command = "onesetup-pack";
  for (const CLI::App* subcommand : app->get_subcommands()) command += " " + subcommand->get_name();
  return onesetup::MessageLine(std::string(e.what()) + " (see " + command + " --help)\n");
}

// `help` prints the builder's help, `help COMMAND` the same text as `COMMAND --help`.
int PrintHelp(CLI::App& app, const std::vector<std::string>& arguments, const std::string& names) {
  if (arguments.size() == 2) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  }
  const std::string& name = arguments[2];
  for (CLI::App* command : app.get_subcommands({})) {
    if (arguments.size() == 3 && command->get_name() == name) {
      std::fputs(command->help(app.get_name()).c_str(), stdout);
      return 0;
    }
  }
  if (arguments.size() > 3)
    onesetup::PrintMessage("help takes one command (see onesetup-pack help)");
  else
    onesetup::PrintMessage("help: unknown command '" + name + "' (the commands are " + names + ")");
  return 2;
}

int RunBuilder(int argc, char** argv) {
  using namespace onesetup;
  std::vector<std::string> arguments = os::Arguments(argc, argv);

  CLI::App app{"onesetup-pack: builds and inspects onesetup installers"};
  app.name("onesetup-pack");
  app.require_subcommand(1);
  app.failure_message(UsageLine);
  app.set_version_flag("-V,-v,--version", std::string("onesetup-pack ") + ONESETUP_VERSION);
  std::vector<commands::AddedCommand> added = commands::AddCommands(app);

  // A first word that names no command (CLI11 would only say that it was not expected).
  std::string names;
  bool known = arguments.size() > 1 && arguments[1] == "help";
  for (const commands::Command& command : commands::Table()) {
    names += (names.empty() ? "" : ", ") + std::string(command.name);
    known = known || (arguments.size() > 1 && arguments[1] == command.name);
  }
  if (arguments.size() > 1 && !known && (arguments[1].empty() || arguments[1][0] != '-')) {
    PrintMessage("unknown command '" + arguments[1] + "' (the commands are " + names +
                 "; see onesetup-pack --help)");
    return 2;
  }

  if (known && arguments[1] == "help") return PrintHelp(app, arguments, names);
  // The build writes the manual page and the completion script from the commands added above.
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
    int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }
  for (const commands::AddedCommand& command : added)
    if (command.app->parsed()) return command.run();
  return 2;  // not reached: one command is required
}

}  // namespace

// Whatever fails, the builder ends with one line and exit code 1, never through std::terminate
// (whose message a script cannot tell from a crash).
int main(int argc, char** argv) {
  try {
    return RunBuilder(argc, argv);
  } catch (const std::bad_alloc&) {
    onesetup::PrintMessage("out of memory");
  } catch (const std::exception& e) {
    onesetup::PrintMessage(std::string("unexpected failure: ") + e.what());
  } catch (...) {
    onesetup::PrintMessage("unexpected failure");
  }
  return 1;
}

// onesetup-pack: makes installers from packages and inspects them.
#include <CLI/CLI.hpp>

#include "pack/commands.h"
#include "pack/stub_location.h"

int main(int argc, char** argv) {
  using namespace onesetup;
  CLI::App app{"onesetup-pack: builds and inspects onesetup installers"};
  app.require_subcommand(1);

  commands::EmbedOptions embed;
  std::string embedStub;
  CLI::App* embedCommand = app.add_subcommand("embed", "Add raw package bytes to the installer stub");
  embedCommand->add_option("package", embed.package, "Package file (install data and seal sections)")
      ->required();
  embedCommand->add_option("-o,--output", embed.output, "Installer to write")->required();
  embedCommand->add_option("--stub", embedStub, "Installer stub to start from");
  embedCommand->add_flag("-q,--quiet", embed.quiet, "Print nothing on success");

  commands::InspectOptions inspect;
  CLI::App* inspectCommand = app.add_subcommand("inspect", "Show the package inside an installer");
  inspectCommand->add_option("installer", inspect.installer, "Installer to inspect")->required();
  inspectCommand->add_option("--field", inspect.field,
                             "Print only this field's content (texts as UTF-8, byte-sets raw)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }

  if (*embedCommand) {
    embed.stub = LocateStub(embedStub, argc > 0 ? argv[0] : nullptr);
    return commands::Embed(embed);
  }
  return commands::Inspect(inspect);
}

#include "install/finish_rules.h"

#include "install/program_path.h"

namespace onesetup {
namespace {

Text Quoted(std::string_view program, std::string_view arguments) {
  Text line = ConcatText("\"", program, "\"");
  if (!arguments.empty()) line = ConcatText(line, " ", arguments);
  return line;
}

}  // namespace

ShortcutFields ShortcutFieldsFrom(std::string_view shortcutSpec, std::string_view softwareName) {
  TextSequence items = SplitText(shortcutSpec, "|");
  auto item = [&](size_t number) -> Text { return items.size() >= number ? items[number - 1] : Text(); };
  ShortcutFields fields;
  fields.target = item(1);
  if (fields.target.empty()) fields.target = ConcatText(softwareName, "\\", softwareName, ".exe");
  fields.name = item(2);
  if (fields.name.empty()) fields.name = Text(softwareName);
  fields.description = item(3);
  if (fields.description.empty()) fields.description = ConcatText(softwareName, " - 桌面快捷图标");
  return fields;
}

LaunchCommand LaunchCommandFor(std::string_view installFolder, std::string_view runAfterInstall, FileTest isFile) {
  // Only blanks inside runAfterInstall split it: the install folder may hold blanks of its own.
  Text line = ConcatText(installFolder, runAfterInstall);
  ProgramSplit<char> split = SplitAtProgram(std::string_view(line), installFolder.size(), isFile);
  LaunchCommand command{line.substr(0, split.end), Text(), std::move(split.file)};
  if (split.end < line.size()) command.arguments = line.substr(split.end + 1);
  return command;
}

Text CommandLineOf(const LaunchCommand& command) { return Quoted(command.program, command.arguments); }

Text LaunchCommandLine(std::string_view installFolder, std::string_view runAfterInstall, FileTest isFile) {
  return CommandLineOf(LaunchCommandFor(installFolder, runAfterInstall, isFile));
}

}  // namespace onesetup

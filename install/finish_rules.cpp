#include "install/finish_rules.h"

namespace onesetup {
namespace {

bool HasExtension(std::string_view path) {
  size_t slash = path.find_last_of("\\/");
  size_t dot = path.rfind('.');
  return dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
}

bool NamesProgram(const Text& path, FileTest isFile) {
  return isFile(path) || (!HasExtension(path) && isFile(path + ".exe"));
}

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

Text LaunchCommandLine(std::string_view installFolder, std::string_view runAfterInstall, FileTest isFile) {
  // Only blanks inside runAfterInstall split it: the install folder may hold blanks of its own.
  for (size_t blank = runAfterInstall.find(' '); blank != std::string_view::npos;
       blank = runAfterInstall.find(' ', blank + 1)) {
    Text program = ConcatText(installFolder, runAfterInstall.substr(0, blank));
    if (NamesProgram(program, isFile)) return Quoted(program, runAfterInstall.substr(blank + 1));
  }
  return Quoted(ConcatText(installFolder, runAfterInstall), "");
}

}  // namespace onesetup

// The rules of the last step, free of Windows: the shortcut fields with their defaults and the
// command line that starts the installed program.
#pragma once

#include <string_view>

#include "core/text.h"

namespace onesetup {

struct ShortcutFields {
  Text target;  // relative to the install folder
  Text name;    // file name without ".lnk"
  Text description;
};

// Reads "target|name|description"; a field that is missing or empty takes its default
// (softwareName\softwareName.exe, softwareName, softwareName + " - 桌面快捷图标"). Fields after the
// third are ignored; blanks are kept.
ShortcutFields ShortcutFieldsFrom(std::string_view shortcutSpec, std::string_view softwareName);

using FileTest = bool (*)(std::string_view path);

// The installed program to start and what it is given.
struct LaunchCommand {
  Text program;      // installFolder + the program path of runAfterInstall
  Text arguments;    // the rest of runAfterInstall after the blank that ends the path, as it is
  Text programFile;  // the file the program path names (".exe" added as Windows adds it); empty when none
};

// installFolder + runAfterInstall split where the program path ends: at the shortest
// blank-separated prefix of runAfterInstall that, after installFolder, names an existing file
// (also with ".exe" added when that prefix has no extension, as Windows would add it). When no
// prefix names a file, the whole text is the program path and nothing outside the folder can
// start.
LaunchCommand LaunchCommandFor(std::string_view installFolder, std::string_view runAfterInstall, FileTest isFile);

// The command line with the program path quoted.
Text CommandLineOf(const LaunchCommand& command);
Text LaunchCommandLine(std::string_view installFolder, std::string_view runAfterInstall, FileTest isFile);

}  // namespace onesetup

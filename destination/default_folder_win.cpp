#include "destination/default_folder.h"

#include "core/folder_path.h"
#include "core/installer_state.h"
#include "core/package_locator.h"
#include "platform/files.h"
#include "destination/registry.h"

namespace onesetup {
namespace {

constexpr int32_t kLocalMachine = 4;
constexpr char kFirstStandardFolder[] = "C:\\Program Files";
constexpr char kSecondStandardFolder[] = "C:\\Program Files (x86)";
constexpr char kFallbackFolder[] = "C:\\";
constexpr char kUninstallKeyPrefix[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr char kUninstallValueSuffix[] = "\\UninstallString";
// Put in front of the command so that the opening marker is always found at its first byte.
constexpr char kSentinel[] = "===";

}  // namespace

// The standard program folder on drive C:, unless the uninstall entry of an earlier installation
// names a parent folder that still holds a folder of the software's name. The match of "\" + name
// in the uninstall command is a plain, case-sensitive substring search.
Text FindDefaultInstallFolder(std::string_view softwareName) {
  Text folder;
  if (platform::FileExists(kFirstStandardFolder) == 1) folder = kFirstStandardFolder;
  if (platform::FileExists(kSecondStandardFolder) == 1) folder = kSecondStandardFolder;
  if (TextEquals(folder, "")) folder = kFallbackFolder;

  Text key = ConcatText(kUninstallKeyPrefix, softwareName, "\\");
  if (destination::RegistryEntryExists(kLocalMachine, key) != 1) return folder;
  Text valuePath = ConcatText(kUninstallKeyPrefix, softwareName, kUninstallValueSuffix);
  Text command = destination::ReadRegistryText(kLocalMachine, valuePath);
  Text parent = ExtractBetweenText(ConcatText(kSentinel, command), kSentinel, ConcatText("\\", softwareName));
  // An empty parent becomes "\".
  parent = FolderWithBackslash(parent);
  if (platform::FileExists(ConcatText(parent, softwareName)) == 1) folder = parent;
  return folder;
}

}  // namespace onesetup

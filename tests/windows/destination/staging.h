// Staging for the destination tests: registry entries written by the system's own reg.exe, folders,
// and the software name of the installer state, each undone when the test is done.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace onesetup::testing {

// `pattern` with every "@" replaced by a suffix of this test process, so that test processes side by
// side (ctest -j, other build folders on the same prefix) never share a registry key or a folder.
Text Unique(std::string_view pattern);
std::wstring Unique(std::wstring_view pattern);

// Runs reg.exe with `arguments`; its exit code (-1 when it could not be started or did not end).
int RunReg(const std::wstring& arguments);

// A key, or one value of a key, that a test writes and removes again.
struct RegistryLocation {
  HKEY root;
  std::wstring key;         // below the root
  bool view32 = false;      // the 32-bit view (Wow6432Node) instead of the 64-bit one
  std::wstring value = {};  // one value of the key instead of the whole key
};

// Adds what it is told with `reg add` and removes the listed locations on destruction (and before
// it starts, in case an earlier run was cut short). Removal is done in this process: it is only
// tidying, and a reg.exe run for each would make the tests slow.
class StagedRegistry {
 public:
  explicit StagedRegistry(std::vector<RegistryLocation> locations);
  StagedRegistry(const StagedRegistry&) = delete;
  StagedRegistry& operator=(const StagedRegistry&) = delete;
  ~StagedRegistry();
  // `reg add` + arguments + " /f"; false when reg.exe fails.
  bool Add(const std::wstring& arguments);
  // A key under HKEY_LOCAL_MACHINE with no values at all, in the 64-bit view (reg add would give it
  // an empty default value). It must lie below one of the listed keys to be removed again.
  bool AddKeyWithoutValues(const std::wstring& pathUnderLocalMachine);
  // Removes the listed locations now.
  void RemoveAll();

 private:
  std::vector<RegistryLocation> locations_;
};

// Creates a folder and the folders above it that are missing, and removes what it created (only
// when empty again) on destruction. The path is a code-page-936 text.
class StagedFolder {
 public:
  explicit StagedFolder(std::string_view path);
  StagedFolder(const StagedFolder&) = delete;
  StagedFolder& operator=(const StagedFolder&) = delete;
  ~StagedFolder();
  bool Created() const { return ok_; }
  // Removes the folders now (they stay removed).
  void Remove();

 private:
  std::vector<std::wstring> created_;
  bool ok_ = false;
};

// The current folder for the life of the object.
class CurrentFolderSetting {
 public:
  explicit CurrentFolderSetting(const std::wstring& folder);
  CurrentFolderSetting(const CurrentFolderSetting&) = delete;
  CurrentFolderSetting& operator=(const CurrentFolderSetting&) = delete;
  ~CurrentFolderSetting();

 private:
  std::wstring previous_;
};

// UTF-8 for test messages.
std::string Utf8FromCp936(std::string_view text);

}  // namespace onesetup::testing

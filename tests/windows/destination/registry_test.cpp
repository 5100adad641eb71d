// Registry reads against the real registry of the Wine prefix, staged with the system's reg.exe.
//
// They run as the installer does: a 32-bit process under WOW64, whose default registry view is the
// 32-bit one and whose file access is redirected. The x86-64 build of the same tests (for a Wine
// that cannot start 32-bit programs) shows less where marked: there the 64-bit view is also the
// default and there is no redirection.
#include <gtest/gtest.h>
#include <windows.h>

#include <span>
#include <string>

#include "destination/registry.h"
#include "platform/wow64.h"
#include "tests/windows/destination/staging.h"

namespace onesetup::destination {
namespace {

using namespace platform;

using namespace std::string_literals;
using testing::StagedRegistry;
using testing::Utf8FromCp936;

constexpr int32_t kClassesRoot = 1;
constexpr int32_t kCurrentConfig = 2;
constexpr int32_t kCurrentUser = 3;
constexpr int32_t kLocalMachine = 4;
constexpr int32_t kUsers = 5;

const std::wstring kKey64 = testing::Unique(L"HKLM\\SOFTWARE\\OnesetupDestinationTest@");

struct SplitCase {
  const char* path;
  const char* keyPath;
  const char* valueName;
};

TEST(SplitRegistryPath, SplitsAtTheLastSeparatorUnlessThePathEndsInOne) {
  const SplitCase cases[] = {
      {"SOFTWARE\\Vendor\\Value", "SOFTWARE\\Vendor", "Value"},
      {"SOFTWARE\\Vendor\\", "SOFTWARE\\Vendor\\", ""},
      {"SOFTWARE", "SOFTWARE", ""},
      {"\\Value", "", "Value"},
      {"", "", ""},
      {"\\", "\\", ""},
      {"A\\\\B", "A\\", "B"},
      // The second byte of 淺 is 0x5C, the byte of "\": the search steps over whole characters.
      {"SOFTWARE\\淺", "SOFTWARE", "淺"},
      {"SOFTWARE\\淺\\值", "SOFTWARE\\淺", "值"},
  };
  for (const SplitCase& c : cases) {
    Text path = c.path;
    Text valueName = SplitRegistryPath(path);
    EXPECT_EQ(path, c.keyPath) << Utf8FromCp936(c.path);
    EXPECT_EQ(valueName, c.valueName) << Utf8FromCp936(c.path);
  }
}

TEST(IsNative64BitSystem, OnlyIa64AndX64CountAs64Bit) {
  struct {
    int32_t architectureWord;
    int32_t expected;
  } const cases[] = {
      {PROCESSOR_ARCHITECTURE_INTEL, 0},
      {PROCESSOR_ARCHITECTURE_ARM, 0},
      {PROCESSOR_ARCHITECTURE_IA64, 1},
      {PROCESSOR_ARCHITECTURE_AMD64, 1},
      {PROCESSOR_ARCHITECTURE_ARM64, 0},
      {0xFFFF, 0},
      // The reserved word after the architecture is part of the compared value.
      {0x00010009, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(IsArchitecture64Bit(c.architectureWord), c.expected) << c.architectureWord;
  // The test prefix is a 64-bit Windows on x64.
  EXPECT_EQ(IsNative64BitSystem(), 1);
}

TEST(Wow64Controls, LookUpTheirFunctionsAndReportTheWindowsResult) {
  void* saved = nullptr;
  int32_t disabled = DisableFsRedirection(saved);
  if (sizeof(void*) == 8) {
    // The x86-64 build: not under WOW64, there is no redirection, and Windows and Wine refuse the
    // call. The registry reads of a 64-bit process skip the step.
    EXPECT_EQ(disabled, 0);
  } else {
    ASSERT_EQ(disabled, 1);
    EXPECT_EQ(RevertFsRedirection(saved), 1);
  }

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key), ERROR_SUCCESS);
  // Both are found by name (a failed lookup gives ERROR_PROC_NOT_FOUND). Current systems keep no
  // reflection: Wine answers the disable with success and the enable with
  // ERROR_CALL_NOT_IMPLEMENTED, which the reads do not look at.
  EXPECT_EQ(DisableKeyReflection(key), ERROR_SUCCESS);
  EXPECT_NE(EnableKeyReflection(key), ERROR_PROC_NOT_FOUND);
  RegCloseKey(key);
}

class RegistryReads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::wstring key = testing::Unique(L"SOFTWARE\\OnesetupDestinationTest@");
    staged_ = new StagedRegistry({{HKEY_LOCAL_MACHINE, key}, {HKEY_LOCAL_MACHINE, key, true}});
    const std::wstring adds[] = {
        kKey64 + L" /v ZeroLength /t REG_BINARY /d \"\" /reg:64",
        kKey64 + L" /v Abc /t REG_SZ /d abc /reg:64",
        kKey64 + L" /v EmptyString /t REG_SZ /d \"\" /reg:64",
        kKey64 + L"\\WithDefault /ve /d \"default text\" /reg:64",
        kKey64 + L" /v Multi /t REG_MULTI_SZ /d first\\0second /reg:64",
        kKey64 + L" /v Only32 /t REG_SZ /d only32 /reg:32",
        kKey64 + L" /v Both /t REG_SZ /d sixty-four /reg:64",
        kKey64 + L" /v Both /t REG_SZ /d thirty-two /reg:32",
        kKey64 + L" /v 淺 /t REG_SZ /d 中文数据 /reg:64",
        kKey64 + L" /v Thai /t REG_SZ /d \u0E44\u0E17\u0E22 /reg:64",
        kKey64 + L" /v Binary /t REG_BINARY /d 61620063 /reg:64",
        kKey64 + L" /v Dword /t REG_DWORD /d 0x01020304 /reg:64",
    };
    for (const std::wstring& add : adds) ASSERT_TRUE(staged_->Add(add)) << "reg add " << add.size();
    ASSERT_TRUE(staged_->AddKeyWithoutValues(testing::Unique(L"SOFTWARE\\OnesetupDestinationTest@\\EmptyKey")));
    ASSERT_TRUE(staged_->AddKeyWithoutValues(testing::Unique(L"SOFTWARE\\OnesetupDestinationTest@\\中文键")));
  }
  static void TearDownTestSuite() {
    delete staged_;
    staged_ = nullptr;
  }
  static StagedRegistry* staged_;
};
StagedRegistry* RegistryReads::staged_ = nullptr;

struct ReadCase {
  const char* path;
  int32_t exists;
  std::string bytes;
  const char* text;
};

// Under HKEY_LOCAL_MACHINE.
const ReadCase kReadCases[] = {
    // A key without values is found by a path ending in "\"; its default value is missing.
    {"SOFTWARE\\OnesetupDestinationTest@\\EmptyKey\\", 1, "", ""},
    // Without the trailing "\" the same path names a value, which does not exist.
    {"SOFTWARE\\OnesetupDestinationTest@\\EmptyKey", 0, "", ""},
    // Data of zero bytes: the value does not count as existing and reads empty.
    {"SOFTWARE\\OnesetupDestinationTest@\\ZeroLength", 0, "", ""},
    // The bytes keep the size of the size query, the terminating zero included.
    {"SOFTWARE\\OnesetupDestinationTest@\\Abc", 1, "abc\0"s, "abc"},
    {"SOFTWARE\\OnesetupDestinationTest@\\EmptyString", 1, "\0"s, ""},
    // A path ending in "\" reads the key's default value.
    {"SOFTWARE\\OnesetupDestinationTest@\\WithDefault\\", 1, "default text\0"s, "default text"},
    {"SOFTWARE\\OnesetupDestinationTest@\\WithDefault", 0, "", ""},
    // A multi-string gives its first string as text.
    {"SOFTWARE\\OnesetupDestinationTest@\\Multi", 1, "first\0second\0\0"s, "first"},
    // Only in the 32-bit view (Wow6432Node): not seen, the 64-bit view is read. For the 32-bit
    // process it is KEY_WOW64_64KEY that keeps the value out of sight (its default view is the
    // 32-bit one); the x86-64 build would pass this row even without the flag.
    {"SOFTWARE\\OnesetupDestinationTest@\\Only32", 0, "", ""},
    // In both views: the 64-bit one wins.
    {"SOFTWARE\\OnesetupDestinationTest@\\Both", 1, "sixty-four\0"s, "sixty-four"},
    {"SOFTWARE\\OnesetupDestinationTest@\\Missing", 0, "", ""},
    {"SOFTWARE\\OnesetupDestinationTestMissing@\\", 0, "", ""},
    {"SOFTWARE\\OnesetupDestinationTestMissing@\\Value", 0, "", ""},
    // Names and data cross the boundary in code page 936.
    {"SOFTWARE\\OnesetupDestinationTest@\\淺", 1, "中文数据\0"s, "中文数据"},
    {"SOFTWARE\\OnesetupDestinationTest@\\中文键\\", 1, "", ""},
    // Data without a code-page-936 form is a failed read, not a text with question marks.
    {"SOFTWARE\\OnesetupDestinationTest@\\Thai", 1, "", ""},
    // Other types come as they are stored; the text stops at the first zero byte.
    {"SOFTWARE\\OnesetupDestinationTest@\\Binary", 1, "ab\0c"s, "ab"},
    {"SOFTWARE\\OnesetupDestinationTest@\\Dword", 1, "\x04\x03\x02\x01"s, "\x04\x03\x02\x01"},
    // The empty path opens the root itself; a path without "\" is a key path.
    {"", 1, "", ""},
    {"SOFTWARE", 1, "", ""},
    {"SOFTWARE\\", 1, "", ""},
    // Bytes that are not code page 936 cannot name anything.
    {"SOFTWARE\\OnesetupDestinationTest@\\\x81", 0, "", ""},
};

TEST_F(RegistryReads, FindAndReadStagedEntries) {
  for (const ReadCase& c : kReadCases) {
    Text path = testing::Unique(c.path);
    SCOPED_TRACE(Utf8FromCp936(path));
    EXPECT_EQ(RegistryEntryExists(kLocalMachine, path), c.exists);
    EXPECT_EQ(ReadRegistryBytes(kLocalMachine, path), c.bytes);
    EXPECT_EQ(ReadRegistryText(kLocalMachine, path), c.text);
  }
}

// The branch of a 32-bit Windows (plain KEY_READ, no WOW64 calls) reads the process's own view. In
// the 32-bit process that is the 32-bit view (Wow6432Node), where only the /reg:32 entries are; in an
// x86-64 process it is the 64-bit view, so the answers are those of the 64-bit branch.
TEST_F(RegistryReads, The32BitSystemBranchReadsTheProcessOwnView) {
  const ReadCase kOwnView32[] = {
      {"SOFTWARE\\OnesetupDestinationTest@\\Only32", 1, "only32\0"s, "only32"},
      {"SOFTWARE\\OnesetupDestinationTest@\\Both", 1, "thirty-two\0"s, "thirty-two"},
      {"SOFTWARE\\OnesetupDestinationTest@\\Abc", 0, "", ""},
      {"SOFTWARE\\OnesetupDestinationTest@\\淺", 0, "", ""},
      {"SOFTWARE\\OnesetupDestinationTest@\\Missing", 0, "", ""},
  };
  const bool process32 = sizeof(void*) == 4;
  for (const ReadCase& c : process32 ? std::span<const ReadCase>(kOwnView32) : std::span<const ReadCase>(kReadCases)) {
    Text path = testing::Unique(c.path);
    SCOPED_TRACE(Utf8FromCp936(path));
    EXPECT_EQ(RegistryEntryExistsOn(RegistryBranch::System32Bit, kLocalMachine, path), c.exists);
    EXPECT_EQ(ReadRegistryBytesOn(RegistryBranch::System32Bit, kLocalMachine, path), c.bytes);
  }
}

// Every read turns file-system redirection off for its own duration only: afterwards this thread's
// "C:\windows\system32" is the 32-bit system folder again (its kernel32.dll is an i386 image).
TEST_F(RegistryReads, FileRedirectionIsBackAfterEveryRead) {
  if (sizeof(void*) == 8) GTEST_SKIP() << "an x86-64 process has no file-system redirection";
  auto systemKernelMachine = [] {
    HANDLE file = CreateFileW(L"C:\\windows\\system32\\kernel32.dll", GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    IMAGE_DOS_HEADER dos{};
    IMAGE_FILE_HEADER header{};
    DWORD signature = 0, got = 0;
    ReadFile(file, &dos, sizeof dos, &got, nullptr);
    SetFilePointer(file, dos.e_lfanew, nullptr, FILE_BEGIN);
    ReadFile(file, &signature, sizeof signature, &got, nullptr);
    ReadFile(file, &header, sizeof header, &got, nullptr);
    CloseHandle(file);
    return static_cast<int>(header.Machine);
  };
  ASSERT_EQ(systemKernelMachine(), IMAGE_FILE_MACHINE_I386);
  const Text path = testing::Unique("SOFTWARE\\OnesetupDestinationTest@\\Abc");
  EXPECT_EQ(RegistryEntryExists(kLocalMachine, path), 1);
  EXPECT_EQ(systemKernelMachine(), IMAGE_FILE_MACHINE_I386);
  EXPECT_EQ(ReadRegistryText(kLocalMachine, path), "abc");
  EXPECT_EQ(systemKernelMachine(), IMAGE_FILE_MACHINE_I386);
  // And off while it is off: the same name then reaches the 64-bit system folder.
  void* saved = nullptr;
  ASSERT_EQ(DisableFsRedirection(saved), 1);
  EXPECT_EQ(systemKernelMachine(), IMAGE_FILE_MACHINE_AMD64);
  EXPECT_EQ(RevertFsRedirection(saved), 1);
  EXPECT_EQ(systemKernelMachine(), IMAGE_FILE_MACHINE_I386);
}

TEST_F(RegistryReads, CallerPathIsLeftAlone) {
  const Text path = testing::Unique("SOFTWARE\\OnesetupDestinationTest@\\Abc");
  Text copy = path;
  ASSERT_EQ(ReadRegistryText(kLocalMachine, copy), "abc");
  EXPECT_EQ(RegistryEntryExists(kLocalMachine, copy), 1);
  EXPECT_EQ(copy, path);
}

// Each root code opens its own root: a key found under exactly one root is found through exactly
// one code. Code 2 is HKEY_CURRENT_CONFIG and code 3 HKEY_CURRENT_USER, not the other way round.
TEST(RegistryRoots, EachCodeOpensItsOwnRoot) {
  const std::wstring configKey = testing::Unique(L"OnesetupDestinationTestConfig@");
  const std::wstring userKey = testing::Unique(L"Software\\OnesetupDestinationTestUser@");
  StagedRegistry staged({{HKEY_CURRENT_CONFIG, configKey}, {HKEY_CURRENT_USER, userKey}});
  ASSERT_TRUE(staged.Add(L"HKCC\\" + configKey + L" /v Marker /d config"));
  ASSERT_TRUE(staged.Add(L"HKCU\\" + userKey + L" /v Marker /d user"));
  struct {
    int32_t code;
    const char* keyOnlyThere;
  } const roots[] = {
      {kClassesRoot, "CLSID\\"},
      {kCurrentConfig, "OnesetupDestinationTestConfig@\\"},
      {kCurrentUser, "Software\\OnesetupDestinationTestUser@\\"},
      {kLocalMachine, "HARDWARE\\"},
      {kUsers, ".DEFAULT\\"},
  };
  for (const auto& root : roots) {
    EXPECT_EQ(RegistryEntryExists(root.code, ""), 1) << root.code;
    for (const auto& other : roots)
      EXPECT_EQ(RegistryEntryExists(root.code, testing::Unique(other.keyOnlyThere)), root.code == other.code ? 1 : 0)
          << "code " << root.code << ", key " << other.keyOnlyThere;
  }
  EXPECT_EQ(ReadRegistryText(kCurrentConfig, testing::Unique("OnesetupDestinationTestConfig@\\Marker")), "config");
  EXPECT_EQ(ReadRegistryText(kCurrentUser, testing::Unique("Software\\OnesetupDestinationTestUser@\\Marker")), "user");
  EXPECT_EQ(RootKeyFromCode(kCurrentConfig), HKEY_CURRENT_CONFIG);
  EXPECT_EQ(RootKeyFromCode(kCurrentUser), HKEY_CURRENT_USER);
}

}  // namespace
}  // namespace onesetup::destination

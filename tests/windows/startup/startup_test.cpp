// Start-up, package refusal and the ordinary end of the installer, seen from outside its process.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include <functional>

#include "core/package_reader.h"
#include "core/package_writer.h"
#include "core/seal.h"
#include "pack/installer_image.h"
#include "platform/wide_text.h"
#include "tests/driver/driver.h"

namespace onesetup {
namespace {

using driver::Process;

std::wstring StubPath() { return driver::WindowsPathOfHostFile(ONESETUP_STUB_PATH); }

std::wstring Wide(std::string_view cp936) { return platform::WideFromCp936(cp936).value_or(L"?"); }

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder_ = std::wstring(temp) + L"onesetup-startup-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              driver::FromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
    CreateDirectoryW(folder_.c_str(), nullptr);
  }
  void TearDown() override {
    for (const std::wstring& file : written_) DeleteFileW(file.c_str());
    RemoveDirectoryW(folder_.c_str());
  }

  // Writes an installer carrying `package` (nothing added when `package` is absent).
  std::wstring MakeInstaller(const std::wstring& name, std::optional<std::string_view> package) {
    std::wstring path = folder_ + L"\\" + name;
    written_.push_back(path);
    if (!package) {
      EXPECT_TRUE(CopyFileW(StubPath().c_str(), path.c_str(), FALSE));
      return path;
    }
    std::string error;
    EXPECT_TRUE(WriteInstaller(driver::Utf8(StubPath()), *package, driver::Utf8(path), error)) << error;
    return path;
  }

  std::wstring folder_;
  std::vector<std::wstring> written_;
};

PackageFields ValidFields() {
  PackageFields fields{};
  fields[static_cast<size_t>(PackageField::Archive)] = "PK\x05\x06 not really a zip, only bytes";
  fields[static_cast<size_t>(PackageField::LicenseTitle)] = "演示软件许可协议";
  fields[static_cast<size_t>(PackageField::SoftwareName)] = "演示软件";
  return fields;
}

TEST_F(StartupTest, ValidPackageOpensTheWindowWithTheLicenceTitleAndEndsWithZeroWhenClosed) {
  ByteSet package = ComposeSealedPackage(ComposeInstallData(ValidFields()));
  auto process = Process::Start(MakeInstaller(L"setup.exe", package));
  ASSERT_TRUE(process);
  HWND window = driver::WaitForMainWindow(process->Id(), 15000);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(driver::TextOf(window), Wide("演示软件许可协议"));
  EXPECT_FALSE(driver::WaitForMessageBox(process->Id(), 0));
  driver::RequestClose(window);
  EXPECT_EQ(process->WaitForExit(10000), 0u);
}

TEST_F(StartupTest, CurrentFolderBecomesTheExecutablesFolder) {
  ByteSet package = ComposeSealedPackage(ComposeInstallData(ValidFields()));
  std::wstring installer = MakeInstaller(L"setup.exe", package);
  wchar_t windowsFolder[MAX_PATH];
  GetWindowsDirectoryW(windowsFolder, MAX_PATH);
  auto process = Process::Start(installer, L"", windowsFolder);
  ASSERT_TRUE(process);
  HWND window = driver::WaitForMainWindow(process->Id(), 15000);
  ASSERT_NE(window, nullptr);
  auto current = process->CurrentFolder();
  ASSERT_TRUE(current);
  // Windows keeps the current folder with a trailing backslash.
  EXPECT_EQ(*current, folder_ + L"\\");
  driver::RequestClose(window);
  EXPECT_EQ(process->WaitForExit(10000), 0u);
}

struct RefusalCase {
  const char* name;
  std::function<ByteSet()> package;  // nothing: the bare stub
  bool sealMessage;
};

TEST_F(StartupTest, DamagedPackagesAreRefusedWithTheirMessageAndExitZero) {
  ByteSet installData = ComposeInstallData(ValidFields());
  PackageFields noArchive = ValidFields();
  noArchive[static_cast<size_t>(PackageField::Archive)] = "";
  const RefusalCase cases[] = {
      {"one byte changed",
       [&] {
         ByteSet package = ComposeSealedPackage(installData);
         package[kInstallDataMarker.open.size() + 30] ^= 0x20;
         return package;
       },
       true},
      {"no seal section", [&] { return ConcatBytes(kInstallDataMarker.open, installData, kInstallDataMarker.close); },
       true},
      {"empty archive", [&] { return ComposeSealedPackage(ComposeInstallData(noArchive)); }, false},
      {"bare stub", nullptr, true},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring name = L"refused-" + std::to_wstring(&c - cases) + L".exe";
    ByteSet package = c.package ? c.package() : ByteSet();
    std::wstring installer = MakeInstaller(name, c.package ? std::optional<std::string_view>(package) : std::nullopt);
    auto process = Process::Start(installer);
    ASSERT_TRUE(process) << "the installer did not start: error " << GetLastError();
    auto box = driver::WaitForMessageBox(process->Id(), 15000);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->title, Wide("安装程序已经损坏"));
    if (c.sealMessage) {
      // Name, the seal computed from the package at hand, and the message.
      std::wstring prefix = name + L"\r\n";
      ASSERT_EQ(box->text.substr(0, prefix.size()), prefix);
      std::wstring seal = box->text.substr(prefix.size(), 54);
      EXPECT_EQ(seal.find_first_not_of(L"0123456789abcdef"), std::wstring::npos);
      std::string_view data = ExtractBetweenBytes(package, kInstallDataMarker.open, kInstallDataMarker.close);
      EXPECT_EQ(driver::Utf8(seal), ComputePackageSeal(data));
      EXPECT_EQ(box->text.substr(prefix.size() + 54), Wide("\r\n安装程序不完整！无法安装，请重新下载！"));
    } else {
      EXPECT_EQ(box->text, name + Wide("\r\n\r\n安装程序已经损坏！无法安装，请重新下载！"));
    }
    // No window is shown behind the box.
    EXPECT_EQ(driver::WaitForMainWindow(process->Id(), 0), nullptr);
    driver::ConfirmMessageBox(*box);
    EXPECT_EQ(process->WaitForExit(10000), 0u);
  }
}

// The stub's application manifest names the processor architecture of its own build (the test is
// built for the same one): a 64-bit stub that claims x86 asks Windows for 32-bit side-by-side
// assemblies, and the common controls would not load.
TEST(StubManifest, NamesTheArchitectureOfItsBuild) {
  HMODULE stub = LoadLibraryExW(StubPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(stub, nullptr);
  HRSRC found = FindResourceW(stub, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(found, nullptr);
  std::string manifest(static_cast<const char*>(LockResource(LoadResource(stub, found))), SizeofResource(stub, found));
  FreeLibrary(stub);
  const std::string own = sizeof(void*) == 8 ? "processorArchitecture=\"amd64\"" : "processorArchitecture=\"x86\"";
  size_t named = 0, total = 0;
  for (size_t at = manifest.find(own); at != std::string::npos; at = manifest.find(own, at + 1)) ++named;
  for (size_t at = manifest.find("processorArchitecture="); at != std::string::npos;
       at = manifest.find("processorArchitecture=", at + 1))
    ++total;
  EXPECT_EQ(named, 2u) << manifest;  // the installer itself and the common controls it asks for
  EXPECT_EQ(total, named) << manifest;
}

}  // namespace
}  // namespace onesetup

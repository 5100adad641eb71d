// onesetup-pack.exe under Wine: it starts the signer it finds in a folder of the PATH, never one in
// the current folder (interrupt_test.sh interrupts it).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/driver/driver.h"

namespace onesetup {
namespace {

namespace fs = std::filesystem;

std::wstring PackPath() { return driver::WindowsPathOfHostFile(ONESETUP_PACK_PATH); }

// A fresh folder under the temporary folder, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder() {
    std::random_device seed;
    path_ = fs::temp_directory_path() / ("onesetup-pack-" + std::to_string(seed()));
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  fs::path operator/(const wchar_t* relative) const { return path_ / relative; }

 private:
  fs::path path_;
};

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::wstring Quoted(const fs::path& path) { return L"\"" + path.wstring() + L"\""; }

// Runs the builder in `folder` and gives its exit code.
std::optional<DWORD> RunPack(const std::wstring& arguments, const fs::path& folder) {
  auto process = driver::Process::Start(PackPath(), arguments, folder.wstring());
  if (!process) return std::nullopt;
  return process->WaitForExit(120000);
}

// The PATH of this process while it lives, passed on to the programs it starts.
class PathSetting {
 public:
  explicit PathSetting(const std::wstring& path) {
    DWORD length = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    previous_.resize(length);
    previous_.resize(GetEnvironmentVariableW(L"PATH", previous_.data(), length));
    SetEnvironmentVariableW(L"PATH", (path + L";" + previous_).c_str());
  }
  ~PathSetting() { SetEnvironmentVariableW(L"PATH", previous_.c_str()); }
  PathSetting(const PathSetting&) = delete;
  PathSetting& operator=(const PathSetting&) = delete;

 private:
  std::wstring previous_;
};

std::vector<std::wstring> Names(const fs::path& folder) {
  std::vector<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().wstring());
  return names;
}

// A copy of the stand-in signer in the current folder, and one in a folder of the PATH behind a
// PATH entry that names the current folder: the one on the PATH runs, the planted one never does.
TEST(WindowsPack, SignerIsFoundInAFolderOfThePathOnly) {
  TempFolder folder;
  fs::path work = folder / L"work", bin = folder / L"bin";
  fs::path standIn = driver::WindowsPathOfHostFile(ONESETUP_STAND_IN_PATH);
  fs::create_directories(work);
  fs::create_directories(bin);
  fs::copy_file(standIn, work / L"osslsigncode.exe");
  fs::copy_file(standIn, bin / L"osslsigncode.exe");
  WriteFile(work / L"package.bin", "package");
  WriteFile(work / L"cert.p12", "not a certificate");
  ASSERT_EQ(
      RunPack(L"embed package.bin -o setup.exe -q --stub " + Quoted(driver::WindowsPathOfHostFile(ONESETUP_STUB_PATH)),
              work),
      0u);

  std::wstring sign = L"sign setup.exe --pkcs12 cert.p12 -o signed.exe -q";
  {
    PathSetting path(L".;" + bin.wstring());
    EXPECT_EQ(RunPack(sign, work), 1u);
  }
  EXPECT_TRUE(fs::exists(bin / L"osslsigncode.exe.ran")) << "the signer on the PATH did not run";
  EXPECT_FALSE(fs::exists(work / L"osslsigncode.exe.ran")) << "the signer in the current folder ran";
  // Without it on the PATH there is no signer at all.
  fs::remove(bin / L"osslsigncode.exe.ran");
  EXPECT_EQ(RunPack(sign, work), 1u);
  EXPECT_FALSE(fs::exists(work / L"osslsigncode.exe.ran")) << "the signer in the current folder ran";
  std::vector<std::wstring> expected{L"cert.p12", L"osslsigncode.exe", L"package.bin", L"setup.exe"};
  std::vector<std::wstring> names = Names(work);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace onesetup

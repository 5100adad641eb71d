#include "tests/windows/ui/test_support.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "pack/installer_image.h"
#include "platform/wide_text.h"
#include "tests/driver/driver.h"

namespace onesetup::uitest {

std::wstring WindowsPath(std::string_view hostPath) { return driver::WindowsPathOfHostFile(hostPath); }

std::wstring StubPath() { return WindowsPath(ONESETUP_STUB_PATH); }

std::string ReadTestPicture(std::string_view name) {
  std::ifstream file(std::filesystem::path(WindowsPath(std::string(ONESETUP_TEST_PICTURES) + "/" + std::string(name))),
                     std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

std::wstring Wide(std::string_view cp936) { return platform::WideFromCp936(cp936).value_or(L"?"); }

PackageFields LicencePageFields(std::string_view title, std::string_view text, std::string_view icon,
                                std::string_view cover) {
  PackageFields fields{};
  fields[static_cast<size_t>(PackageField::Archive)] = "PK\x05\x06 the window tests never install";
  fields[static_cast<size_t>(PackageField::LicenseTitle)] = title;
  fields[static_cast<size_t>(PackageField::LicenseText)] = text;
  fields[static_cast<size_t>(PackageField::Icon)] = icon;
  fields[static_cast<size_t>(PackageField::Cover)] = cover;
  fields[static_cast<size_t>(PackageField::SoftwareName)] = "演示软件";
  return fields;
}

bool WriteTestInstaller(const std::wstring& path, const PackageFields& fields, std::string& error) {
  ByteSet package = ComposeSealedPackage(ComposeInstallData(fields));
  return WriteInstaller(std::filesystem::path(StubPath()), package, std::filesystem::path(path), error);
}

std::wstring MakeTestFolder(std::wstring_view name) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring folder =
      std::wstring(temp) + L"onesetup-ui-" + std::wstring(name) + L"-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

void RemoveTestFolder(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") DeleteFileW((folder + L"\\" + name).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}

COLORREF ScreenPixel(HWND window, int x, int y) {
  POINT point{x, y};
  ClientToScreen(window, &point);
  HDC screen = GetDC(nullptr);
  COLORREF colour = GetPixel(screen, point.x, point.y);
  ReleaseDC(nullptr, screen);
  return colour;
}

bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  while (!condition()) {
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(20);
  }
  return true;
}

}  // namespace onesetup::uitest

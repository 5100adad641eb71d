// Shared by the window tests and the screenshot helper: installers with a package of our making.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "core/package_writer.h"

namespace onesetup::uitest {

// A path the Linux build passed in, as Wine shows it (drive Z:, backslashes).
std::wstring WindowsPath(std::string_view hostPath);
std::wstring StubPath();
// The bytes of one of the test pictures drawn by make-test-pictures.
std::string ReadTestPicture(std::string_view name);
std::wstring Wide(std::string_view cp936);

// A package whose licence page shows `title`, `text`, `icon` and `cover`.
PackageFields LicencePageFields(std::string_view title, std::string_view text, std::string_view icon,
                                std::string_view cover);

// Writes the stub with the sealed package of `fields` to `path`; false with a message on failure.
bool WriteTestInstaller(const std::wstring& path, const PackageFields& fields, std::string& error);

// A fresh folder in the temporary folder, named after `name` and this process.
std::wstring MakeTestFolder(std::wstring_view name);
// Removes the folder and the files directly in it.
void RemoveTestFolder(const std::wstring& folder);

// The colour on the screen at point (x, y) of the window's client area.
COLORREF ScreenPixel(HWND window, int x, int y);

// Polls `condition` every 20 ms for up to `timeoutMs`; false when it never held.
bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs = 5000);

}  // namespace onesetup::uitest

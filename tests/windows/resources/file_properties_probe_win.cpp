// Prints what the system reads of an executable's properties, one fact a line, in UTF-8:
//   version: FILE PRODUCT           (the fixed versions, "1.2.3.4 1.2.3.4")
//   translation: 0804 03A8          (one line for each)
//   text 080403A8 CompanyName: ...  (each known text of each translation)
//   icons: N                        (icon groups, as ExtractIconExW counts them)
//   group: 16x16x32 32x32x32 ...    (the first group's images, as its directory lists them)
//   large: 32x32 rgb RRGGBB         (the icon ExtractIconExW gives, its centre pixel's colour)
//   small: 16x16 rgb RRGGBB
//
//   file_properties_probe.exe FILE
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void Print(const std::string& line) {
  std::string out = line + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
}

std::string Utf8(const wchar_t* text) {
  int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
  out.resize(static_cast<size_t>(length - 1));
  return out;
}

class IconHandle {
 public:
  IconHandle() = default;
  ~IconHandle() {
    if (icon_) DestroyIcon(icon_);
  }
  IconHandle(const IconHandle&) = delete;
  IconHandle& operator=(const IconHandle&) = delete;
  HICON* out() { return &icon_; }
  HICON get() const { return icon_; }

 private:
  HICON icon_ = nullptr;
};

class Bitmap {
 public:
  explicit Bitmap(HBITMAP bitmap) : bitmap_(bitmap) {}
  ~Bitmap() {
    if (bitmap_) DeleteObject(bitmap_);
  }
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  HBITMAP get() const { return bitmap_; }

 private:
  HBITMAP bitmap_;
};

class ScreenDc {
 public:
  ScreenDc() : dc_(GetDC(nullptr)) {}
  ~ScreenDc() { ReleaseDC(nullptr, dc_); }
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

class Library {
 public:
  explicit Library(HMODULE module) : module_(module) {}
  ~Library() {
    if (module_) FreeLibrary(module_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  HMODULE get() const { return module_; }

 private:
  HMODULE module_;
};

void PrintVersion(const wchar_t* file) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(file, &ignored);
  if (size == 0) {
    Print("version: none");
    return;
  }
  std::vector<char> data(size);
  if (!GetFileVersionInfoW(file, 0, size, data.data())) {
    Print("version: unreadable");
    return;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed) {
    char line[96];
    std::snprintf(line, sizeof line, "version: %lu.%lu.%lu.%lu %lu.%lu.%lu.%lu", fixed->dwFileVersionMS >> 16,
                  fixed->dwFileVersionMS & 0xFFFF, fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF,
                  fixed->dwProductVersionMS >> 16, fixed->dwProductVersionMS & 0xFFFF, fixed->dwProductVersionLS >> 16,
                  fixed->dwProductVersionLS & 0xFFFF);
    Print(line);
  }
  WORD* translations = nullptr;
  if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length))
    length = 0;
  static const wchar_t* const kKeys[] = {L"CompanyName",    L"FileDescription", L"FileVersion",
                                         L"LegalCopyright", L"ProductName",     L"ProductVersion"};
  for (UINT i = 0; i + 1 < length / sizeof(WORD); i += 2) {
    char line[64];
    std::snprintf(line, sizeof line, "translation: %04X %04X", translations[i], translations[i + 1]);
    Print(line);
    wchar_t table[16];
    swprintf(table, 16, L"%04X%04X", translations[i], translations[i + 1]);
    for (const wchar_t* key : kKeys) {
      std::wstring query = std::wstring(L"\\StringFileInfo\\") + table + L"\\" + key;
      wchar_t* text = nullptr;
      UINT characters = 0;
      if (VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&text), &characters) && text)
        Print("text " + Utf8(table) + " " + Utf8(key) + ": " + Utf8(text));
    }
  }
}

struct FirstGroup {
  HRSRC resource = nullptr;
};

BOOL CALLBACK TakeFirstGroup(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR param) {
  reinterpret_cast<FirstGroup*>(param)->resource = FindResourceW(module, name, type);
  return FALSE;
}

// The first icon group's directory, read as a data file.
void PrintFirstGroup(const wchar_t* file) {
  Library module(LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  if (!module.get()) {
    Print("group: cannot load");
    return;
  }
  FirstGroup found;
  EnumResourceNamesW(module.get(), RT_GROUP_ICON, TakeFirstGroup, reinterpret_cast<LONG_PTR>(&found));
  if (!found.resource) {
    Print("group: none");
    return;
  }
  auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(module.get(), found.resource)));
  DWORD size = SizeofResource(module.get(), found.resource);
  std::string line = "group:";
  WORD count = size >= 6 ? static_cast<WORD>(bytes[4] | bytes[5] << 8) : 0;
  for (WORD i = 0; i < count && 6u + 14u * (i + 1) <= size; ++i) {
    const BYTE* entry = bytes + 6 + 14 * i;
    int width = entry[0] ? entry[0] : 256, height = entry[1] ? entry[1] : 256;
    line += " " + std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(entry[6] | entry[7] << 8);
  }
  Print(line);
}

void PrintIcon(const char* label, HICON icon) {
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon, &info)) {
    Print(std::string(label) + ": none");
    return;
  }
  Bitmap colour(info.hbmColor), mask(info.hbmMask);
  BITMAP bitmap{};
  GetObjectW(colour.get(), sizeof bitmap, &bitmap);
  BITMAPINFO header{};
  header.bmiHeader.biSize = sizeof header.bmiHeader;
  header.bmiHeader.biWidth = bitmap.bmWidth;
  header.bmiHeader.biHeight = -bitmap.bmHeight;
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 32;
  header.bmiHeader.biCompression = BI_RGB;
  std::vector<DWORD> pixels(static_cast<size_t>(bitmap.bmWidth) * bitmap.bmHeight);
  ScreenDc dc;
  GetDIBits(dc.get(), colour.get(), 0, static_cast<UINT>(bitmap.bmHeight), pixels.data(), &header, DIB_RGB_COLORS);
  DWORD centre =
      pixels.empty() ? 0 : pixels[static_cast<size_t>(bitmap.bmHeight / 2) * bitmap.bmWidth + bitmap.bmWidth / 2];
  char line[96];
  std::snprintf(line, sizeof line, "%s: %ldx%ld rgb %06lX", label, bitmap.bmWidth, bitmap.bmHeight, centre & 0xFFFFFF);
  Print(line);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    Print("usage: file_properties_probe FILE");
    return 2;
  }
  PrintVersion(argv[1]);
  Print("icons: " + std::to_string(ExtractIconExW(argv[1], -1, nullptr, nullptr, 0)));
  PrintFirstGroup(argv[1]);
  IconHandle large, small;
  ExtractIconExW(argv[1], 0, large.out(), small.out(), 1);
  PrintIcon("large", large.get());
  PrintIcon("small", small.get());
  return 0;
}

#include <windows.h>

#include <cstring>

#include "core/embedded_package.h"
#include "core/lifecycle.h"
#include "core/package_reader.h"
#include "platform/dialogs.h"

namespace onesetup {

// The loader has mapped every section of our own image; the package section is found through the
// section table of the module's headers, never by reading the file again.
std::string_view EmbeddedPackage() {
  auto base = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
  auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if (std::memcmp(section->Name, kPackageSectionName, sizeof section->Name) != 0) continue;
    DWORD size = section->Misc.VirtualSize;
    std::string_view payload(reinterpret_cast<const char*>(base + section->VirtualAddress), size);
    return UnwrapPackageSection(payload).value_or(std::string_view());
  }
  return {};
}

void LoadPackage() {
  PackageReading reading = ReadPackage(EmbeddedPackage(), installerState);
  if (reading.verdict == PackageVerdict::Accepted) return;
  platform::ShowMessageBox(RefusalMessage(reading, ExecutableFileName()), RefusalTitle(), MB_ICONERROR | MB_TASKMODAL);
  ExitProgram(0);
}

}  // namespace onesetup

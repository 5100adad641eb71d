#include <windows.h>
#include <process.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/digest_ahead.h"
#include "core/embedded_package.h"
#include "core/lifecycle.h"
#include "core/mapped_package_win.h"
#include "core/package_reader.h"
#include "core/worker_wait_win.h"
#include "platform/dialogs.h"
#include "platform/handles_win.h"

namespace onesetup {

namespace {

// The running executable's own file, for the package that follows its image.
std::wstring OwnFilePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) return path.substr(0, length);
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

std::shared_ptr<const PackageBytes> NoPackage() {
  return std::shared_ptr<const PackageBytes>(new MemoryPackageBytes(std::string_view()));
}

// The package section is found through the section table of the module's headers, which the
// loader has mapped; a package held in the section is read where the loader put it.
std::shared_ptr<const PackageBytes> FindEmbeddedPackage() {
  auto base = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
  auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if (std::memcmp(section->Name, kPackageSectionName, sizeof section->Name) != 0) continue;
    std::string_view payload(reinterpret_cast<const char*>(base + section->VirtualAddress), section->Misc.VirtualSize);
    if (std::optional<std::string_view> held = UnwrapPackageSection(payload))
      return std::shared_ptr<const PackageBytes>(new MemoryPackageBytes(*held));
    if (std::optional<ByteRange> place = UnwrapPackagePlace(payload)) {
      std::shared_ptr<const PackageBytes> mapped = MapPackageInFile(OwnFilePath(), *place);
      return mapped ? mapped : NoPackage();
    }
    return NoPackage();
  }
  return NoPackage();
}

// Found on the window's thread before any other thread reads it (no guarded static: its guard
// would bring the C++ library's exception machinery into the installer).
std::shared_ptr<const PackageBytes> embeddedPackage;

}  // namespace

std::shared_ptr<const PackageBytes> EmbeddedPackage() {
  if (!embeddedPackage) embeddedPackage = FindEmbeddedPackage();
  return embeddedPackage;
}

namespace {

// The check made on the second thread: its result is read only after the thread has ended.
platform::ThreadHandle checkThread;
PackageCheck* checkedInBackground = nullptr;

unsigned __stdcall DigestAheadThread(void* ahead) {
  RunDigestAhead(*EmbeddedPackage(), *static_cast<DigestAhead*>(ahead));
  return 0;
}

// Two threads share the work: one more digests the install data while this one finds the
// sections and fields, each reading the package through windows of its own.
unsigned __stdcall RunPackageCheck(void*) {
  std::shared_ptr<const PackageBytes> package = EmbeddedPackage();
  DigestAhead ahead = PlanDigestAhead(*package);
  platform::ThreadHandle digester;
  if (ahead.range.size != 0)
    digester.Attach(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, DigestAheadThread, &ahead, 0, nullptr)));
  if (!digester) ahead.range = {};
  PackageRanges ranges = LocatePackage(*package);
  if (digester) WaitForSingleObject(digester.Get(), INFINITE);
  checkedInBackground = new PackageCheck(FinishPackageCheck(package, ranges, ahead));
  return 0;
}

// The check made on the second thread, or made here when none was started or no thread could be.
std::unique_ptr<PackageCheck> TakePackageCheck() {
  if (!checkThread) return std::make_unique<PackageCheck>(CheckPackage(EmbeddedPackage()));
  WaitForWorker(checkThread.Get());
  checkThread.Close();
  return std::unique_ptr<PackageCheck>(std::exchange(checkedInBackground, nullptr));
}

}  // namespace

void StartPackageCheck() {
  if (checkThread) return;
  EmbeddedPackage();
  checkThread.Attach(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, RunPackageCheck, nullptr, 0, nullptr)));
}

void LoadPackage(InstallerState& state) {
  PackageReading reading = ReadPackage(*TakePackageCheck(), state);
  if (reading.verdict == PackageVerdict::Accepted) return;
  platform::ShowMessageBox(RefusalMessage(reading, ExecutableFileName()), RefusalTitle(), MB_ICONERROR | MB_TASKMODAL);
  ExitProgram(0);
}

}  // namespace onesetup

#include <windows.h>
#include <process.h>

#include <cstring>
#include <memory>
#include <utility>

#include "core/digest_ahead.h"
#include "core/embedded_package.h"
#include "core/lifecycle.h"
#include "core/package_reader.h"
#include "core/worker_wait_win.h"
#include "platform/dialogs.h"
#include "platform/handles_win.h"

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

namespace {

// The check made on the second thread: its result is read only after the thread has ended.
platform::ThreadHandle checkThread;
PackageCheck* checkedInBackground = nullptr;

unsigned __stdcall RunDigestAhead(void* ahead) {
  auto& job = *static_cast<DigestAhead*>(ahead);
  job.md5.Update(job.bytes);
  return 0;
}

// Two threads share the work: one more digests the install data while this one finds the
// sections and fields, each first touch of the package's pages falling to whichever comes first.
unsigned __stdcall RunPackageCheck(void*) {
  std::string_view package = EmbeddedPackage();
  DigestAhead ahead = PlanDigestAhead(package);
  platform::ThreadHandle digester;
  if (!ahead.bytes.empty())
    digester.Attach(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, RunDigestAhead, &ahead, 0, nullptr)));
  if (!digester) ahead.bytes = {};
  PackageLayout layout = LocatePackage(package);
  if (digester) WaitForSingleObject(digester.Get(), INFINITE);
  checkedInBackground = new PackageCheck(FinishPackageCheck(layout, ahead));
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
  checkThread.Attach(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, RunPackageCheck, nullptr, 0, nullptr)));
}

void LoadPackage() {
  PackageReading reading = ReadPackage(*TakePackageCheck(), installerState);
  if (reading.verdict == PackageVerdict::Accepted) return;
  platform::ShowMessageBox(RefusalMessage(reading, ExecutableFileName()), RefusalTitle(), MB_ICONERROR | MB_TASKMODAL);
  ExitProgram(0);
}

}  // namespace onesetup

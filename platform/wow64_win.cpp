#include "platform/wow64.h"

#include <cstring>

namespace onesetup::platform {
namespace {

using DisableRedirectionFunction = BOOL(WINAPI*)(PVOID*);
using RevertRedirectionFunction = BOOL(WINAPI*)(PVOID);
using ReflectionFunction = LONG(WINAPI*)(HKEY);

// Both modules are loaded in every process that reads the registry, so no LoadLibrary is needed;
// the address is fetched again at every use and may be null on systems without the function.
template <typename Function>
Function LookUp(const wchar_t* module, const char* name) {
  HMODULE handle = GetModuleHandleW(module);
  if (!handle) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
}

}  // namespace

int32_t IsArchitecture64Bit(int32_t architectureWord) {
  return (architectureWord == PROCESSOR_ARCHITECTURE_IA64 || architectureWord == PROCESSOR_ARCHITECTURE_AMD64) ? 1 : 0;
}

int32_t IsNative64BitSystem() {
  // The record itself rather than a block of fixed size: it is 36 bytes in a 32-bit process and 48
  // in a 64-bit one.
  SYSTEM_INFO info;
  std::memset(&info, 0, sizeof info);
  GetNativeSystemInfo(&info);
  int32_t architectureWord = 0;
  std::memcpy(&architectureWord, &info, sizeof architectureWord);
  return IsArchitecture64Bit(architectureWord);
}

int32_t DisableFsRedirection(void*& saved) {
  auto disable = LookUp<DisableRedirectionFunction>(L"kernel32.dll", "Wow64DisableWow64FsRedirection");
  if (!disable) return 0;
  return disable(&saved) ? 1 : 0;
}

int32_t RevertFsRedirection(void* saved) {
  auto revert = LookUp<RevertRedirectionFunction>(L"kernel32.dll", "Wow64RevertWow64FsRedirection");
  if (!revert) return 0;
  return revert(saved) ? 1 : 0;
}

LONG DisableKeyReflection(HKEY key) {
  auto disable = LookUp<ReflectionFunction>(L"advapi32.dll", "RegDisableReflectionKey");
  if (!disable) return ERROR_PROC_NOT_FOUND;
  return disable(key);
}

LONG EnableKeyReflection(HKEY key) {
  auto enable = LookUp<ReflectionFunction>(L"advapi32.dll", "RegEnableReflectionKey");
  if (!enable) return ERROR_PROC_NOT_FOUND;
  return enable(key);
}

}  // namespace onesetup::platform

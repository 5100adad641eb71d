// Owners of Windows handles and COM pointers: one uncopyable type per kind, closed once.
#pragma once

#include <windows.h>

#include <tlhelp32.h>
#include <unknwn.h>

namespace onesetup::platform {

// A kernel handle closed with CloseHandle; `Invalid` is the value that means "none" for the kind.
template <HANDLE (*Invalid)()>
class KernelHandle {
 public:
  KernelHandle() = default;
  explicit KernelHandle(HANDLE handle) : handle_(handle) {}
  ~KernelHandle() { Close(); }
  KernelHandle(const KernelHandle&) = delete;
  KernelHandle& operator=(const KernelHandle&) = delete;
  bool IsValid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  void Close() {
    if (IsValid()) CloseHandle(handle_);
    handle_ = Invalid();
  }

 private:
  HANDLE handle_ = Invalid();
};

inline HANDLE NoFileHandle() { return INVALID_HANDLE_VALUE; }
inline HANDLE NoObjectHandle() { return nullptr; }

using FileHandle = KernelHandle<NoFileHandle>;        // CreateFile
using SnapshotHandle = KernelHandle<NoFileHandle>;    // CreateToolhelp32Snapshot
using ProcessHandle = KernelHandle<NoObjectHandle>;   // OpenProcess, CreateProcess
using ThreadHandle = KernelHandle<NoObjectHandle>;    // CreateProcess

// A COM interface pointer, released once.
template <typename Interface>
class ComPointer {
 public:
  ComPointer() = default;
  ~ComPointer() {
    if (pointer_) pointer_->Release();
  }
  ComPointer(const ComPointer&) = delete;
  ComPointer& operator=(const ComPointer&) = delete;
  Interface* operator->() const { return pointer_; }
  Interface* get() const { return pointer_; }
  void** Receive() { return reinterpret_cast<void**>(&pointer_); }

 private:
  Interface* pointer_ = nullptr;
};

}  // namespace onesetup::platform

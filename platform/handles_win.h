// Owners of Windows handles, system memory and COM pointers: one uncopyable, movable type per kind,
// closed once. A kind is a small struct naming the handle type, the value that means "none" and
// the function that closes it.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <utility>

namespace onesetup::platform {

template <typename Kind>
class HandleOwner {
 public:
  using Value = typename Kind::Value;

  HandleOwner() = default;
  explicit HandleOwner(Value value) : value_(value) {}
  HandleOwner(HandleOwner&& other) noexcept : value_(other.Detach()) {}
  HandleOwner& operator=(HandleOwner&& other) noexcept {
    if (this != &other) Attach(other.Detach());
    return *this;
  }
  HandleOwner(const HandleOwner&) = delete;
  HandleOwner& operator=(const HandleOwner&) = delete;
  ~HandleOwner() { Close(); }

  Value Get() const { return value_; }
  explicit operator bool() const { return Kind::IsValid(value_); }
  void Close() { Attach(Kind::None()); }
  // Closes what is held and takes `value` instead.
  void Attach(Value value) {
    if (Kind::IsValid(value_)) Kind::Close(value_);
    value_ = value;
  }
  // Gives up the value without closing it.
  Value Detach() { return std::exchange(value_, Kind::None()); }
  // For an out-parameter: closes what is held and hands out the storage.
  Value* Receive() {
    Close();
    return &value_;
  }

 private:
  Value value_ = Kind::None();
};

// Kernel objects closed with CloseHandle. The functions that make them report failure either with
// INVALID_HANDLE_VALUE (files, snapshots) or with null (processes, threads, pipes); neither value
// is ever closed.
struct KernelHandleKind {
  using Value = HANDLE;
  static bool IsValid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE handle) { CloseHandle(handle); }
};
struct KernelHandleOrInvalidKind : KernelHandleKind {
  static HANDLE None() { return INVALID_HANDLE_VALUE; }
};
struct KernelHandleOrNullKind : KernelHandleKind {
  static HANDLE None() { return nullptr; }
};

struct FindKind {
  using Value = HANDLE;
  static HANDLE None() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(HANDLE handle) { return handle != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE handle) { FindClose(handle); }
};

// The kinds whose "none" is null.
template <typename Handle>
struct NullMeansNone {
  using Value = Handle;
  static Handle None() { return nullptr; }
  static bool IsValid(Handle value) { return value != nullptr; }
};
struct RegistryKeyKind : NullMeansNone<HKEY> {
  static void Close(HKEY key) { RegCloseKey(key); }
};
struct IconKind : NullMeansNone<HICON> {
  static void Close(HICON icon) { DestroyIcon(icon); }
};
struct MemoryDcKind : NullMeansNone<HDC> {
  static void Close(HDC dc) { DeleteDC(dc); }
};
struct ScreenDcKind : NullMeansNone<HDC> {
  static void Close(HDC dc) { ReleaseDC(nullptr, dc); }
};
template <typename Handle>
struct GdiObjectKind : NullMeansNone<Handle> {
  static void Close(Handle object) { DeleteObject(object); }
};
struct GlobalMemoryKind : NullMeansNone<HGLOBAL> {
  static void Close(HGLOBAL memory) { GlobalFree(memory); }
};
template <typename Pointer>
struct LocalMemoryKind : NullMeansNone<Pointer> {
  static void Close(Pointer memory) { LocalFree(memory); }
};
struct FileViewKind : NullMeansNone<const void*> {
  static void Close(const void* view) { UnmapViewOfFile(view); }
};
struct BstrKind : NullMeansNone<BSTR> {
  static void Close(BSTR text) { SysFreeString(text); }
};
template <typename Pointer>
struct CoTaskMemoryKind : NullMeansNone<Pointer> {
  static void Close(Pointer memory) { CoTaskMemFree(memory); }
};

using FileHandle = HandleOwner<KernelHandleOrInvalidKind>;      // CreateFile
using SnapshotHandle = HandleOwner<KernelHandleOrInvalidKind>;  // CreateToolhelp32Snapshot
using ProcessHandle = HandleOwner<KernelHandleOrNullKind>;      // OpenProcess, CreateProcess
using ThreadHandle = HandleOwner<KernelHandleOrNullKind>;       // CreateProcess, _beginthreadex
using SemaphoreHandle = HandleOwner<KernelHandleOrNullKind>;    // CreateSemaphore
using PipeHandle = HandleOwner<KernelHandleOrNullKind>;         // CreatePipe
using JobHandle = HandleOwner<KernelHandleOrNullKind>;          // CreateJobObject
using TokenHandle = HandleOwner<KernelHandleOrNullKind>;        // OpenProcessToken
using FileMappingHandle = HandleOwner<KernelHandleOrNullKind>;  // CreateFileMapping
using FileView = HandleOwner<FileViewKind>;                     // MapViewOfFile
using FindHandle = HandleOwner<FindKind>;                       // FindFirstFile
using RegistryKeyHandle = HandleOwner<RegistryKeyKind>;
using IconHandle = HandleOwner<IconKind>;
using MemoryDcHandle = HandleOwner<MemoryDcKind>;  // CreateCompatibleDC
using ScreenDcHandle = HandleOwner<ScreenDcKind>;  // GetDC(nullptr)
using BitmapHandle = HandleOwner<GdiObjectKind<HBITMAP>>;
using FontHandle = HandleOwner<GdiObjectKind<HFONT>>;
using BrushHandle = HandleOwner<GdiObjectKind<HBRUSH>>;
using GlobalMemory = HandleOwner<GlobalMemoryKind>;  // GlobalAlloc
template <typename Pointer>
using LocalMemory = HandleOwner<LocalMemoryKind<Pointer>>;  // memory a function gives to LocalFree
template <typename Pointer>
using CoTaskMemory = HandleOwner<CoTaskMemoryKind<Pointer>>;  // memory of the shell's allocator
using BstrText = HandleOwner<BstrKind>;                       // SysAllocString

// A COM interface pointer, released once.
template <typename Interface>
class ComPointer {
 public:
  ComPointer() = default;
  ComPointer(ComPointer&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComPointer& operator=(ComPointer&& other) noexcept {
    if (this != &other) {
      Close();
      pointer_ = std::exchange(other.pointer_, nullptr);
    }
    return *this;
  }
  ComPointer(const ComPointer&) = delete;
  ComPointer& operator=(const ComPointer&) = delete;
  ~ComPointer() { Close(); }

  Interface* operator->() const { return pointer_; }
  Interface* Get() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  void Close() {
    if (pointer_) std::exchange(pointer_, nullptr)->Release();
  }

  // The storage for an out-parameter, typed or untyped (CoCreateInstance, QueryInterface).
  class Storage {
   public:
    explicit Storage(Interface** pointer) : pointer_(pointer) {}
    operator Interface**() const { return pointer_; }
    operator void**() const { return reinterpret_cast<void**>(pointer_); }

   private:
    Interface** pointer_;
  };
  // Releases what is held and hands out the storage.
  Storage Receive() {
    Close();
    return Storage(&pointer_);
  }

 private:
  Interface* pointer_ = nullptr;
};

}  // namespace onesetup::platform

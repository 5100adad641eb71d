// Exhausted memory is a fatal error of the installer, reported with the size that was asked for.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/lifecycle.h"

namespace {

void* AllocateOrDie(std::size_t size) {
  if (size == 0) size = 1;
  if (void* block = std::malloc(size)) return block;
  char message[64];
  std::snprintf(message, sizeof message, "分配 %d 字节内存失败!", static_cast<int>(size));
  onesetup::FatalError(0, message);
}

}  // namespace

void* operator new(std::size_t size) { return AllocateOrDie(size); }
void* operator new[](std::size_t size) { return AllocateOrDie(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

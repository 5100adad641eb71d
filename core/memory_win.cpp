// Exhausted memory is a fatal error of the installer, reported with the size that was asked for.
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/lifecycle.h"

namespace {

void* AllocateOrDie(std::size_t size) {
  if (size == 0) size = 1;
  if (void* block = std::malloc(size)) return block;
  // Composed by hand: nothing may allocate here, and printf's formatting would cost the installer
  // tens of kilobytes for one message.
  static constexpr char kHead[] = "分配 ";
  static constexpr char kTail[] = " 字节内存失败!";
  long long asked = static_cast<int>(size);  // shown as the signed 32-bit number it was asked as
  unsigned long long value = asked < 0 ? 0 - static_cast<unsigned long long>(asked) : asked;
  char digits[12];
  char* first = digits + sizeof digits;
  do {
    *--first = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (asked < 0) *--first = '-';
  char message[64];
  char* out = message;
  std::memcpy(out, kHead, sizeof kHead - 1);
  out += sizeof kHead - 1;
  std::memcpy(out, first, static_cast<size_t>(digits + sizeof digits - first));
  out += digits + sizeof digits - first;
  std::memcpy(out, kTail, sizeof kTail);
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

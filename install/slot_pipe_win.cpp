#include "install/slot_pipe_win.h"

#include <process.h>

#include <new>

#include "core/worker_wait_win.h"

namespace onesetup {
namespace {

char* AllocateSlot(size_t size) { return new (std::nothrow) char[size]; }
void ReleaseSlot(char* block) { delete[] block; }
HANDLE BeginThread(unsigned(__stdcall* run)(void*), void* argument) {
  return reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, run, argument, 0, nullptr));
}

constexpr DecodeAheadSystem kSystem{AllocateSlot, ReleaseSlot, BeginThread};
const DecodeAheadSystem* decodeAheadSystem = &kSystem;

}  // namespace

void SetDecodeAheadSystem(const DecodeAheadSystem* system) { decodeAheadSystem = system ? system : &kSystem; }

const DecodeAheadSystem& CurrentDecodeAheadSystem() { return *decodeAheadSystem; }

SlotPipe::~SlotPipe() {
  if (worker_) {
    // One more free slot than there are wakes a worker that waits for one; it then sees the stop.
    stopping_.store(true);
    ReleaseSemaphore(freeSlots_.Get(), 1, nullptr);
    WaitForWorker(worker_.Get());
  }
  ReleaseSlots();
}

// The slots' memory comes from an allocation that may fail: where a 32-bit process runs short of
// address space the extraction goes on without the worker instead of ending the program.
bool SlotPipe::AllocateSlots() {
  for (char*& data : data_) {
    data = decodeAheadSystem->allocate(kSlotSize);
    if (!data) {
      ReleaseSlots();
      return false;
    }
  }
  return true;
}

void SlotPipe::ReleaseSlots() {
  for (char*& data : data_) {
    if (data) decodeAheadSystem->release(data);
    data = nullptr;
  }
}

bool SlotPipe::Start(unsigned(__stdcall* run)(void*), void* argument) {
  freeSlots_.Attach(CreateSemaphoreW(nullptr, kSlots, kSlots + 1, nullptr));
  filledSlots_.Attach(CreateSemaphoreW(nullptr, 0, kSlots, nullptr));
  if (!freeSlots_ || !filledSlots_ || !AllocateSlots()) return false;
  worker_.Attach(decodeAheadSystem->startThread(run, argument));
  if (!worker_) ReleaseSlots();
  return static_cast<bool>(worker_);
}

int SlotPipe::TakeFree() {
  WaitForSingleObject(freeSlots_.Get(), INFINITE);
  if (stopping_.load()) return -1;
  int slot = fillIndex_;
  fillIndex_ = (fillIndex_ + 1) % kSlots;
  return slot;
}

void SlotPipe::PassFilled() { ReleaseSemaphore(filledSlots_.Get(), 1, nullptr); }

int SlotPipe::TakeFilled() {
  WaitForWorker(filledSlots_.Get());
  int slot = readIndex_;
  readIndex_ = (readIndex_ + 1) % kSlots;
  return slot;
}

void SlotPipe::GiveBack() { ReleaseSemaphore(freeSlots_.Get(), 1, nullptr); }

}  // namespace onesetup

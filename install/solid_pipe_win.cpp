#include "install/solid_pipe_win.h"

#include "core/worker_wait_win.h"
#include "install/decode_ahead_win.h"

namespace onesetup {

SolidPipe::SolidPipe(zip::ByteSource& source) : decoder_(source) {}

SolidPipe::~SolidPipe() {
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
bool SolidPipe::AllocateSlots() {
  for (Slot& slot : slots_) {
    slot.data = CurrentDecodeAheadSystem().allocate(kSlotSize);
    if (!slot.data) {
      ReleaseSlots();
      return false;
    }
  }
  return true;
}

void SolidPipe::ReleaseSlots() {
  for (Slot& slot : slots_) {
    if (slot.data) CurrentDecodeAheadSystem().release(slot.data);
    slot.data = nullptr;
  }
}

bool SolidPipe::Start() {
  freeSlots_.Attach(CreateSemaphoreW(nullptr, kSlots, kSlots + 1, nullptr));
  filledSlots_.Attach(CreateSemaphoreW(nullptr, 0, kSlots, nullptr));
  if (!freeSlots_ || !filledSlots_ || !AllocateSlots()) return false;
  worker_.Attach(CurrentDecodeAheadSystem().startThread(RunWorker, this));
  if (!worker_) ReleaseSlots();
  return static_cast<bool>(worker_);
}

unsigned __stdcall SolidPipe::RunWorker(void* self) {
  static_cast<SolidPipe*>(self)->DecodeAll();
  return 0;
}

// Every slot but the last is filled whole; the worker ends with the slot where the stream ended
// or failed.
void SolidPipe::DecodeAll() {
  for (;;) {
    WaitForSingleObject(freeSlots_.Get(), INFINITE);
    if (stopping_.load()) return;
    Slot& slot = slots_[fillIndex_];
    fillIndex_ = (fillIndex_ + 1) % kSlots;
    slot.result = decoder_.Read(slot.data, kSlotSize, slot.size);
    slot.systemError = slot.result == zip::ZipError::kReadFailed ? GetLastError() : 0;
    slot.last = slot.result != zip::ZipError::kOk || slot.size < kSlotSize;
    ReleaseSemaphore(filledSlots_.Get(), 1, nullptr);
    if (slot.last) return;
  }
}

zip::ZipError SolidPipe::Next(std::string_view& run) {
  run = std::string_view();
  if (holding_) {
    // The caller is done with the slot it held.
    holding_ = false;
    ReleaseSemaphore(freeSlots_.Get(), 1, nullptr);
  }
  if (finished_) return finalResult_;
  WaitForWorker(filledSlots_.Get());
  const Slot& slot = slots_[readIndex_];
  readIndex_ = (readIndex_ + 1) % kSlots;
  holding_ = true;
  finished_ = slot.last;
  finalResult_ = slot.result;
  if (slot.result == zip::ZipError::kReadFailed) SetLastError(slot.systemError);
  run = std::string_view(slot.data, slot.size);
  return slot.result;
}

}  // namespace onesetup

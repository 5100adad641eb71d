#include "install/decode_ahead_win.h"

#include <process.h>

#include <cstring>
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

DecodeAhead::DecodeAhead(zip::ByteSource& source, const std::vector<zip::ZipEntry>& entries)
    : source_(source), entries_(entries) {}

DecodeAhead::~DecodeAhead() {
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
bool DecodeAhead::AllocateSlots() {
  for (Slot& slot : slots_) {
    slot.data = decodeAheadSystem->allocate(kSlotSize);
    if (!slot.data) {
      ReleaseSlots();
      return false;
    }
  }
  return true;
}

void DecodeAhead::ReleaseSlots() {
  for (Slot& slot : slots_) {
    if (slot.data) decodeAheadSystem->release(slot.data);
    slot.data = nullptr;
  }
}

bool DecodeAhead::Start() {
  freeSlots_.Attach(CreateSemaphoreW(nullptr, kSlots, kSlots + 1, nullptr));
  filledSlots_.Attach(CreateSemaphoreW(nullptr, 0, kSlots, nullptr));
  if (!freeSlots_ || !filledSlots_ || !AllocateSlots()) return false;
  worker_.Attach(decodeAheadSystem->startThread(RunWorker, this));
  if (!worker_) ReleaseSlots();
  return static_cast<bool>(worker_);
}

unsigned __stdcall DecodeAhead::RunWorker(void* self) {
  static_cast<DecodeAhead*>(self)->DecodeAll();
  return 0;
}

void DecodeAhead::DecodeAll() {
  for (const zip::ZipEntry& entry : entries_) {
    if (zip::IsFolderEntry(entry)) continue;
    if (!BeginPart()) return;
    zip::ZipError result = zip::ExtractEntryData(source_, entry, *this);
    DWORD systemError = result == zip::ZipError::kReadFailed ? GetLastError() : 0;
    // A refused piece means the caller is stopping, and the slots may no longer be passed on.
    if (stopping_.load()) return;
    Part& part = filling_->parts[filling_->partCount - 1];
    part.last = true;
    part.result = result;
    part.systemError = systemError;
    // The caller stops at a failed entry: decoding further would be wasted.
    if (result != zip::ZipError::kOk) break;
  }
  if (filling_) PassFilledSlot();
}

// Opens the next part in the slot being filled, taking a new slot when there is none or the
// current one has no part left. False when the caller is stopping.
bool DecodeAhead::BeginPart() {
  if (filling_ && filling_->partCount == kPartsPerSlot) PassFilledSlot();
  if (!filling_ && !TakeFreeSlot()) return false;
  filling_->parts[filling_->partCount++] = Part{};
  return true;
}

bool DecodeAhead::Write(const char* data, size_t size) {
  if (filled_ + size > kSlotSize) {
    // The entry goes on in a part of its own in the next slot.
    PassFilledSlot();
    if (!BeginPart()) return false;
  }
  std::memcpy(filling_->data + filled_, data, size);
  filled_ += size;
  filling_->parts[filling_->partCount - 1].size += static_cast<uint32_t>(size);
  return true;
}

bool DecodeAhead::TakeFreeSlot() {
  WaitForSingleObject(freeSlots_.Get(), INFINITE);
  if (stopping_.load()) return false;
  filling_ = &slots_[fillIndex_];
  fillIndex_ = (fillIndex_ + 1) % kSlots;
  filling_->partCount = 0;
  filled_ = 0;
  return true;
}

void DecodeAhead::PassFilledSlot() {
  filling_ = nullptr;
  ReleaseSemaphore(filledSlots_.Get(), 1, nullptr);
}

zip::ZipError DecodeAhead::Deliver(zip::EntrySink& sink) {
  for (;;) {
    if (!reading_) {
      WaitForWorker(filledSlots_.Get());
      reading_ = &slots_[readIndex_];
      readIndex_ = (readIndex_ + 1) % kSlots;
      readPart_ = 0;
      readOffset_ = 0;
    }
    const Part part = reading_->parts[readPart_++];
    const char* data = reading_->data + readOffset_;
    readOffset_ += part.size;
    // The bytes are written before their slot goes back to the worker.
    if (part.size > 0 && !sink.Write(data, part.size)) return zip::ZipError::kWriteFailed;
    if (readPart_ == reading_->partCount) {
      reading_ = nullptr;
      ReleaseSemaphore(freeSlots_.Get(), 1, nullptr);
    }
    if (part.last) {
      if (part.result == zip::ZipError::kReadFailed) SetLastError(part.systemError);
      return part.result;
    }
  }
}

}  // namespace onesetup
